#include "widgets/VPLinkLabel.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>

VPLinkLabel::VPLinkLabel(QWidget* parent) : QLabel(parent) {
    setMouseTracking(true);
    setLinkStyle(true);
}

void VPLinkLabel::setLinkStyle(bool active) {
    // Keyboard focus is a frame in the program's focus colour; the frame is always there,
    // transparent without the focus, so that the text does not move.
    const QString focusFrame =
        " QLabel { border: 1px solid transparent; } QLabel:focus { border-color: rgb(255, 190, "
        "40); }";
    if (active) {
        setStyleSheet(
            "QLabel { color: blue; font-family: Helvetica; font-size: 12px; text-decoration: "
            "underline; }" +
            focusFrame);
        setCursor(Qt::PointingHandCursor);
    } else {
        setStyleSheet(
            "QLabel { color: gray; font-family: Helvetica; font-size: 12px; text-decoration: "
            "underline; }" +
            focusFrame);
        setCursor(Qt::ArrowCursor);
    }
    setAttribute(Qt::WA_ForceDisabled, !active);
    // An inactive link is no stop for Tab.
    setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
    linkActive = active;
    if (!active && hasFocus()) {
        // The keyboard moves on, as from a control that is disabled.
        focusNextPrevChild(true);
    }
}

void VPLinkLabel::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (linkActive && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        e->accept();
        emit clicked(this);
        return;
    }
    QLabel::keyPressEvent(e);
}

void VPLinkLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && linkActive) {
        emit clicked(this);
    }
}

bool VPLinkLabel::event(QEvent* e) {
    if (e->type() == VPLinkLabelEvent::eventType()) {
        const EventInfo info = static_cast<VPLinkLabelEvent*>(e)->data();
        setVisible(info.visible);
        setUrl(info.url);
        if (!info.text.isEmpty()) {
            setPixmap(QPixmap::fromImage(QImage()));
        }
        setText(info.text);
        return true;
    }
    return QLabel::event(e);
}
