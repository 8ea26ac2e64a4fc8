#include "alerts/AlertWidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimerEvent>

#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "widgets/FocusFrame.h"
#include "widgets/PageSwitcher.h"
#include "widgets/VPDataEvent.h"

namespace {

const char* const NO_ALERTS_TEXT = "No weather alerts";
const char* const UNAVAILABLE_TEXT = "Alerts unavailable";
const char* const UNKNOWN_TEXT = "Alerts not checked";
const char* const UNAVAILABLE_TIP = "The weather alerts could not be fetched.";
const char* const UNKNOWN_TIP = "The weather alerts have not been checked yet.";
const char* const OPEN_TIP = "Click, or press Enter, to read the weather alerts.";
const char* const OUT_OF_DATE_TIP = "These alerts may be out of date: ";
const char* const NEW_ALERT_TEXT = "New weather alert";
const char* const VIEWED_TEXT = "Weather alert";
// Pale yellow: the conditions panel behind the indicator is a middle blue on which no red,
// nor even black, reaches a contrast of 4.5 to 1; this does (white reaches about 4.8).
const char* const ALERT_STYLE =
    "QLabel { color: rgb(255, 255, 200); font-family: Verdana; font-size: 12px;}";
const char* const IDLE_STYLE = "QLabel { color: white; font-family: Helvetica; font-size: 12px; }";
const int BLINK_INTERVAL_MS = 600;
const int LABEL_MIN_WIDTH = 160;

const std::set<short>& listenedIds() {
    static const std::set<short> ids{vpcore::PROP_ALERTS_CHANGED, vpcore::PROP_ALERTS_EXPIRED,
                                     vpcore::PROP_ALERT_VIEWED};
    return ids;
}

const std::set<short>& stateId() {
    static const std::set<short> ids{vpcore::PROP_ALERTS_STATE};
    return ids;
}

// PROP_ALERTS_STATE on its way to the GUI thread.
typedef VPDataEvent<std::pair<int, QString>> AlertsStateEvent;

}  // namespace

AlertWidget::AlertWidget(std::shared_ptr<vpcore::AlertModel> model, QWidget* parent)
    : QWidget(parent), model(std::move(model)), alertsState(vpcore::ALERTS_UNKNOWN) {
    auto& service = vpcore::NotificationService::Instance();
    // Registered before listening, so that a failed registration leaves no listener behind
    // that points into a widget which was never built.
    service.registerPropertyIds({vpcore::PROP_ALERT_VIEWED});
    service.addPropertyChangeListener<int>(this, listenedIds());
    service.addPropertyChangeListener<AlertsStateValue>(this, stateId());

    label = new QLabel(this);
    label->setMinimumWidth(LABEL_MIN_WIDTH);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    label->installEventFilter(this);
    // Reached by Tab; the focus is drawn around the label.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName("Weather alerts");
    label->setText(idleText(alertsState));
    updateToolTip();
}

AlertWidget::~AlertWidget() {
    auto& service = vpcore::NotificationService::Instance();
    service.removePropertyChangeListener<int>(this, listenedIds());
    service.removePropertyChangeListener<AlertsStateValue>(this, stateId());
}

QString AlertWidget::idleText(int state) {
    switch (state) {
        case vpcore::ALERTS_CURRENT:
            return NO_ALERTS_TEXT;
        case vpcore::ALERTS_UNAVAILABLE:
            return UNAVAILABLE_TEXT;
        default:
            return UNKNOWN_TEXT;
    }
}

void AlertWidget::handlePropertyChange(short propId, const int* const, const int* const) {
    QCoreApplication::postEvent(this, new VPPropertyChange(propId));
}

void AlertWidget::handlePropertyChange(short, const AlertsStateValue* const,
                                       const AlertsStateValue* const newValue) {
    if (newValue != nullptr) {
        QCoreApplication::postEvent(
            this,
            new AlertsStateEvent({newValue->first, QString::fromStdString(newValue->second)}));
    }
}

