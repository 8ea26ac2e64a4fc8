#include <gtest/gtest.h>

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <string>
#include <thread>
#include <utility>

#include "AlertFeedFixture.h"
#include "AppTestSupport.h"
#include "WaitUntil.h"
#include "alerts/AlertWidget.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "widgets/BlinkOverlay.h"
#include "widgets/BlinkThread.h"

using vpcore::NotificationService;

namespace {

// The indicator on the conditions page of a real main window, fed by its own alert model.
class AlertWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_FETCH_TESTS_UNDER_TSAN();
        window = std::make_unique<apptest::MainWindowLease>();
        feed = std::make_unique<apptest::AlertFeed>();
        // Taken over from the window's own indicator, if it has one.
        viewedId =
            std::make_unique<apptest::PropertyIdsLease>(std::set<short>{vpcore::PROP_ALERT_VIEWED});
        // Published here as the alert model publishes it after each round.
        stateId =
            std::make_unique<apptest::PropertyIdsLease>(std::set<short>{vpcore::PROP_ALERTS_STATE});
        NotificationService::Instance().registerPropertyIds({vpcore::PROP_ALERTS_STATE});
        widget = new AlertWidget(feed->model, (*window)->showPage(0));
        label = widget->findChild<QLabel*>();
        (*window)->show();
    }
    void TearDown() override {
        delete widget;
        stateId.reset();
        viewedId.reset();
        feed.reset();
        window.reset();
    }

    QString text() const { return label->text(); }
    // What the alert model says it knows of the alerts, from a worker thread as it does.
    void publishState(int state, const std::string& why = std::string()) {
        std::thread runner([&] {
            const std::pair<int, std::string> before{-1, ""};
            const std::pair<int, std::string> after{state, why};
            NotificationService::Instance().notify(vpcore::PROP_ALERTS_STATE, &before, &after);
        });
        runner.join();
        apptest::drainEvents();
    }
    // Whether the alert text shows in this blink step: on an X11 display the X server shows it
    // or its absence over the indicator; elsewhere the label's text changes.
    bool textShows() const {
        const BlinkOverlay* overlay = widget->blinkOverlay();
        if (overlay != nullptr && overlay->isShown()) {
            return !overlay->showsSecond();
        }
        return text() == "New weather alert";
    }
    // True when the text shows, hides and shows again, as the blinking does.
    bool blinks() const {
        return apptest::waitFor([this] { return textShows(); }, 3000) &&
               apptest::waitFor([this] { return !textShows(); }, 3000) &&
               apptest::waitFor([this] { return textShows(); }, 3000);
    }
    // True when the text stays as it is for longer than two blink periods.
    bool staysFor(const QString& expected) const {
        return !apptest::waitFor([&] { return text() != expected; }, 1500);
    }
    void click() { QTest::mouseClick(label, Qt::LeftButton); }
    int currentPage() const { return window->currentPage(); }

    std::unique_ptr<apptest::MainWindowLease> window;
    std::unique_ptr<apptest::AlertFeed> feed;
    std::unique_ptr<apptest::PropertyIdsLease> viewedId;
    std::unique_ptr<apptest::PropertyIdsLease> stateId;
    AlertWidget* widget = nullptr;
    QLabel* label = nullptr;
};

// The alert's colour on the conditions panel where the window's own indicator stands.
TEST_F(AlertWidgetTest, TheAlertTextIsReadableWhereTheIndicatorStands) {
    ASSERT_TRUE(feed->update("feed_winter_storm.xml"));
    ASSERT_TRUE(apptest::waitFor([&] { return text() == "New weather alert"; }));
    AlertWidget* own = nullptr;
    for (QWidget* candidate : (*window)->findChildren<QWidget*>()) {
        auto* indicator = dynamic_cast<AlertWidget*>(candidate);
        own = indicator != nullptr && indicator != widget ? indicator : own;
    }
    ASSERT_NE(own, nullptr);
    QLabel* ownLabel = own->findChild<QLabel*>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&**window));
    const QString styleSheet = ownLabel->styleSheet();
    ownLabel->setStyleSheet(label->styleSheet());  // the alert's look, in the indicator's place
    EXPECT_GE(apptest::worstContrastBehind(ownLabel), 4.5);
    ownLabel->setStyleSheet(styleSheet);
}

