// Two pictures of one small area of a window, shown in turn by the X server in a child window of
// its own: a blink step is two requests to the server, with no repaint and no round trip, where
// a repaint through Qt costs the GUI thread several times more. The child takes no input (the
// pointer and the clicks reach the window under it as if it were not there). Made, shown,
// handed to a blink thread and dropped on the GUI thread; once handed over, the blink thread
// takes the steps, and what it shows may be read on any thread.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <memory>

#include "widgets/BlinkThread.h"

class BlinkOverlay final : private BlinkThread::Stepped {
public:
    // Over area (device pixels, in parent's coordinates) of the native window parent, showing
    // nothing yet; the pictures are of area's size. Null when the display is not X11, the
    // server cannot take the input away from a window, or parent's depth has no 32-bit pixels.
    static std::unique_ptr<BlinkOverlay> create(WId parent, const QRect& area, const QImage& first,
                                                const QImage& second);
    // Taken back from its blink thread first: no step follows its window's destruction.
    ~BlinkOverlay();
    BlinkOverlay(const BlinkOverlay&) = delete;
    BlinkOverlay& operator=(const BlinkOverlay&) = delete;

    // Shows the first or the second picture (the window is mapped on first use); before it
    // blinks.
    void show(bool second);
    // From now on thread shows the other picture at each of its steps, until the overlay is
    // dropped, or until Qt destroys the window under it (which takes the overlay's window with
    // it).
    void blink(BlinkThread& thread = BlinkThread::instance());
    // Whether a blink thread takes its steps.
    bool isBlinking() const { return stepper != nullptr; }

    WId parent() const { return parentWindow; }
    QRect area() const { return overlayArea; }
    // Any thread.
    bool isShown() const { return mapped; }
    // Which picture shows (or showed last); any thread.
    bool showsSecond() const { return second; }
    // The first or the second picture as the X server holds it (a round trip to the server).
    QImage picture(bool second) const;

private:
    struct X11;
    class ParentWatch;
    BlinkOverlay(std::unique_ptr<X11> x11, WId parent, const QRect& area);
    // The requests that show the other picture.
    xcb_connection_t* step() override;
    // Qt is about to destroy the window under it, and with it the overlay's window.
    void loseParent();

    std::unique_ptr<X11> x;
    std::unique_ptr<ParentWatch> watch;
    WId parentWindow;
    QRect overlayArea;
    BlinkThread* stepper = nullptr;  // the thread that takes its steps; null before blink()
    bool parentLost = false;
    std::atomic<bool> mapped{false};
    std::atomic<bool> second{false};
};
