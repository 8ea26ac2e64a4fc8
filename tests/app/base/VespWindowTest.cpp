/*
 * Exercises the frameless base window through TestWindow, which is built like the program's
 * windows (flags first, then setUpWindow()) and counts init() and configure() calls, records
 * custom event types and minimisation, and finds title-bar buttons by object name. The tests cover
 * button visibility, positions and tips for each flag set, what clicks and left drags do
 * (sendMouse builds the mouse events), the status bar and content widget being made once and
 * placed from the window size, the rounded mask and painted gradient, and a posted text opening
 * one critical box. Two tests set the program's style sheet first and clear it at the end.
 */
#include <gtest/gtest.h>

#include <QBitmap>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegion>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

#include "AppTestSupport.h"
#include "base/VespWindow.h"
#include "shell/Startup.h"
#include "widgets/VPDataEvent.h"
#include "widgets/VPStatusBar.h"

namespace {

// A derived window as the program's windows are built: flags, then setUpWindow().
class TestWindow : public VespWindow {
public:
    // The flags must be set before setUpWindow(), because that is where init() runs
    // (ButtonsFollowTheFlagsAndTheWidth sees one call), so the buttons it makes see them.
    TestWindow(bool closeShown, bool configureShown) : VespWindow(nullptr) {
        setCloseButtonShown(closeShown);
        setConfigureButtonShown(configureShown);
        setUpWindow();
    }
    // Counts the call, then runs the base init so the buttons, bar and content are still built.
    void init() override {
        ++inits;
        VespWindow::init();
    }
    // Replaces the base configure() entirely, so a click on btnConfigure only bumps the count.
    void configure() override { ++configures; }
    // Never passes to the base: a custom event has no other effect here, so the posted text's box
    // (PostedTextOpensOneCriticalBoxOtherEventsPassOn) must be opened before customEvent is
    // reached.
    void customEvent(QEvent* e) override { customTypes.push_back(e->type()); }
    // Notes only changes whose new state has the minimised bit, then lets the base handle the
    // change as usual.
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
            minimised = true;
        }
        VespWindow::changeEvent(e);
    }

    // Null when no child tool button has that object name.
    QToolButton* button(const char* name) { return findChild<QToolButton*>(name); }

    int inits = 0;
    int configures = 0;
    std::vector<int> customTypes;
    bool minimised = false;
};

// A release reports no held buttons since the button is already up, and a move reports NoButton as
// its own button. The local position is mapped from the global one, and the event is delivered
// synchronously.
void sendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, const QPoint& global) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Under the program's style sheet every button's tip is dark text on a light box, seen on the
// screen as the user sees it.
TEST(VespWindowTest, ButtonToolTipsAreReadable) {
    // Tips are judged under the program's sheet, which is cleared again at the end of the test.
    qApp->setStyleSheet(applicationStyleSheet());
    for (const bool closeShown : {false, true}) {
        TestWindow window(closeShown, true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The flag decides which of the minimise and close buttons shows, so each round checks
        // that one together with configure.
        for (const char* name : {closeShown ? "btnClose2" : "btnClose", "btnConfigure"}) {
            SCOPED_TRACE(name);
            QToolButton* button = window.button(name);
            const apptest::ShownToolTip tip = apptest::showToolTip(button);
            EXPECT_EQ(tip.text, button->toolTip());
            // Fewer than 20 text pixels means the box was drawn empty.
            EXPECT_GE(tip.textPixels, 20) << "a box with no text";
            EXPECT_GE(tip.bestContrast, 7.0);
        }
    }
    qApp->setStyleSheet(QString());
}

// Visibility follows the flags, while the positions checked below are fixed for an 800-pixel
// width.
TEST(VespWindowTest, ButtonsFollowTheFlagsAndTheWidth) {
    struct Case {
        bool closeShown;
        bool configureShown;
        bool minimiseVisible;
        bool closeVisible;
        bool configureVisible;
    };
    const Case cases[] = {{true, false, false, true, false},  // options dialog, comfort gauge
                          {false, true, true, false, true}};  // main window
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.closeShown << c.configureShown);
        TestWindow window(c.closeShown, c.configureShown);
        EXPECT_EQ(window.inits, 1);
        window.resize(800, 650);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.button("btnClose")->isVisible(), c.minimiseVisible);
        EXPECT_EQ(window.button("btnClose2")->isVisible(), c.closeVisible);
        EXPECT_EQ(window.button("btnConfigure")->isVisible(), c.configureVisible);
        // Both close buttons take the same place, 28 pixels right of configure, whether or not
        // they are visible.
        EXPECT_EQ(window.button("btnConfigure")->pos(), QPoint(692, 3));
        EXPECT_EQ(window.button("btnClose")->pos(), QPoint(720, 3));
        EXPECT_EQ(window.button("btnClose2")->pos(), QPoint(720, 3));
        EXPECT_EQ(window.button("btnClose")->toolTip(), "Minimize");
        EXPECT_EQ(window.button("btnConfigure")->toolTip(), "Customize settings");
        EXPECT_EQ(window.button("btnClose2")->toolTip(), "Close window");
    }
}