TEST_F(AlertWidgetTest, FeedSequenceDrivesTheIndicator) {
    EXPECT_EQ(text(), "Alerts not checked");
    EXPECT_GE(label->minimumWidth(), 160);

    // A new alert: it blinks in pale yellow under a pointing hand.
    ASSERT_TRUE(feed->update("feed_winter_storm.xml"));
    ASSERT_TRUE(apptest::waitFor([&] { return text() == "New weather alert"; }));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(label->styleSheet().contains("color: rgb(255, 255, 200)"));
    EXPECT_TRUE(blinks());

    // The same feed again, then the alert issued anew: still one blinking.
    ASSERT_TRUE(feed->update("feed_winter_storm.xml"));
    ASSERT_TRUE(feed->update("feed_winter_storm_reissued.xml"));
    apptest::drainEvents();
    EXPECT_TRUE(blinks());

    click();
    EXPECT_EQ(currentPage(), 1);

    // Viewed: steady, and no second blink timer left running behind the first.
    (*window)->setCurrentPage(0);
    NotificationService::Instance().notify(vpcore::PROP_ALERT_VIEWED);
    ASSERT_TRUE(apptest::waitFor([&] { return text() == "Weather alert"; }));
    EXPECT_TRUE(staysFor("Weather alert"));
    EXPECT_TRUE(label->styleSheet().contains("color: rgb(255, 255, 200)"));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);

    // A change after the alerts were viewed blinks again.
    ASSERT_TRUE(feed->update("feed_winter_storm.xml"));
    EXPECT_TRUE(blinks());

    // None left after a round that succeeded: idle again, and a click does nothing.
    ASSERT_TRUE(feed->update("feed_no_alerts.xml"));
    publishState(vpcore::ALERTS_CURRENT);
    ASSERT_TRUE(apptest::waitFor([&] { return text() == "No weather alerts"; }));
    EXPECT_TRUE(staysFor("No weather alerts"));
    EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(label->styleSheet().contains("color: white"));
    click();
    EXPECT_EQ(currentPage(), 0);
}

// Counts the events of one type that the widget it watches receives.
class EventCounter : public QObject {
public:
    explicit EventCounter(QEvent::Type counted) : type(counted) {}
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type) {
            ++count;
        }
        return false;
    }

private:
    QEvent::Type type;
};

