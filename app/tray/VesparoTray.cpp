#include "tray/VesparoTray.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QTimerEvent>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <set>

#include "services/Converter.h"
#include "services/Logger.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "widgets/VPDataEvent.h"

using vpcore::AbstractGaugeViewModelFloat;
using vpcore::NotificationService;

namespace {

const std::set<short> kAlertIds = {vpcore::PROP_ALERTS_CHANGED, vpcore::PROP_ALERTS_EXPIRED,
                                   vpcore::PROP_ALERT_VIEWED};
const char* const NEW_ALERT_LINE = "New weather alert";
const char* const VIEWED_ALERT_LINE = "Weather alert";
// The object name Qt gives the window that holds a tray icon in a tray of the X11 kind.
const char* const ICON_WINDOW_NAME = "QSystemTrayIconSys";
const int BLINK_INTERVAL_MS = 600;

}  // namespace

std::string formatFloat(float value) {
    const std::optional<int> degrees = vpcore::Converter::roundToInt(value);
    return degrees ? std::to_string(*degrees) : std::string(vpcore::Converter::NO_READING);
}

VesparoTray::VesparoTray(QObject* parent, AbstractGaugeViewModelFloat* frontModel,
                         AbstractGaugeViewModelFloat* backModel)
    : QSystemTrayIcon(parent), frontModel(frontModel), backModel(backModel) {
    drawIcon();

    QMenu* menu = new QMenu(qobject_cast<QWidget*>(parent));
    QAction* open = new QAction("Open Ombrix", this);
    QAction* exit = new QAction("Exit", this);
    connect(open, &QAction::triggered, this, &VesparoTray::show);
    connect(exit, &QAction::triggered, this, &VesparoTray::onExit);
    menu->addAction(open);
    menu->addAction(exit);
    setContextMenu(menu);

    connect(this, &QSystemTrayIcon::activated, this, &VesparoTray::onActivated);

    typedef fastdelegate::FastDelegate2<short, float> TemperatureDelegate;
    frontModel->setPropertyChangeDelegate(
        TemperatureDelegate(this, &VesparoTray::onTemperatureChanged));
    backModel->setPropertyChangeDelegate(
        TemperatureDelegate(this, &VesparoTray::onTemperatureChanged));
    frontModel->setActiveDelegate(
        fastdelegate::FastDelegate1<bool>(this, &VesparoTray::onActiveChanged));

    NotificationService::Instance().addPropertyChangeListener<int>(this, kAlertIds);
    // The main window makes the tray after the location service has registered the id, and
    // chooses the saved location after that.
    if (NotificationService::Instance().getRegisteredPropertyIds().count(
            vpcore::PROP_CURRENT_LOCATION) != 0) {
        NotificationService::Instance().addPropertyChangeListener<std::string>(
            this, {vpcore::PROP_CURRENT_LOCATION});
        hearsLocation = true;
    }
    updateToolTip();
}

VesparoTray::~VesparoTray() {
    // After removal no worker thread is inside handlePropertyChange any more. The models are
    // not touched: in the main window they are freed before its child widgets, the tray
    // among them.
    NotificationService::Instance().removePropertyChangeListener<int>(this, kAlertIds);
    if (hearsLocation) {
        NotificationService::Instance().removePropertyChangeListener<std::string>(
            this, {vpcore::PROP_CURRENT_LOCATION});
    }
    // Qt's icon window goes after this part of the tray, with QSystemTrayIcon: it must not
    // call back into it.
    if (iconWindow) {
        iconWindow->removeEventFilter(this);
        disconnect(iconWindow, nullptr, this, nullptr);
    }
    // Without a parent widget the menu has no owner but the tray.
    QMenu* menu = contextMenu();
    if (menu != nullptr && menu->parent() == nullptr) {
        delete menu;
    }
}

void VesparoTray::handlePropertyChange(short propId, const int* const, const int* const) {
    QCoreApplication::postEvent(this, new VPPropertyChange(propId));
}