TEST(VespWindowTest, ButtonsHideCloseAndConfigure) {
    TestWindow window(false, true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.button("btnConfigure"), Qt::LeftButton);
    EXPECT_EQ(window.configures, 1);
    QTest::mouseClick(window.button("btnClose"), Qt::LeftButton);
    // The minimise button hides the window only when a tray can bring it back.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(window.isVisible());
    } else {
        // Without a tray a hidden window could not be brought back: it is minimised.
        EXPECT_TRUE(window.minimised);
    }

    // A window with close shown hides on btnClose2, with no check of the tray.
    TestWindow dialog(true, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.button("btnClose2"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(VespWindowTest, LeftDragMovesTheWindowByTheCursorsMovement) {
    TestWindow window(false, true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();
    const QPoint grip = window.mapToGlobal(QPoint(300, 200));

    // A right-button drag must leave the window where it was.
    sendMouse(&window, QEvent::MouseButtonPress, Qt::RightButton, grip);
    sendMouse(&window, QEvent::MouseMove, Qt::RightButton, grip + QPoint(50, 50));
    sendMouse(&window, QEvent::MouseButtonRelease, Qt::RightButton, grip + QPoint(50, 50));
    EXPECT_EQ(window.pos(), start);

    sendMouse(&window, QEvent::MouseButtonPress, Qt::LeftButton, grip);
    sendMouse(&window, QEvent::MouseMove, Qt::LeftButton, grip + QPoint(10, 5));
    sendMouse(&window, QEvent::MouseMove, Qt::LeftButton, grip + QPoint(30, -20));
    sendMouse(&window, QEvent::MouseButtonRelease, Qt::LeftButton, grip + QPoint(30, -20));
    // The move follows the last cursor offset from the press point, (30,-20), not the sum of the
    // moves, (40,-15).
    EXPECT_EQ(window.pos(), start + QPoint(30, -20));

    // After the release a move drags nothing.
    sendMouse(&window, QEvent::MouseMove, Qt::NoButton, grip + QPoint(90, 90));
    EXPECT_EQ(window.pos(), start + QPoint(30, -20));
}

// Each accessor returning the same widget twice shows it is made once.
TEST(VespWindowTest, StatusBarAndContentAreaAreMadeOnce) {
    TestWindow window(false, true);
    window.resize(800, 650);
    // init() made the bar at the constructor's size, 600 by 480.
    VPStatusBar* bar = window.statusBar();
    EXPECT_EQ(bar, window.statusBar());
    // At 600 by 480 the bar sits 20 above the bottom, 480-20=460, and is 80 narrower, 600-80=520.
    EXPECT_EQ(bar->geometry(), QRect(40, 460, 520, 22));

    QWidget* content = window.contentWidget();
    EXPECT_EQ(content, window.contentWidget());
    EXPECT_EQ(content->geometry(), QRect(10, 30, 790, 590));
}

// A window of the base that is resized once shown: the bar follows the bottom edge.
TEST(VespWindowTest, TheStatusBarFollowsAResize) {
    TestWindow window(false, true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(700, 520);
    apptest::drainEvents();
    // At 700 by 520 the same rule gives y 520-20=500 and width 700-80=620.
    EXPECT_EQ(window.statusBar()->geometry(), QRect(40, 500, 620, 22));
}

TEST(VespWindowTest, StatusBarOfAnEightHundredBySixHundredFiftyWindow) {
    // init() resizes before the base builds the bar, so the bar is laid out for 800 by 650.
    struct Sized : VespWindow {
        Sized() : VespWindow(nullptr) { setUpWindow(); }
        void init() override {
            resize(800, 650);
            VespWindow::init();
        }
    } window;
    // 650-20=630 and 800-80=720; a grip would invite resizing a fixed window.
    EXPECT_EQ(window.statusBar()->geometry(), QRect(40, 630, 720, 22));
    EXPECT_FALSE(window.statusBar()->isSizeGripEnabled());
}

// The bar lies on the window's light lower edge: every text it shows reads there, a text too
// long for it is shortened with its whole self in the bar's tool tip, and the busy indicator
// shows only while a task runs.
TEST(VespWindowTest, StatusBarTextsAreReadableWholeAndTheIndicatorOnlyWhileBusy) {
    qApp->setStyleSheet(applicationStyleSheet());
    TestWindow window(false, true);
    window.resize(800, 650);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    VPStatusBar* bar = window.statusBar();
    QProgressBar* progress = bar->progressBarWidget();
    apptest::drainEvents();
    EXPECT_FALSE(progress->isVisible()) << "an idle indicator is shown";

    // The colour behind the bar is sampled from a grab at the bar's centre, with the 4.5 ratio as
    // the bar's text floor.
    const QRgb behind = window.grab().toImage().pixel(bar->geometry().center());
    EXPECT_GE(apptest::contrastRatio(bar->palette().color(QPalette::WindowText).rgb(), behind),
              4.5);

    const QString standing =
        "The weather service did not answer for Austin, TX. Ombrix keeps trying, and the "
        "gauges show the last readings until the weather service answers again.";
    bar->setStandingMessage(standing);
    auto* label = bar->findChild<QLabel*>("standingMessage");
    ASSERT_TRUE(apptest::waitFor([&] { return label->isVisible(); }));
    apptest::drainEvents();
    EXPECT_GE(apptest::worstContrastBehind(label), 4.5);
    EXPECT_EQ(bar->standingMessage(), standing);
    // The ellipsis, U+2026, shows that the label was shortened to fit.
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_EQ(bar->toolTip(), standing);

    const QString failure =
        "Could not update current weather. Error parsing document: Document unsupported. Some "
        "expected elements are missing: temp_f, temp_c, relative_humidity, wind_mph, "
        "pressure_in, dewpoint_f.";
    // A posted status message reaches currentMessage() only once the event loop runs, hence the
    // wait.
    QCoreApplication::postEvent(bar, new VPDataEventStatusMessage({failure.toStdString(), 0}));
    ASSERT_TRUE(apptest::waitFor([&] { return bar->currentMessage() == failure; }));
    EXPECT_EQ(bar->toolTip(), failure);
    bar->showMessage("Updating forecast");
    // A message that fits clears the tip left by the long one.
    EXPECT_TRUE(bar->toolTip().isEmpty()) << "a text that fits needs no tip";

    // The indicator shows for ("Updating forecast", 1) and hides again for ("", 0).
    QCoreApplication::postEvent(bar, new VPDataEventProgressInfo({"Updating forecast", 1}));
    ASSERT_TRUE(apptest::waitFor([&] { return progress->isVisible(); }));
    QCoreApplication::postEvent(bar, new VPDataEventProgressInfo({"", 0}));
    ASSERT_TRUE(apptest::waitFor([&] { return !progress->isVisible(); }));
    qApp->setStyleSheet(QString());
}

TEST(VespWindowTest, FramelessRoundedAndPainted) {
    TestWindow window(false, true);
    window.resize(800, 650);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    const QRegion mask = window.mask();
    // Both corners lie outside the rounded mask, while the centre and a point one row below the
    // top edge lie inside it.
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(799, 649)));
    EXPECT_TRUE(mask.contains(QPoint(400, 325)));
    EXPECT_TRUE(mask.contains(QPoint(400, 1)));

    const QImage image = window.grab().toImage();
    const QColor top = image.pixelColor(400, 0);
    // The top row is the dark start of the gradient, checked within 2 per channel.
    EXPECT_NEAR(top.red(), 25, 2);
    EXPECT_NEAR(top.blue(), 112, 2);
    // A gray line runs across the row 25 above the bottom and does not reach x=10.
    EXPECT_EQ(image.pixelColor(400, 650 - 25), QColor(Qt::gray));
    EXPECT_NE(image.pixelColor(400, 650 - 24), QColor(Qt::gray));
    EXPECT_NE(image.pixelColor(10, 650 - 25), QColor(Qt::gray));
    // The gradient ends in white at the bottom.
    EXPECT_GT(image.pixelColor(400, 649).red(), 240);
}

TEST(VespWindowTest, PostedTextOpensOneCriticalBoxOtherEventsPassOn) {
    TestWindow window(false, true);
    apptest::MessageBoxRecorder boxes;
    // The window is never shown: the box comes from handling the posted event alone.
    QCoreApplication::postEvent(&window, new VPDataEventQString("Something broke."));
    ASSERT_TRUE(apptest::waitFor([&] { return !boxes.boxes.empty(); }));
    // Draining the events afterwards makes sure no second box follows.
    apptest::drainEvents();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.boxes[0].title, "");
    EXPECT_EQ(boxes.boxes[0].text, "Something broke.");

    // Sent synchronously, so customTypes can be checked at once, and it opens no box.
    VPPropertyChange other(22);
    QCoreApplication::sendEvent(&window, &other);
    EXPECT_EQ(window.customTypes, std::vector<int>{VPPropertyChange::eventType()});
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

}  // namespace
