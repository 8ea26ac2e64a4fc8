// Overlays over real windows of the X server, stepped by a real blink thread.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "AppTestSupport.h"
#include "WaitUntil.h"
#include "widgets/BlinkOverlay.h"
#include "widgets/BlinkThread.h"

namespace {

using testsupport::waitUntil;
using testsupport::WhileWaiting;

const QSize AREA(40, 20);
const QColor FIRST(200, 30, 30);
const QColor SECOND(30, 30, 200);

QImage filled(const QColor& colour) {
    QImage image(AREA, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// An overlay of the two colours at place in window.
std::unique_ptr<BlinkOverlay> overlayIn(QWidget& window, const QPoint& place) {
    return BlinkOverlay::create(window.winId(), QRect(place, AREA), filled(FIRST), filled(SECOND));
}

// Whether the window shows the overlay's first or second colour in its area; -1 for neither.
int pictureShown(const QImage& window, const BlinkOverlay& overlay) {
    const QColor shown = window.pixelColor(overlay.area().center());
    return shown == FIRST ? 0 : shown == SECOND ? 1 : -1;
}

// Counts the X server's errors that reach Qt, by the request that caused them, while it lives.
class XErrors : public QAbstractNativeEventFilter {
public:
    XErrors() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~XErrors() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t" &&
            static_cast<xcb_generic_event_t*>(message)->response_type == 0) {
            ++byRequest[static_cast<xcb_generic_error_t*>(message)->major_code];
        }
        return false;
    }
    // Sends a request of certain error (the window id 1 is nobody's) and waits until Qt has
    // handled it: every error of a request sent before it has been handled by then.
    bool handledUpToNow(xcb_connection_t* connection) {
        const int before = byRequest[XCB_MAP_WINDOW];
        xcb_map_window(connection, 1);
        xcb_flush(connection);
        return apptest::waitFor([&] { return byRequest[XCB_MAP_WINDOW] > before; });
    }
    std::map<int, int> byRequest;
};

class BlinkThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") {
            GTEST_SKIP() << "only an X11 display has the overlay";
        }
    }
};

// Once handed to the thread, two overlays show their other picture at each step, together,
// while the GUI thread does not run its event loop at all; what an overlay says it shows is
// what the screen shows. The last one dropped ends the thread.
TEST_F(BlinkThreadTest, StepsTheOverlaysTogetherWhileTheGuiThreadIsBlocked) {
    QWidget window;
    window.setStyleSheet("background-color: rgb(30, 200, 30);");
    window.resize(200, 100);
    // Away from the corner where the other tests on the display put their windows.
    window.move(window.screen()->availableGeometry().bottomRight() - QPoint(260, 160));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    BlinkThread thread(std::chrono::milliseconds(100));
    std::vector<std::unique_ptr<BlinkOverlay>> overlays;
    overlays.push_back(overlayIn(window, QPoint(10, 10)));
    overlays.push_back(overlayIn(window, QPoint(100, 50)));
    for (auto& overlay : overlays) {
        ASSERT_NE(overlay, nullptr);
        overlay->show(false);
        EXPECT_FALSE(overlay->isBlinking());
        overlay->blink(thread);
        EXPECT_TRUE(overlay->isBlinking());
    }
    EXPECT_TRUE(thread.isRunning());

    QScreen* screen = window.screen();
    std::vector<int> phases;  // the pictures both show, each time that changes
    int untrue = 0;
    // No event is handled from here on: the steps come from the thread alone.
    EXPECT_TRUE(waitUntil(
        [&] {
            const bool first = overlays[0]->showsSecond();
            const bool second = overlays[1]->showsSecond();
            const QImage shot = screen->grabWindow(window.winId()).toImage();
            const int a = pictureShown(shot, *overlays[0]);
            const int b = pictureShown(shot, *overlays[1]);
            // Unless a step came during the shot, each shows what it says it shows. (Where another
            // program's window covers one, it shows neither picture: no evidence either way.)
            if (first == overlays[0]->showsSecond() && second == overlays[1]->showsSecond() &&
                a >= 0 && b >= 0) {
                untrue += (a != (first ? 1 : 0)) + (b != (second ? 1 : 0));
            }
            if (a >= 0 && a == b && (phases.empty() || phases.back() != a)) {
                phases.push_back(a);
            }
            return phases.size() >= 4;
        },
        10000, WhileWaiting::Sleep));
    EXPECT_EQ(untrue, 0);

    // One left: it goes on blinking.
    overlays.erase(overlays.begin());
    EXPECT_TRUE(thread.isRunning());
    const bool now = overlays[0]->showsSecond();
    EXPECT_TRUE(waitUntil([&] { return overlays[0]->showsSecond() != now; }, 10000));
    overlays.clear();
    EXPECT_FALSE(thread.isRunning());
}

// An overlay dropped while the thread steps it, and one whose window Qt destroys under it, get
// no step after their window went (the X server would answer it with an error, which Qt would
// log), over many rounds of a fast clock.
TEST_F(BlinkThreadTest, NoStepReachesAWindowThatWent) {
    xcb_connection_t* connection = qtConnection();
    ASSERT_NE(connection, nullptr);
    XErrors errors;
    BlinkThread thread(std::chrono::milliseconds(1));
    QWidget window;
    window.resize(200, 100);
    window.winId();
    // Another overlay that blinks all along, so that the thread steps while the others go.
    std::unique_ptr<BlinkOverlay> steady = overlayIn(window, QPoint(150, 70));
    ASSERT_NE(steady, nullptr);
    steady->show(false);
    steady->blink(thread);

    for (int round = 0; round < 300; ++round) {
        std::unique_ptr<BlinkOverlay> dropped = overlayIn(window, QPoint(round % 100, 10));
        ASSERT_NE(dropped, nullptr);
        dropped->show(false);
        dropped->blink(thread);
        const bool shown = dropped->showsSecond();
        ASSERT_TRUE(waitUntil([&] { return dropped->showsSecond() != shown; }, 10000));
    }
    for (int round = 0; round < 60; ++round) {
        auto parent = std::make_unique<QWidget>();
        parent->resize(100, 50);
        parent->winId();
        std::unique_ptr<BlinkOverlay> orphan = overlayIn(*parent, QPoint(5, 5));
        ASSERT_NE(orphan, nullptr);
        orphan->show(false);
        orphan->blink(thread);
        const bool shown = orphan->showsSecond();
        ASSERT_TRUE(waitUntil([&] { return orphan->showsSecond() != shown; }, 10000));
        parent.reset();
        EXPECT_FALSE(orphan->isBlinking());
    }
    EXPECT_TRUE(thread.isRunning());
    steady.reset();
    EXPECT_FALSE(thread.isRunning());

    ASSERT_TRUE(errors.handledUpToNow(connection));
    EXPECT_EQ(errors.byRequest[XCB_CHANGE_WINDOW_ATTRIBUTES], 0);
    EXPECT_EQ(errors.byRequest[XCB_CLEAR_AREA], 0);
}

}  // namespace