bool AlertWidget::event(QEvent* e) {
    if (e->type() == VPPropertyChange::eventType()) {
        onAlertEvent(static_cast<VPPropertyChange*>(e)->data());
        e->accept();
        return true;
    }
    if (e->type() == AlertsStateEvent::eventType()) {
        const auto state = static_cast<AlertsStateEvent*>(e)->data();
        onAlertsState(state.first, state.second);
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void AlertWidget::onAlertsState(int state, const QString& why) {
    alertsState = state;
    stateReason = why;
    if (!alertsHeld) {
        label->setText(idleText(alertsState));
    }
    updateToolTip();
}

void AlertWidget::updateToolTip() {
    QString tip;
    if (alertsHeld) {
        tip = OPEN_TIP;
        if (alertsState == vpcore::ALERTS_UNAVAILABLE) {
            tip += QString("\n") + OUT_OF_DATE_TIP +
                   (stateReason.isEmpty() ? QString(UNAVAILABLE_TIP) : stateReason);
        }
    } else if (alertsState == vpcore::ALERTS_UNAVAILABLE) {
        tip = stateReason.isEmpty() ? QString(UNAVAILABLE_TIP) : stateReason;
    } else if (alertsState != vpcore::ALERTS_CURRENT) {
        tip = stateReason.isEmpty() ? QString(UNKNOWN_TIP) : stateReason;
    }
    // Set only when it changes: a blink step does not touch it.
    if (toolTip() != tip) {
        setToolTip(tip);
    }
}

void AlertWidget::showIdle() {
    alertsHeld = false;
    stopBlinking();
    label->setText(idleText(alertsState));
    updateToolTip();
}

void AlertWidget::onAlertEvent(short propId) {
    switch (propId) {
        case vpcore::PROP_ALERTS_CHANGED:
            if (!blinking) {
                blinking = true;
                alertsHeld = true;
                textHidden = false;
                label->setText(NEW_ALERT_TEXT);
                label->setCursor(Qt::PointingHandCursor);
                label->setStyleSheet(ALERT_STYLE);
                updateToolTip();
                blinkTimerId = startTimer(BLINK_INTERVAL_MS);
            }
            break;
        case vpcore::PROP_ALERTS_EXPIRED:
            showIdle();
            label->setCursor(Qt::ArrowCursor);
            label->setStyleSheet(IDLE_STYLE);
            break;
        case vpcore::PROP_ALERT_VIEWED:
            // Leaving an alert page whose alerts expired meanwhile shows no alert.
            if (alertsHeld) {
                stopBlinking();
                label->setText(VIEWED_TEXT);
            }
            break;
        default:
            break;
    }
}

void AlertWidget::timerEvent(QTimerEvent* e) {
    if (e->timerId() != blinkTimerId) {
        QWidget::timerEvent(e);
        return;
    }
    textHidden = !textHidden;
    if (overlayStep()) {
        return;
    }
    if (!sizeFrozen) {
        // Laid out with its text by now. A label of fixed size does not ask its parent for a
        // new layout when its text changes, so a step costs only its own repaint.
        label->setFixedSize(label->size());
        sizeFrozen = true;
    }
    label->setText(textHidden ? QString() : QString(NEW_ALERT_TEXT));
    if (textHidden && background.isNull()) {
        snapshotBackground();
    }
}

bool AlertWidget::overlayStep() {
    if (overlayRefused) {
        return false;
    }
    if (!isVisible()) {
        // Nothing of it shows: the steps go on unseen until it shows again.
        return true;
    }
    makeOverlay();
    if (!overlay) {
        return false;
    }
    overlay->show(textHidden);
    // The blink thread takes the next steps: the GUI thread sleeps through them.
    overlay->blink();
    killTimer(blinkTimerId);
    blinkTimerId = 0;
    return true;
}

void AlertWidget::makeOverlay() {
    QWidget* top = window();
    // Partly covered or cut off, the pictures would show over what covers it.
    if (top->windowHandle() == nullptr || visibleRegion() != QRegion(rect())) {
        return;
    }
    // From here on the label keeps its text and its layout's size: the pictures blink.
    releaseLabelSize();
    dropBackground();
    if (label->text() != NEW_ALERT_TEXT) {
        label->setText(NEW_ALERT_TEXT);
    }
    const QImage shown = pictureOfPlace(true);
    const QImage hidden = pictureOfPlace(false);
    if (shown.isNull() || shown.size() != hidden.size()) {
        return;
    }
    const qreal ratio = top->devicePixelRatioF();
    const QPoint at = mapTo(top, QPoint(0, 0));
    const QRect area(QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)), shown.size());
    overlay = BlinkOverlay::create(top->winId(), area, shown, hidden);
    overlayRefused = !overlay;
}