void VesparoTray::handlePropertyChange(short propId, const std::string* const,
                                       const std::string* const newValue) {
    if (propId != vpcore::PROP_CURRENT_LOCATION) {
        return;
    }
    const QString name = newValue != nullptr ? QString::fromStdString(*newValue) : QString();
    // Dropped with the tray if it goes first.
    QMetaObject::invokeMethod(
        this, [this, name] { setLocationName(name); }, Qt::QueuedConnection);
}

void VesparoTray::setLocationName(const QString& name) {
    locationName = name;
    updateToolTip();
}

QString VesparoTray::toolTipText(const QString& location, const QString& temperature,
                                 bool fahrenheit, const QString& alert) {
    const bool known =
        std::any_of(temperature.begin(), temperature.end(), [](QChar c) { return c.isDigit(); });
    const QString reading =
        known ? temperature + QString::fromUtf8(fahrenheit ? " \u00b0F" : " \u00b0C")
              : QString("no temperature reading");
    const QString tip =
        location.isEmpty() ? "Ombrix\nNo location chosen" : "Ombrix\n" + location + ": " + reading;
    return alert.isEmpty() ? tip : tip + "\n" + alert;
}

void VesparoTray::updateToolTip() {
    const QString tip = toolTipText(locationName, iconText, frontModel->isActive(), alertLine);
    if (toolTip() != tip) {
        setToolTip(tip);
    }
}

void VesparoTray::onTemperatureChanged(short propId, float value) {
    const QString text = QString::fromStdString(formatFloat(value));
    if ((frontModel->isActive() && propId == vpcore::PROP_TEMP_F) ||
        (backModel->isActive() && propId == vpcore::PROP_TEMP_C)) {
        QCoreApplication::postEvent(this, new VPDataEventQString(text));
    }
}

void VesparoTray::onActiveChanged(bool frontActive) {
    const float value = frontActive ? frontModel->getValue() : backModel->getValue();
    iconText = QString::fromStdString(formatFloat(value));
    drawIcon();
    updateToolTip();
}

void VesparoTray::drawIcon() {
    if (overlay) {
        // The step the blink thread is in.
        backgroundColor = overlay->showsSecond() ? Qt::red : Qt::white;
        if (overlayText != iconText) {
            dropOverlay();
        }
    }
    if (cachedText != iconText || cachedIcons[0].isNull()) {
        cachedText = iconText;
        cachedIcons[0] = QIcon(renderIcon(iconText, Qt::white));
        cachedIcons[1] = QIcon(renderIcon(iconText, Qt::red));
    }
    setIcon(cachedIcons[backgroundColor == Qt::white ? 0 : 1]);
}

QFont VesparoTray::iconFont(const QString& text) {
    return QFont("Courier New", text.size() < 3 ? 10 : 7, QFont::Bold, false);
}

QPixmap VesparoTray::renderIcon(const QString& text, Qt::GlobalColor background) {
    QPixmap pixmap(16, 16);
    QPainter painter(&pixmap);
    painter.fillRect(pixmap.rect(), background);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::black);
    painter.setFont(iconFont(text));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    painter.end();
    return pixmap;
}

bool VesparoTray::event(QEvent* e) {
    if (e->type() == VPDataEventQString::eventType()) {
        iconText = static_cast<VPDataEventQString*>(e)->data();
        drawIcon();
        updateToolTip();
        return true;
    }
    if (e->type() == VPPropertyChange::eventType()) {
        switch (static_cast<VPPropertyChange*>(e)->data()) {
            case vpcore::PROP_ALERTS_CHANGED:
                if (!blinking) {
                    blinking = true;
                    blinkTimerId = startTimer(BLINK_INTERVAL_MS);
                    alertLine = NEW_ALERT_LINE;
                }
                break;
            case vpcore::PROP_ALERTS_EXPIRED:
                stopBlinking();
                backgroundColor = Qt::white;
                alertLine.clear();
                drawIcon();
                break;
            case vpcore::PROP_ALERT_VIEWED:
                if (blinking) {
                    stopBlinking();
                    backgroundColor = Qt::red;
                    alertLine = VIEWED_ALERT_LINE;
                    drawIcon();
                }
                break;
            default:
                break;
        }
        updateToolTip();
        return true;
    }
    return QSystemTrayIcon::event(e);
}

