#include "widgets/LocationWidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "services/PropIds.h"
#include "widgets/FocusFrame.h"

namespace {

const std::string kInvitation = "< CLICK HERE TO SET YOUR WEATHER LOCATION >";

}  // namespace

LocationWidget::BannerModel::BannerModel()
    : vpcore::DoubleSidedPresentationModel<std::string>(vpcore::PROP_CURRENT_LOCATION, 0, 2) {}

void LocationWidget::BannerModel::handlePropertyChange(short propId,
                                                       const std::string* const oldValue,
                                                       const std::string* const newValue) {
    // The location service announces an empty name once the current location is deleted.
    const std::string* shown = newValue->empty() ? &kInvitation : newValue;
    vpcore::DoubleSidedPresentationModel<std::string>::handlePropertyChange(propId, oldValue,
                                                                            shown);
}

LocationWidget::LocationWidget(QWidget* parent)
    : QWidget(parent),
      label(new DoubleSidedDataWidget<vpcore::DoubleSidedPresentationModel<std::string>>(&model,
                                                                                         this)) {
    // Without a layout the banner would keep a child's default size and clip its label.
    auto* layout = new QVBoxLayout(this);
    // Room at the sides for the focus frame, which would touch the text.
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(label);
    label->setProperty("playsound", "drop");
    label->installEventFilter(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip("Click to choose your weather location; drag to move the window.");
    // Shown here, not published: the invitation is no location, and other listeners of the
    // current location must never take it for one.
    label->textLabel()->setText(QString::fromStdString(kInvitation));
}

void LocationWidget::setLabelMinimumSize(int width, int height) {
    label->setMinimumSize(width, height);
}

void LocationWidget::mousePressEvent(QMouseEvent* e) {
    pressed = true;
    dragging = false;
    pressPosition = e->globalPosition().toPoint();
    lastPosition = pressPosition;
    e->accept();
}

void LocationWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed || !(e->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPoint now = e->globalPosition().toPoint();
    // A hand that trembles while clicking is still a click.
    if (!dragging && (now - pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    dragging = true;
    QWidget* top = window();
    top->move(top->pos() + (now - lastPosition));
    lastPosition = now;
}

void LocationWidget::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    finishPress(e->globalPosition().toPoint());
}

bool LocationWidget::eventFilter(QObject* watched, QEvent* e) {
    // The label takes the release of a press on it (it would flip a two-sided text); here it
    // ends the banner's click or drag.
    if (watched == label && e->type() == QEvent::MouseButtonRelease) {
        finishPress(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void LocationWidget::finishPress(const QPoint& global) {
    const bool click = pressed && !dragging;
    pressed = false;
    dragging = false;
    if (click && rect().contains(mapFromGlobal(global))) {
        emit clicked();
    }
}

void LocationWidget::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            e->accept();
            emit clicked();
            break;
        default:
            QWidget::keyPressEvent(e);
    }
}

void LocationWidget::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    if (hasFocus()) {
        QPainter painter(this);
        focusframe::draw(painter, *this);
    }
}