// Partly covered, the indicator cannot have pictures blinked over it: its label blinks, and a
// step repaints the indicator alone, over a snapshot of what lies behind it.
TEST_F(AlertWidgetTest, APartlyCoveredIndicatorBlinksItsLabelOverASnapshotOfThePanel) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&**window));
    QWidget cover(widget->parentWidget());
    cover.setAutoFillBackground(true);
    cover.setGeometry(widget->x() + widget->width() - 8, widget->y(), 16, widget->height());
    cover.show();
    cover.raise();
    EventCounter panel(QEvent::Paint);
    EventCounter layouts(QEvent::LayoutRequest);
    widget->parentWidget()->installEventFilter(&panel);
    widget->installEventFilter(&layouts);
    ASSERT_TRUE(feed->update("feed_winter_storm.xml"));
    EXPECT_TRUE(blinks());
    ASSERT_TRUE(apptest::waitFor([&] { return text().isEmpty(); }, 3000));
    apptest::drainEvents();
    EXPECT_EQ(widget->blinkOverlay(), nullptr);
    EXPECT_TRUE(widget->testAttribute(Qt::WA_OpaquePaintEvent));
    // Hidden text shows the panel as it was behind it: no dark red left.
    const QImage hidden = widget->grab().toImage();
    int red = 0;
    for (int y = 0; y < hidden.height(); ++y) {
        for (int x = 0; x < hidden.width(); ++x) {
            const QColor c = hidden.pixelColor(x, y);
            red += c.red() > 100 && c.green() < 40 && c.blue() < 40 ? 1 : 0;
        }
    }
    EXPECT_EQ(red, 0);

    // Neither the panel is repainted nor the indicator laid out again by a step.
    const int before = panel.count;
    const int layoutsBefore = layouts.count;
    const QRect place = label->geometry();
    EXPECT_TRUE(blinks());
    EXPECT_TRUE(blinks());
    EXPECT_EQ(panel.count, before);
    EXPECT_EQ(layouts.count, layoutsBefore);
    EXPECT_EQ(label->geometry(), place);

    // Steady again: drawn over the panel itself.
    ASSERT_TRUE(feed->update("feed_no_alerts.xml"));
    publishState(vpcore::ALERTS_CURRENT);
    ASSERT_TRUE(apptest::waitFor([&] { return text() == "No weather alerts"; }));
    EXPECT_FALSE(widget->testAttribute(Qt::WA_OpaquePaintEvent));
    // And free to take the room its layout gives it.
    EXPECT_EQ(label->minimumWidth(), 160);
    EXPECT_EQ(label->maximumWidth(), QWIDGETSIZE_MAX);
    widget->removeEventFilter(&layouts);
    widget->parentWidget()->removeEventFilter(&panel);
}

// The pale yellow of the alert text (anti-aliased: bright, and more red than blue), as opposed
// to the blue panel and the white and grey of the rest.
int alertTextPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 180 && c.green() > 180 && c.red() - c.blue() > 25 ? 1 : 0;
        }
    }
    return count;
}

// On an X11 display a step is the X server showing the other of two pictures over the
// indicator: nothing is repainted, and the pictures are what the window draws there.
TEST_F(AlertWidgetTest, ABlinkStepIsTheOtherOfTwoPicturesShownByTheXServer) {
    if (QGuiApplication::platformName() != "xcb") {
        GTEST_SKIP() << "only an X11 display has the overlay";
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&**window));
    QWidget* top = &**window;
    ASSERT_TRUE(feed->update("feed_winter_storm.xml"));
    ASSERT_TRUE(blinks());
    const BlinkOverlay* overlay = widget->blinkOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(text(), "New weather alert");

    // Over the indicator, in the window's own pixels.
    const qreal ratio = top->devicePixelRatioF();
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    EXPECT_EQ(overlay->parent(), top->winId());
    EXPECT_EQ(overlay->area(), QRect(at * ratio, widget->size() * ratio));
    // The first picture is the window's own drawing of that place; the second the same
    // without the text (and only the text's pixels differ).
    const QImage shown = overlay->picture(false);
    const QImage hidden = overlay->picture(true);
    const QImage drawn =
        top->grab(QRect(at, widget->size())).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, drawn);
    EXPECT_GT(alertTextPixels(shown), 20);
    EXPECT_EQ(alertTextPixels(hidden), 0);
    ASSERT_EQ(hidden.size(), shown.size());
    EXPECT_EQ(hidden.pixel(0, 0), shown.pixel(0, 0));

    // The window painted the place for the check: the pictures are taken anew. From then on
    // a step repaints nothing and lays nothing out.
    ASSERT_TRUE(apptest::waitFor([&] { return widget->blinkOverlay() != nullptr; }, 3000));
    EventCounter paints(QEvent::Paint);
    EventCounter labelPaints(QEvent::Paint);
    EventCounter panelPaints(QEvent::Paint);
    EventCounter layouts(QEvent::LayoutRequest);
    widget->installEventFilter(&paints);
    widget->installEventFilter(&layouts);
    label->installEventFilter(&labelPaints);
    widget->parentWidget()->installEventFilter(&panelPaints);
    EXPECT_TRUE(blinks());
    EXPECT_TRUE(blinks());
    EXPECT_EQ(paints.count + labelPaints.count + panelPaints.count + layouts.count, 0);
    EXPECT_EQ(text(), "New weather alert");
    widget->removeEventFilter(&paints);
    widget->removeEventFilter(&layouts);
    label->removeEventFilter(&labelPaints);
    widget->parentWidget()->removeEventFilter(&panelPaints);

    // Another page: the X server's window goes too, or it would show over that page.
    (*window)->setCurrentPage(1);
    apptest::drainEvents();
    EXPECT_EQ(widget->blinkOverlay(), nullptr);
    EXPECT_FALSE(apptest::waitFor([&] { return widget->blinkOverlay() != nullptr; }, 1500));
    (*window)->setCurrentPage(0);
    EXPECT_TRUE(blinks());
    ASSERT_NE(widget->blinkOverlay(), nullptr);

    // Moved: the pictures follow it.
    widget->move(widget->pos() + QPoint(40, 12));
    const QPoint moved = widget->mapTo(top, QPoint(0, 0)) * ratio;
    EXPECT_TRUE(apptest::waitFor(
        [&] {
            const BlinkOverlay* now = widget->blinkOverlay();
            return now != nullptr && now->isShown() && now->area().topLeft() == moved;
        },
        3000));

    // Viewed: steady text drawn by the window again, and no picture over it.
    NotificationService::Instance().notify(vpcore::PROP_ALERT_VIEWED);
    ASSERT_TRUE(apptest::waitFor([&] { return text() == "Weather alert"; }));
    EXPECT_EQ(widget->blinkOverlay(), nullptr);
}

