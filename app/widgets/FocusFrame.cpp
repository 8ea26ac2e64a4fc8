/*
 * Draws a 2-pixel antialiased rounded outline in the focus colour, restoring the painter's state
 * afterwards.
 */
#include "widgets/FocusFrame.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

namespace focusframe {

void draw(QPainter& painter, const QWidget& widget) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(COLOUR, 2));
    painter.setBrush(Qt::NoBrush);
    // Inset by one pixel so the 2-pixel pen, centred on the path, stays inside the widget's rect.
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(1, 1, -1, -1), 4, 4);
    painter.restore();
}

}  // namespace focusframe
