// Two pictures of one small area of a window, shown in turn by the X server in a child window of
// its own: a blink step is two requests to the server, with no repaint and no round trip, where
// a repaint through Qt costs the GUI thread several times more. The child takes no input (the
// pointer and the clicks reach the window under it as if it were not there). Made and used on
// the GUI thread; the owner drops it before the window under it goes.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <memory>

class BlinkOverlay {
public:
    // Over area (device pixels, in parent's coordinates) of the native window parent, showing
    // nothing yet; the pictures are of area's size. Null when the display is not X11, the
    // server cannot take the input away from a window, or parent's depth has no 32-bit pixels.
    static std::unique_ptr<BlinkOverlay> create(WId parent, const QRect& area, const QImage& first,
                                                const QImage& second);
    ~BlinkOverlay();
    BlinkOverlay(const BlinkOverlay&) = delete;
    BlinkOverlay& operator=(const BlinkOverlay&) = delete;

    // Shows the first or the second picture (the window is mapped on first use).
    void show(bool second);
    // Takes the pictures away: the window under it shows again.
    void hide();

    WId parent() const { return parentWindow; }
    QRect area() const { return overlayArea; }
    bool isShown() const { return mapped; }
    // Which picture shows (or showed last).
    bool showsSecond() const { return second; }
    // The first or the second picture as the X server holds it (a round trip to the server).
    QImage picture(bool second) const;

private:
    struct X11;
    BlinkOverlay(std::unique_ptr<X11> x11, WId parent, const QRect& area);

    std::unique_ptr<X11> x;
    WId parentWindow;
    QRect overlayArea;
    bool mapped = false;
    bool second = false;
};