// With its pictures up, the indicator's steps are the blink thread's: the indicator gets no
// timer event, and its pictures change while the GUI thread runs no event loop at all. Once
// nothing blinks, the thread ends.
TEST_F(AlertWidgetTest, TheBlinkThreadTakesTheStepsWhileTheGuiThreadSleeps) {
    if (QGuiApplication::platformName() != "xcb") {
        GTEST_SKIP() << "only an X11 display has the overlay";
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&**window));
    ASSERT_TRUE(feed->update("feed_winter_storm.xml"));
    ASSERT_TRUE(apptest::waitFor(
        [&] { return widget->blinkOverlay() != nullptr && widget->blinkOverlay()->isBlinking(); },
        5000));
    EXPECT_TRUE(BlinkThread::instance().isRunning());
    EventCounter timers(QEvent::Timer);
    widget->installEventFilter(&timers);
    EXPECT_TRUE(blinks());
    EXPECT_TRUE(blinks());
    EXPECT_EQ(timers.count, 0);
    widget->removeEventFilter(&timers);

    const BlinkOverlay* overlay = widget->blinkOverlay();
    ASSERT_NE(overlay, nullptr);
    const bool before = overlay->showsSecond();
    EXPECT_TRUE(testsupport::waitUntil([&] { return overlay->showsSecond() != before; }, 3000));
    EXPECT_TRUE(testsupport::waitUntil([&] { return overlay->showsSecond() == before; }, 3000));

    NotificationService::Instance().notify(vpcore::PROP_ALERT_VIEWED);
    ASSERT_TRUE(apptest::waitFor([&] { return text() == "Weather alert"; }));
    EXPECT_EQ(widget->blinkOverlay(), nullptr);
    EXPECT_FALSE(BlinkThread::instance().isRunning());
}

TEST_F(AlertWidgetTest, ClickWhenTheModelHasNoAlertsAnyMoreResetsTheIndicator) {
    publishState(vpcore::ALERTS_CURRENT);
    // The event arrives while the model holds nothing (its feed was never read).
    std::thread runner([] { NotificationService::Instance().notify(vpcore::PROP_ALERTS_CHANGED); });
    runner.join();
    ASSERT_TRUE(blinks());

    click();
    EXPECT_EQ(currentPage(), 0);
    EXPECT_EQ(text(), "No weather alerts");
    EXPECT_TRUE(staysFor("No weather alerts"));
}