void VesparoTray::timerEvent(QTimerEvent* e) {
    if (e->timerId() != blinkTimerId) {
        QSystemTrayIcon::timerEvent(e);
        return;
    }
    backgroundColor = backgroundColor == Qt::white ? Qt::red : Qt::white;
    if (!overlayStep()) {
        drawIcon();
    }
}

void VesparoTray::stopBlinking() {
    blinking = false;
    if (blinkTimerId != 0) {
        killTimer(blinkTimerId);
        blinkTimerId = 0;
    }
    overlay.reset();
    overlayRefused = false;
}

bool VesparoTray::overlayStep() {
    if (overlayRefused) {
        return false;
    }
    QWidget* window = findIconWindow();
    if (window == nullptr || !window->isVisible()) {
        return false;
    }
    makeOverlay(window);
    if (!overlay) {
        return false;
    }
    overlay->show(backgroundColor == Qt::red);
    // The blink thread takes the next steps: the GUI thread sleeps through them.
    overlay->blink();
    killTimer(blinkTimerId);
    blinkTimerId = 0;
    return true;
}

void VesparoTray::dropOverlay() {
    if (!overlay) {
        return;
    }
    // Qt's icon shows again: of the step the overlay was in.
    backgroundColor = overlay->showsSecond() ? Qt::red : Qt::white;
    overlay.reset();
    if (blinking && blinkTimerId == 0) {
        blinkTimerId = startTimer(BLINK_INTERVAL_MS);
    }
}

bool VesparoTray::eventFilter(QObject* watched, QEvent* e) {
    // The overlay lies over the whole icon window, and shows only while it does.
    if (watched == iconWindow && overlay &&
        (e->type() == QEvent::Hide || e->type() == QEvent::Resize ||
         e->type() == QEvent::WinIdChange)) {
        dropOverlay();
        drawIcon();
    }
    return QSystemTrayIcon::eventFilter(watched, e);
}

void VesparoTray::makeOverlay(QWidget* window) {
    // The two icons as Qt draws them in that window, scaled to the size the tray gave it; Qt
    // keeps the icon of the step now, which shows whenever the overlay does not.
    const Qt::GlobalColor now = backgroundColor;
    QImage pictures[2];
    for (int i = 0; i < 2; ++i) {
        backgroundColor = i == 0 ? Qt::white : Qt::red;
        drawIcon();
        pictures[i] = window->grab().toImage();
    }
    backgroundColor = now;
    drawIcon();
    overlay = BlinkOverlay::create(window->winId(), QRect(QPoint(0, 0), pictures[0].size()),
                                   pictures[0], pictures[1]);
    overlayText = iconText;
    overlayRefused = !overlay;
}

QWidget* VesparoTray::findIconWindow() {
    if (iconWindow) {
        return iconWindow;
    }
    // Qt keeps the tray's window to itself; it carries the tray icon's tool tip.
    QWidget* found = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == ICON_WINDOW_NAME && window->toolTip() == toolTip()) {
            if (found != nullptr) {
                return nullptr;
            }
            found = window;
        }
    }
    iconWindow = found;
    if (found != nullptr) {
        found->installEventFilter(this);
        // Qt may make the window anew (a new tray): the blink goes on with the timer until
        // the new one is found.
        connect(found, &QObject::destroyed, this, [this] { dropOverlay(); });
    }
    return found;
}

void VesparoTray::onActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
        show();
    }
}

void VesparoTray::onExit() {
    vpcore::Logger::Instance().log("INFO", "Vesparo exiting from system tray.");
    QCoreApplication::quit();
}

void VesparoTray::show() {
    QWidget* window = qobject_cast<QWidget*>(parent());
    if (window != nullptr) {
        window->setVisible(true);
        window->activateWindow();
    }
}