QImage AlertWidget::pictureOfPlace(bool withText) {
    QWidget* top = window();
    takingPictures = true;
    labelTextLeftOut = !withText;
    const QPixmap shot = top->grab(QRect(mapTo(top, QPoint(0, 0)), size()));
    labelTextLeftOut = false;
    takingPictures = false;
    return shot.toImage();
}

void AlertWidget::dropOverlay() {
    if (!overlay) {
        return;
    }
    overlay.reset();
    // The label shows its text again; the timer takes the steps until pictures are taken anew.
    textHidden = false;
    if (blinking && blinkTimerId == 0) {
        blinkTimerId = startTimer(BLINK_INTERVAL_MS);
    }
}

bool AlertWidget::eventFilter(QObject* watched, QEvent* e) {
    return watched == label && e->type() == QEvent::Paint && labelTextLeftOut;
}

void AlertWidget::releaseLabelSize() {
    if (!sizeFrozen) {
        return;
    }
    sizeFrozen = false;
    label->setMinimumSize(LABEL_MIN_WIDTH, 0);
    label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void AlertWidget::snapshotBackground() {
    // Taken while the label is empty: the picture is then only what lies behind it.
    QWidget* top = window();
    const QPixmap shot = top->grab(QRect(mapTo(top, QPoint(0, 0)), size()));
    if (shot.isNull() || shot.hasAlphaChannel()) {
        return;
    }
    background = shot;
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void AlertWidget::dropBackground() {
    if (background.isNull()) {
        return;
    }
    background = QPixmap();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update();
}

void AlertWidget::paintEvent(QPaintEvent* e) {
    if (overlay && !takingPictures) {
        // Qt paints it anew: what lies behind or around it may have changed, so the pictures
        // are taken again at the next step.
        dropOverlay();
    }
    if (!background.isNull() || hasFocus()) {
        QPainter painter(this);
        if (!background.isNull()) {
            painter.drawPixmap(0, 0, background);
        }
        if (hasFocus()) {
            focusframe::draw(painter, *this);
        }
    }
    QWidget::paintEvent(e);
}

void AlertWidget::resizeEvent(QResizeEvent* e) {
    dropBackground();
    dropOverlay();
    // The label follows the new room; the next blink step fixes it again.
    releaseLabelSize();
    QWidget::resizeEvent(e);
}

void AlertWidget::moveEvent(QMoveEvent* e) {
    dropBackground();
    dropOverlay();
    QWidget::moveEvent(e);
}

void AlertWidget::hideEvent(QHideEvent* e) {
    // The overlay is a window of the X server: hiding the widget does not hide it.
    dropOverlay();
    QWidget::hideEvent(e);
}

void AlertWidget::mouseReleaseEvent(QMouseEvent*) {
    activate();
}

void AlertWidget::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            activate();
            e->accept();
            break;
        default:
            QWidget::keyPressEvent(e);
            break;
    }
}

void AlertWidget::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void AlertWidget::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

void AlertWidget::activate() {
    if (!alertsHeld) {
        return;
    }
    vpcore::AlertModel::AlertList alerts;
    if (model) {
        model->getAlertItems(alerts);
    }
    if (!alerts.empty()) {
        if (PageSwitcher* pages = PageSwitcher::of(this)) {
            pages->setCurrentPage(PageSwitcher::ALERT_PAGE);
        }
        return;
    }
    // Nothing left to show: the blinking stops too, or it would bring the old text back.
    showIdle();
}

void AlertWidget::stopBlinking() {
    blinking = false;
    if (blinkTimerId != 0) {
        killTimer(blinkTimerId);
        blinkTimerId = 0;
    }
    releaseLabelSize();
    dropBackground();
    dropOverlay();
    textHidden = false;
    overlayRefused = false;
}
