// The frame that shows which control has the keyboard focus, in the program's focus colour:
// drawn by the controls that paint themselves (the banner, the forecast cards, the comfort level,
// the alert indicator); the style sheets give the same colour to Qt's own controls.
#pragma once

#include <QColor>

class QPainter;
class QWidget;

namespace focusframe {

// Stands out on the midnight blue and on the white of the window alike.
inline const QColor COLOUR(255, 190, 40);

// A rounded frame just inside widget's rect, on painter (which paints widget).
void draw(QPainter& painter, const QWidget& widget);

}  // namespace focusframe
