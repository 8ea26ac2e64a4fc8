/*
 * Tests the application's small widgets by driving them as the program does, mostly through events
 * posted to the widget from any thread. Because a posted event runs only when the GUI thread's
 * event loop does, each test waits with apptest::waitFor or runs apptest::drainEvents before it
 * reads text, visibility, cursor, focus, signal counts or recorded message boxes. The status bar
 * tests follow how passing messages, a standing message and progress descriptions cover one
 * another. The location banner tests publish through the NotificationService singleton and feed
 * mouse events by hand to tell a drag from a click. Every test builds its own widgets and drops
 * them on leaving.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "widgets/LocationWidget.h"
#include "widgets/QPairListModel.h"
#include "widgets/VPDataEvent.h"
#include "widgets/VPLabel.h"
#include "widgets/VPLinkLabel.h"
#include "widgets/VPStatusBar.h"

namespace {

// The event is only handled once the GUI thread's event loop runs, so joining the worker is not
// enough: the text is polled until the handler has set it.
TEST(VPLabelTest, TextPostedFromAWorkerThreadIsSet) {
    VPLabel label(nullptr);
    std::thread worker(
        [&label] { QCoreApplication::postEvent(&label, new VPDataEventQString("72 F")); });
    worker.join();
    ASSERT_TRUE(apptest::waitFor([&] { return label.text() == "72 F"; }));
}

TEST(VPLinkLabelTest, OnlyALeftClickOnAnActiveLinkEmitsClicked) {
    struct Case {
        bool active;
        Qt::MouseButton button;
        int clicks;
    };
    // Each case pairs the link's active state and a mouse button with the number of clicked
    // signals expected; only an active link under the left button gives one.
    const Case cases[] = {{true, Qt::LeftButton, 1},
                          {false, Qt::LeftButton, 0},
                          {true, Qt::RightButton, 0},
                          {false, Qt::RightButton, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " button " << c.button);
        VPLinkLabel link(nullptr);
        // A fresh link is already active (the keyboard test below relies on it), so switching it
        // off first makes the active case a real change from inactive to active.
        link.setLinkStyle(false);
        link.setLinkStyle(c.active);
        QSignalSpy spy(&link, &VPLinkLabel::clicked);
        // A press alone, without a release, is what the counts right after it require to emit
        // clicked.
        QTest::mousePress(&link, c.button);
        ASSERT_EQ(spy.count(), c.clicks);
        if (c.clicks == 1) {
            // The signal's one argument is the link itself, read back out of the QVariant the spy
            // recorded.
            EXPECT_EQ(spy.at(0).at(0).value<VPLinkLabel*>(), &link);
        }
        EXPECT_EQ(link.isLinkActive(), c.active);
        EXPECT_EQ(link.cursor().shape(), c.active ? Qt::PointingHandCursor : Qt::ArrowCursor);
        EXPECT_TRUE(link.styleSheet().contains(c.active ? "color: blue" : "color: gray"));
        // An inactive link has its disabled attribute forced on; an active one has it cleared.
        EXPECT_EQ(link.testAttribute(Qt::WA_ForceDisabled), !c.active);
    }
}

// The link is a child of a shown parent so that isVisible can follow the event's visibility flag;
// without a shown parent it would read false either way.
TEST(VPLinkLabelTest, LinkEventSetsVisibilityAddressAndText) {
    QWidget parent;
    auto* link = new VPLinkLabel(&parent);
    parent.show();
    // The event's fields are, in order, visibility, address and text, as the checks below read
    // them back.
    QCoreApplication::postEvent(
        link, new VPLinkLabel::VPLinkLabelEvent({false, "http://127.0.0.1/a", "Station details"}));
    ASSERT_TRUE(apptest::waitFor([&] { return link->url() == "http://127.0.0.1/a"; }));
    EXPECT_FALSE(link->isVisible());
    EXPECT_EQ(link->text(), "Station details");

    QCoreApplication::postEvent(link,
                                new VPLinkLabel::VPLinkLabelEvent({true, "http://b/", "Other"}));
    ASSERT_TRUE(apptest::waitFor([&] { return link->isVisible(); }));
    EXPECT_EQ(link->url(), "http://b/");
    EXPECT_EQ(link->text(), "Other");
}

// An event whose text is empty updates the address but leaves the label's pixmap in place.
TEST(VPLinkLabelTest, LinkEventWithoutTextKeepsThePicture) {
    VPLinkLabel link(nullptr);
    QImage logo(8, 8, QImage::Format_RGB32);
    logo.fill(Qt::red);
    link.setPixmap(QPixmap::fromImage(logo));
    QCoreApplication::postEvent(&link, new VPLinkLabel::VPLinkLabelEvent({true, "http://c/", ""}));
    ASSERT_TRUE(apptest::waitFor([&] { return link.url() == "http://c/"; }));
    EXPECT_FALSE(link.pixmap().isNull());
}

// A status message with state 0 goes to the bar, not to a box, and clears itself; the 15-second
// wait leaves room above the five-second lifetime on a loaded machine.
TEST(VPStatusBarTest, PassingMessageVanishesAfterFiveSeconds) {
    VPStatusBar bar(nullptr);
    apptest::MessageBoxRecorder boxes;
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::postEvent(&bar, new VPDataEventStatusMessage({"Could not update.", 0}));
    // The message must first appear, so that its later disappearance is measured from a message
    // that really showed.
    ASSERT_TRUE(apptest::waitFor([&] { return bar.currentMessage() == "Could not update."; }));
    ASSERT_TRUE(apptest::waitFor([&] { return bar.currentMessage().isEmpty(); }, 15000));
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(timer.elapsed(), 4700);
    // State 0 opens no box, unlike state 1 in the popup test below.
    EXPECT_TRUE(boxes.boxes.empty());
}

// A standing message shows whenever nothing passing does: passing messages and task
// descriptions cover it for their time, and it is back after them until it is cleared.
TEST(VPStatusBarTest, AStandingMessageOutlastsPassingOnes) {
    // The bar is shown and exposed so that the standing label's isVisible tells whether it is
    // actually on screen; the label is looked up by its object name.
    VPStatusBar bar(nullptr);
    bar.resize(700, 22);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    auto* standing = bar.findChild<QLabel*>("standingMessage");
    ASSERT_NE(standing, nullptr);
    EXPECT_FALSE(standing->isVisible());
    // shown gives what a user reads: the passing message if there is one, else the standing
    // label's text if it is visible, else an empty string.
    const auto shown = [&] {
        return !bar.currentMessage().isEmpty()
                   ? bar.currentMessage()
                   : (standing->isVisible() ? standing->text() : QString());
    };

    const QString waiting =
        "The weather service did not answer for Austin, TX. Ombrix keeps trying.";
    bar.setStandingMessage(waiting);
    EXPECT_EQ(shown(), waiting);

    // A 200 ms passing message hides the standing label at once; the standing text comes back once
    // the timeout clears it.
    bar.showMessage("Could not update current weather. ", 200);
    EXPECT_EQ(shown(), "Could not update current weather. ");
    EXPECT_FALSE(standing->isVisible());
    ASSERT_TRUE(apptest::waitFor([&] { return shown() == waiting; }));

    // A progress report with state 1 puts its description in the bar; the report with empty text
    // and state 0 ends it.
    QCoreApplication::postEvent(&bar, new VPDataEventProgressInfo({"Updating forecast", 1}));
    ASSERT_TRUE(apptest::waitFor([&] { return shown() == "Updating forecast"; }));
    // Set anew while covered: it waits under the description.
    bar.setStandingMessage(waiting + " ");
    EXPECT_FALSE(standing->isVisible());
    QCoreApplication::postEvent(&bar, new VPDataEventProgressInfo({"", 0}));
    ASSERT_TRUE(apptest::waitFor([&] { return shown() == waiting + " "; }));

    // Clearing with an empty string hides the label at once; the passing message after it checks
    // that its timeout does not bring a cleared message back.
    bar.setStandingMessage(QString());
    EXPECT_EQ(shown(), "");
    bar.showMessage("passing", 100);
    ASSERT_TRUE(apptest::waitFor([&] { return bar.currentMessage().isEmpty(); }));
    // Runs whatever the timeout queued, so the check sees the state after all of it.
    apptest::drainEvents();
    EXPECT_FALSE(standing->isVisible()) << "a cleared standing message stays away";
}

// State 1 turns a status message into an information box titled with the application's name, and
// nothing is left in the bar.
TEST(VPStatusBarTest, PopupMessageOpensABoxTitledWithTheApplicationName) {
    VPStatusBar bar(nullptr);
    apptest::MessageBoxRecorder boxes;
    QCoreApplication::postEvent(&bar, new VPDataEventStatusMessage({"No network.", 1}));
    ASSERT_TRUE(apptest::waitFor([&] { return boxes.boxes.size() == 1; }));
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.boxes[0].title, "Ombrix");
    EXPECT_EQ(boxes.boxes[0].text, "No network.");
    EXPECT_TRUE(bar.currentMessage().isEmpty());
}

// The progress bar's width is capped at 200.
TEST(VPStatusBarTest, ProgressShowsABusyIndicatorUntilItStops) {
    VPStatusBar bar(nullptr);
    QProgressBar* progress = bar.progressBarWidget();
    EXPECT_EQ(progress->maximumWidth(), 200);

    QCoreApplication::postEvent(&bar, new VPDataEventProgressInfo({"Updating forecast", 1}));
    ASSERT_TRUE(apptest::waitFor([&] { return bar.currentMessage() == "Updating forecast"; }));
    EXPECT_EQ(progress->minimum(), 0);
    // Minimum and maximum both 0 make QProgressBar run its busy indicator with no known amount.
    EXPECT_EQ(progress->maximum(), 0);

    // An unknown state changes nothing.
    QCoreApplication::postEvent(&bar, new VPDataEventProgressInfo({"", 7}));
    // Nothing observable changes to wait on, so the posted event is run out before the checks.
    apptest::drainEvents();
    EXPECT_EQ(bar.currentMessage(), "Updating forecast");
    EXPECT_EQ(progress->maximum(), 0);

    QCoreApplication::postEvent(&bar, new VPDataEventProgressInfo({"", 0}));
    ASSERT_TRUE(apptest::waitFor([&] { return bar.currentMessage().isEmpty(); }));
    // A stopped bar has a range of -1 to -1 and a value one below its minimum, the state
    // QProgressBar::reset leaves.
    EXPECT_EQ(progress->maximum(), -1);
    EXPECT_EQ(progress->minimum(), -1);
    EXPECT_EQ(progress->value(), progress->minimum() - 1);
}

// A task that fails reports its message before its end of progress: the end of progress
// clears only the task's own description, never a message that came after it.
TEST(VPStatusBarTest, TheEndOfProgressLeavesAFailureMessageShown) {
    // One posted report: progress picks the event type, and state is passed on as it stands.
    struct Report {
        bool progress;  // a progress report, else a passing message
        const char* text;
        int state;
    };
    // Each case lists its reports in posting order and the bar text expected once all are handled.
    const struct {
        const char* name;
        std::vector<Report> reports;
        QString shown;
    } cases[] = {
        {"failure of a task without a busy indicator",
         {{false, "Could not update current weather. ", 0}, {true, "", 0}},
         "Could not update current weather. "},
        {"failure while the busy indicator runs",
         {{true, "Updating current conditions", 1},
          {false, "Could not update current weather. ", 0},
          {true, "", 0}},
         "Could not update current weather. "},
        {"a task that ends well", {{true, "Updating current conditions", 1}, {true, "", 0}}, ""},
        {"a new task's description replaces an old message",
         {{false, "Could not update current weather. ", 0},
          {true, "Updating forecast", 1},
          {true, "", 0}},
         ""},
    };
    // A new bar per case keeps messages and progress from one case out of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VPStatusBar bar(nullptr);
        for (const Report& report : c.reports) {
            if (report.progress) {
                QCoreApplication::postEvent(
                    &bar, new VPDataEventProgressInfo({report.text, report.state}));
            } else {
                QCoreApplication::postEvent(
                    &bar, new VPDataEventStatusMessage({report.text, report.state}));
            }
        }
        // All reports are posted before any is handled, so they run in order in one pass here.
        apptest::drainEvents();
        EXPECT_EQ(bar.currentMessage(), c.shown);
        // Every case ends with an end of progress, so the busy indicator is stopped in each.
        EXPECT_EQ(bar.progressBarWidget()->maximum(), -1);
    }
}

// setPairs replaces every row. Values may repeat: indexOfValue gives the first row holding one
// (row 1 of the two with b) and looks at values only, so the text B gives -1. data answers only
// DisplayRole and only for a valid index inside the rows.
TEST(QPairListModelTest, RowsTextsAndValues) {
    QPairListModel model(nullptr);
    EXPECT_EQ(model.rowCount(QModelIndex()), 0);
    model.setPairs({{"A", "a"}, {"B", "b"}, {"B again", "b"}});
    EXPECT_EQ(model.rowCount(QModelIndex()), 3);
    EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), "B");
    EXPECT_FALSE(model.data(model.index(1), Qt::EditRole).isValid());
    EXPECT_FALSE(model.data(model.index(3), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
    EXPECT_EQ(model.valueAt(1), "b");
    EXPECT_EQ(model.indexOfValue("b"), 1);
    EXPECT_EQ(model.indexOfValue("c"), -1);
    EXPECT_EQ(model.indexOfValue("B"), -1);

    model.setPairs({{"C", "c"}});
    EXPECT_EQ(model.rowCount(QModelIndex()), 1);
    EXPECT_EQ(model.indexOfValue("c"), 0);
}

// The invitation arrives through the event loop, hence the wait; it stays until a current location
// is published.
TEST(LocationWidgetTest, ShowsTheInvitationUntilALocationIsPublished) {
    apptest::registerCurrentLocationId();
    LocationWidget banner(nullptr);
    banner.setLabelMinimumSize(350, 22);
    auto* label = banner.labelWidget()->textLabel();
    ASSERT_TRUE(apptest::waitFor(
        [&] { return label->text() == "< CLICK HERE TO SET YOUR WEATHER LOCATION >"; }));
    EXPECT_EQ(banner.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(banner.labelWidget()->property("playsound").toString(), "drop");
    EXPECT_GE(banner.labelWidget()->minimumWidth(), 350);
    EXPECT_GE(banner.minimumSizeHint().width(), 350);

    const std::string before = "< CLICK HERE TO SET YOUR WEATHER LOCATION >";
    const std::string after = "Austin, TX";
    // notify takes pointers to the old and new value; the banner shows the new one.
    vpcore::NotificationService::Instance().notify<std::string>(vpcore::PROP_CURRENT_LOCATION,
                                                                &before, &after);
    ASSERT_TRUE(apptest::waitFor([&] { return label->text() == "Austin, TX"; }));

    // A click of any button is told, and the banner opens nothing itself: the main window
    // decides (options_tests drive that).
    QSignalSpy clicks(&banner, &LocationWidget::clicked);
    QTest::mouseClick(&banner, Qt::LeftButton);
    QTest::mouseClick(&banner, Qt::RightButton);
    EXPECT_EQ(clicks.count(), 2);
    // Neither click opened a modal dialog.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Builds a mouse event at a global point, mapped into the target's own coordinates, and delivers
// it with sendEvent so its effect is in place on return. The button is held during press and move
// and released on release; a move names no button of its own.
void sendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, const QPoint& global) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// A press and drag on the banner moves its window and is no click; a press and release in
// place, with a tremble below the drag distance, is one; so are Enter and Space with the focus.
TEST(LocationWidgetTest, ADragMovesTheWindowAClickIsTold) {
    apptest::registerCurrentLocationId();
    QWidget window;
    window.resize(500, 100);
    auto* banner = new LocationWidget(&window);
    banner->setLabelMinimumSize(350, 22);
    banner->move(50, 12);
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicks(banner, &LocationWidget::clicked);

    // Sent where the pointer is, to the banner's text: the events go up to the banner from
    // there, as the window delivers them.
    QWidget* text = banner->labelWidget()->textLabel();
    // The press starts at the centre of the text, in global coordinates.
    const QPoint start = text->mapToGlobal(text->rect().center());
    const QPoint before = window.pos();
    sendMouse(text, QEvent::MouseButtonPress, Qt::LeftButton, start);
    // Four moves of (10, 7) each take the pointer 40 by 28 from the press, and the window follows
    // by the same amount.
    for (int step = 1; step <= 4; ++step) {
        sendMouse(text, QEvent::MouseMove, Qt::LeftButton, start + QPoint(10, 7) * step);
    }
    EXPECT_EQ(window.pos(), before + QPoint(40, 28));
    // The pointer stays on the banner as the window goes with it.
    sendMouse(text, QEvent::MouseButtonRelease, Qt::LeftButton, start + QPoint(40, 28));
    EXPECT_EQ(clicks.count(), 0) << "a drag opened the options";

    // The text's centre is taken anew, since the window moved under it.
    const QPoint here = text->mapToGlobal(text->rect().center());
    sendMouse(text, QEvent::MouseButtonPress, Qt::LeftButton, here);
    // A 1 by 1 move stays below the drag distance, so the window stays put and the release counts
    // as a click.
    sendMouse(text, QEvent::MouseMove, Qt::LeftButton, here + QPoint(1, 1));
    sendMouse(text, QEvent::MouseButtonRelease, Qt::LeftButton, here + QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(window.pos(), before + QPoint(40, 28));

    // The banner takes focus from Tab, and Return then Space raise the click count from 1 to 3.
    EXPECT_TRUE(banner->focusPolicy() & Qt::TabFocus);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        QTest::keyClick(banner, key);
    }
    EXPECT_EQ(clicks.count(), 3);
}

// An active link is a tab stop that Enter or Space follows; an inactive one is neither.
TEST(VPLinkLabelTest, TheKeyboardFollowsAnActiveLinkOnly) {
    // A fresh link is active: it is a tab stop, and both Return and Space emit clicked.
    VPLinkLabel link(nullptr);
    QSignalSpy clicks(&link, &VPLinkLabel::clicked);
    EXPECT_TRUE(link.focusPolicy() & Qt::TabFocus);
    QTest::keyClick(&link, Qt::Key_Return);
    QTest::keyClick(&link, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 2);
    // Once inactive it leaves the tab chain and ignores Return, so the count stays at 2.
    link.setLinkStyle(false);
    EXPECT_FALSE(link.focusPolicy() & Qt::TabFocus);
    QTest::keyClick(&link, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 2);

    // A link that goes inactive under the keyboard hands the focus on.
    QWidget window;
    auto* first = new VPLinkLabel(&window);
    auto* second = new VPLinkLabel(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Focus only takes in the active window, so the window is made active before focus is set.
    QApplication::setActiveWindow(&window);
    first->setFocus();
    ASSERT_TRUE(apptest::waitFor([first] { return first->hasFocus(); }));
    // Deactivating the focused link moves focus on, here to the only other child.
    first->setLinkStyle(false);
    EXPECT_TRUE(second->hasFocus());
}

// The invitation is the banner's own text: the current location's other listeners never get it.
TEST(LocationWidgetTest, TheInvitationIsNotPublishedAsALocation) {
    apptest::registerCurrentLocationId();
    // Records every new value published for the current location while registered.
    struct Listener : vpcore::IPropertyChangeListener<std::string> {
        std::vector<std::string> seen;
        void handlePropertyChange(short, const std::string* const,
                                  const std::string* const newValue) override {
            seen.push_back(*newValue);
        }
    } listener;
    vpcore::NotificationService::Instance().addPropertyChangeListener<std::string>(
        &listener, {vpcore::PROP_CURRENT_LOCATION});
    {
        LocationWidget banner(nullptr);
        EXPECT_EQ(banner.labelWidget()->textLabel()->text(),
                  "< CLICK HERE TO SET YOUR WEATHER LOCATION >");
    }
    // The listener lives on the stack, so it is removed before the check, leaving no registration
    // behind once it goes.
    vpcore::NotificationService::Instance().removePropertyChangeListener<std::string>(
        &listener, {vpcore::PROP_CURRENT_LOCATION});
    EXPECT_TRUE(listener.seen.empty());
}

}  // namespace