// "No weather alerts" only after a round that found none; otherwise the indicator says that it
// does not know, and why, without blinking.
TEST_F(AlertWidgetTest, SaysNoAlertsOnlyWhenARoundFoundNone) {
    // Nothing published yet: not an all-clear.
    EXPECT_EQ(text(), "Alerts not checked");
    EXPECT_FALSE(widget->toolTip().isEmpty());

    struct Case {
        int state;
        std::string why;
        QString text;
        QString toolTip;
    };
    const Case cases[] = {
        {vpcore::ALERTS_UNAVAILABLE, "The alert feed could not be reached.", "Alerts unavailable",
         "The alert feed could not be reached."},
        {vpcore::ALERTS_UNKNOWN, "No location is set.", "Alerts not checked",
         "No location is set."},
        {vpcore::ALERTS_UNAVAILABLE, "", "Alerts unavailable",
         "The weather alerts could not be fetched."},
        {vpcore::ALERTS_CURRENT, "", "No weather alerts", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + c.why);
        publishState(c.state, c.why);
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(widget->toolTip(), c.toolTip);
        EXPECT_TRUE(staysFor(c.text));
        EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
        click();
        EXPECT_EQ(currentPage(), 0);
    }

    // Alerts held while the next round fails: still shown, said to be perhaps out of date.
    ASSERT_TRUE(feed->update("feed_winter_storm.xml"));
    EXPECT_TRUE(blinks());
    publishState(vpcore::ALERTS_UNAVAILABLE, "The alert feed could not be reached.");
    EXPECT_TRUE(blinks());
    EXPECT_TRUE(widget->toolTip().contains("out of date"));
    EXPECT_TRUE(widget->toolTip().contains("could not be reached"));

    // A new location: the old alerts go and the new place's are not known yet.
    ASSERT_TRUE(feed->update("feed_no_alerts.xml"));
    publishState(vpcore::ALERTS_UNKNOWN, "The alerts of the new location are being fetched.");
    ASSERT_TRUE(apptest::waitFor([&] { return text() == "Alerts not checked"; }));
    EXPECT_TRUE(staysFor("Alerts not checked"));
    EXPECT_EQ(widget->toolTip(), "The alerts of the new location are being fetched.");

    // Leaving the alert page after its alerts expired shows no alert.
    NotificationService::Instance().notify(vpcore::PROP_ALERT_VIEWED);
    apptest::drainEvents();
    EXPECT_EQ(text(), "Alerts not checked");
}

// Tab reaches the indicator, its focus shows, and Enter or Space opens the alert page.
TEST_F(AlertWidgetTest, KeyboardReachesTheIndicatorAndOpensTheAlertPage) {
    EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&**window));
    const QImage unfocused = widget->grab().toImage();
    ASSERT_TRUE(apptest::giveFocus(widget));
    EXPECT_NE(widget->grab().toImage(), unfocused);

    // Nothing to open yet.
    QTest::keyClick(widget, Qt::Key_Return);
    EXPECT_EQ(currentPage(), 0);

    ASSERT_TRUE(feed->update("feed_winter_storm.xml"));
    ASSERT_TRUE(apptest::waitFor([&] { return text() == "New weather alert"; }));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        (*window)->setCurrentPage(0);
        widget->setFocus(Qt::TabFocusReason);
        QTest::keyClick(widget, key);
        EXPECT_EQ(currentPage(), 1);
    }
    (*window)->setCurrentPage(0);
}

TEST_F(AlertWidgetTest, DestroyedIndicatorHearsNothingAndLeavesTheViewedEventRegistered) {
    delete widget;
    widget = nullptr;
    EXPECT_EQ(
        NotificationService::Instance().getRegisteredPropertyIds().count(vpcore::PROP_ALERT_VIEWED),
        1u);
    // Would reach freed memory if the indicator were still listening.
    ASSERT_TRUE(feed->update("feed_winter_storm.xml"));
    NotificationService::Instance().notify(vpcore::PROP_ALERT_VIEWED);
    apptest::drainEvents();
}

}  // namespace
