/*
 * Tests AlertModel, which keeps the current alert list and compares each newly assigned list with
 * the previous one by identity key, meaning the id plus the published instant. From that
 * comparison it raises PROP_ALERT_NEW, PROP_ALERTS_CHANGED or PROP_ALERTS_EXPIRED and logs what
 * changed. A cache of keys with last-seen times, read from an injected clock, decides whether an
 * alert is new. The cache is limited by kAlertCacheMaxEntries and kAlertCacheMaxAge. The fixture's
 * assign helper returns exactly the events one assignment causes. The later tests cover Alert_t
 * equality, copy and move, concurrent access to details, and wrapped display strings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AlertTestSupport.h"
#include "ExceptionText.h"
#include "LogCapture.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "weather/AlertModel.h"

using alerttest::EventRecorder;
using alerttest::makeAlert;
using alerttest::messages;
using testsupport::LogCapture;
using vpcore::Alert_t;
using vpcore::AlertDescription_t;
using vpcore::AlertModel;
using vpcore::NotificationService;
using vpcore::PROP_ALERT_NEW;
using vpcore::PROP_ALERTS_CHANGED;
using vpcore::PROP_ALERTS_EXPIRED;

namespace {

// Events hold property ids in the order the recorder received them, so the comparisons also pin
// the firing order.
typedef std::vector<short> Events;

// kStart is an arbitrary clock value in seconds. Tests move the model's clock by setting now
// relative to it.
const std::int64_t kStart = 1'800'000'000;
const std::int64_t kHour = 3600;

class AlertModelTest : public ::testing::Test {
protected:
    // The recorder is released first, then the model, whose destruction unregisters its ids, and
    // only then is the service reset.
    void TearDown() override {
        recorder.reset();
        model.reset();
        NotificationService::Instance().reset();
    }
    // Assigns the list and returns the events it caused.
    Events assign(const AlertModel::AlertList& list) {
        // The first take discards anything recorded earlier, so the second returns only this
        // assignment's events.
        recorder->take();
        model->assignAlerts(list);
        return recorder->take();
    }

    std::atomic<std::int64_t> now{kStart};
    // The model reads time only through this lambda. That lets the cache-age tests step the clock
    // exactly instead of sleeping.
    std::unique_ptr<AlertModel> model = std::make_unique<AlertModel>([this] { return now.load(); });
    std::unique_ptr<EventRecorder> recorder = std::make_unique<EventRecorder>(
        std::set<short>{PROP_ALERTS_CHANGED, PROP_ALERT_NEW, PROP_ALERTS_EXPIRED});
};

}  // namespace

TEST_F(AlertModelTest, RegistersItsEventsForItsLifetime) {
    NotificationService& service = NotificationService::Instance();
    // Constructing the model registers its four property ids. A second model fails on the first
    // duplicate id, and destroying the model removes all of them.
    EXPECT_EQ(service.getRegisteredPropertyIds(), (std::set<short>{22, 23, 24, 30}));
    EXPECT_EQ(testsupport::exceptionText<std::invalid_argument>([] { AlertModel second; }),
              "Cannot have duplicate PropIds 22. PropIds are unique and global to the "
              "application.");
    EXPECT_EQ(model->getTaskName(), "Alert Update");
    EXPECT_FALSE(model->contributesToProgressBar());
    model.reset();
    EXPECT_TRUE(service.getRegisteredPropertyIds().empty());
}

// First run with two alerts, the same again, one republished, then none, then none again:
// the events and the exact log lines of each step.
TEST_F(AlertModelTest, EventsAndLogLinesOfAFeedOverTime) {
    // makeAlert takes an id, a published time and an optional summary. The toString check below
    // shows the remaining fields it fills in.
    const auto a = makeAlert("http://x/cap/a", "2026-12-10T09:00:00-06:00", "A FIRST");
    const auto b = makeAlert("http://x/cap/b", "2026-12-10T09:30:00-06:00", "B SECOND");
    {
        SCOPED_TRACE("first run with two alerts");
        LogCapture log;
        // On a first run the new-alert event comes before the changed event, and every alert is
        // logged under a one-based number.
        EXPECT_EQ(assign({a, b}), (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}));
        EXPECT_EQ(messages(log),
                  (std::vector<std::string>{"New weather alert!!!",
                                            "New or changed alert(s) available:", "Alert 1",
                                            a->toString(), "Alert 2", b->toString()}));
        // Pins the record layout, so the log comparisons in this test compare exact text.
        EXPECT_EQ(a->toString(),
                  "ID: http://x/cap/a\nTITLE: Title of http://x/cap/a\n"
                  "UPDATED: 2026-12-10T09:00:00-06:00\nPUBLISHED: 2026-12-10T09:00:00-06:00\n"
                  "EFFECTIVE: 2026-12-10T09:00:00-06:00\nEXPIRES: 2026-12-11T06:00:00-06:00\n"
                  "SUMMARY: A FIRST\n");
    }
    {
        SCOPED_TRACE("the same two alerts again, as new records");
        LogCapture log;
        // These are fresh copies with equal keys. Matching goes by key, not by pointer, so nothing
        // is reported.
        const auto sameA = std::make_shared<Alert_t>(*a);
        const auto sameB = std::make_shared<Alert_t>(*b);
        EXPECT_EQ(assign({sameA, sameB}), Events{});
        EXPECT_EQ(messages(log), std::vector<std::string>{"No new weather alerts."});
    }
    {
        SCOPED_TRACE("one republished");
        LogCapture log;
        const auto republished = std::make_shared<Alert_t>(*b);
        // A later published time makes a different key, so the list counts as changed. With the
        // same id and summary, it raises no new-alert event.
        republished->published = "2026-12-10T10:15:00-06:00";
        EXPECT_EQ(assign({a, republished}), Events{PROP_ALERTS_CHANGED});
        EXPECT_EQ(messages(log),
                  (std::vector<std::string>{"New or changed alert(s) available:", "Alert 1",
                                            a->toString(), "Alert 2", republished->toString()}));
    }
    {
        SCOPED_TRACE("none");
        LogCapture log;
        // Only the move from a non-empty list to an empty one counts as an expiry. The next empty
        // run reports nothing.
        EXPECT_EQ(assign({}), Events{PROP_ALERTS_EXPIRED});
        EXPECT_EQ(messages(log), std::vector<std::string>{"Weather alert(s) have expired."});
    }
    {
        SCOPED_TRACE("none again");
        LogCapture log;
        EXPECT_EQ(assign({}), Events{});
        EXPECT_EQ(messages(log), std::vector<std::string>{"No new weather alerts."});
    }
}

TEST_F(AlertModelTest, ListsCompareAsSetsOfIdAndPublishedTime) {
    const auto a = makeAlert("a", "2026-12-10T09:00:00-06:00");
    const auto b = makeAlert("b", "2026-12-10T09:00:00-06:00");
    const auto c = makeAlert("c", "2026-12-10T09:00:00-06:00");
    assign({a, b});

    // Reordering the same keys reports nothing, because the model compares the lists as
    // collections of keys.
    EXPECT_EQ(assign({b, a}), Events{}) << "order does not matter";
    const auto retitled = std::make_shared<Alert_t>(*a);
    retitled->title = "Another title";
    // The title is not part of the key, so a retitled record still matches.
    EXPECT_EQ(assign({retitled, b}), Events{}) << "only id and published time count";
    EXPECT_EQ(assign({retitled, c}), (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}))
        << "one gone and one new is a change, not an expiry";
    EXPECT_EQ(assign({retitled}), Events{PROP_ALERTS_CHANGED}) << "fewer, but not none";
    // The same single key listed twice still counts as changed, so duplicates are not merged
    // before the comparison.
    EXPECT_EQ(assign({retitled, retitled}), Events{PROP_ALERTS_CHANGED}) << "sizes differ";
}

// Ten thousand alerts share one id, so only their published instants keep them apart. The second
// list writes every instant with +00:00 instead of Z.
TEST_F(AlertModelTest, ManyEntriesOfOneIdAreMatchedByTheirPublishedTimes) {
    // A feed of thousands of entries under one id: only the time stamps tell them apart, in
    // whatever spelling the next list writes them.
    const int count = 10000;
    // Turns a minute index into a timestamp. Minute 1500 gives day 02, hour 01 and minute 00,
    // because 1500/1440 is 1 and 1500/60 is 25, which is 1 modulo 24. Index 10000 still lands on
    // day 07.
    const auto stamp = [](int minute, const char* zone) {
        char text[40];
        std::snprintf(text, sizeof text, "2026-12-%02dT%02d:%02d:00%s", 1 + minute / 1440,
                      minute / 60 % 24, minute % 60, zone);
        return std::string(text);
    };
    AlertModel::AlertList first;
    AlertModel::AlertList again;
    for (int i = 0; i < count; ++i) {
        first.push_back(makeAlert("urn:one", stamp(i, "Z")));
        again.push_back(makeAlert("urn:one", stamp(i, "+00:00")));
    }
    // Only the last entry is marked viewed. The checks below show the flag moving to the record
    // with the same instant, not the same position.
    first[count - 1]->viewed = true;
    EXPECT_EQ(assign(first), (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}));

    EXPECT_EQ(assign(again), Events{}) << "the same instants, spelled otherwise";
    EXPECT_TRUE(again[count - 1]->viewed);
    EXPECT_FALSE(again[0]->viewed);

    // Drops the oldest entry and appends a later one with another summary. That gives a new alert
    // and a change, and the formerly last entry, now at count-2, keeps its flag.
    AlertModel::AlertList shifted(again.begin() + 1, again.end());
    shifted.push_back(makeAlert("urn:one", stamp(count, "Z"), "ANOTHER SUMMARY"));
    EXPECT_EQ(assign(shifted), (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}));
    EXPECT_TRUE(shifted[count - 2]->viewed);
}

TEST_F(AlertModelTest, TheCacheForgetsTheAlertsSeenLongestAgoPastItsBound) {
    const std::size_t bound = AlertModel::kAlertCacheMaxEntries;
    // Five rounds of distinct keys overflow the cache by one round. For a bound of 1000, the
    // rounds hold 250 keys, the fifth run brings 1250, and the 250 seen longest ago are dropped.
    const std::size_t round = bound / 4;
    // Ids that change every round, as a feed of ever new alerts writes them.
    const auto roundOf = [round](int number) {
        AlertModel::AlertList list;
        for (std::size_t i = 0; i < round; ++i) {
            list.push_back(makeAlert("urn:" + std::to_string(number) + ":" + std::to_string(i),
                                     "2026-12-10T09:00:00-06:00"));
        }
        return list;
    };
    LogCapture log;
    for (int number = 0; number < 4; ++number) {
        // Each round is two minutes later, so the first round always has the oldest last-seen time
        // and is the one evicted.
        now = kStart + number * 120;
        assign(roundOf(number));
        EXPECT_EQ(model->alertCacheSize(), (number + 1) * round);
    }
    // No warning is logged while the cache stays within its bound.
    EXPECT_FALSE(log.contains("WARN:"));

    now = kStart + 4 * 120;
    assign(roundOf(4));
    EXPECT_EQ(model->alertCacheSize(), bound);
    EXPECT_TRUE(log.contains("WARN: The alert cache holds at most " + std::to_string(bound) +
                             " alerts: the " + std::to_string(5 * round - bound) +
                             " seen longest ago are forgotten"))
        << log.text();
    // The rounds seen last are still known; the first is forgotten.
    EXPECT_EQ(assign(roundOf(3)), Events{PROP_ALERTS_CHANGED});
    EXPECT_EQ(assign(roundOf(0)), (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}));
    EXPECT_LE(model->alertCacheSize(), bound);
}

// a is last listed at +10h, and the run at +58h is exactly 48 hours later, so a is still known. It
// is listed again at +58h and next at +106h plus one second, just over 48 hours, so it is new.
TEST_F(AlertModelTest, AnAlertIsNewUntilSeenAndStaysKnownFor48HoursAfterItsLastList) {
    const auto a = makeAlert("a", "2026-12-10T09:00:00-06:00");
    EXPECT_EQ(assign({a}), (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}));
    now = kStart + 10 * kHour;
    EXPECT_EQ(assign({a}), Events{}) << "seen again: its time is renewed";
    now = kStart + 11 * kHour;
    EXPECT_EQ(assign({}), Events{PROP_ALERTS_EXPIRED});

    now = kStart + 10 * kHour + 48 * kHour;  // exactly 48 hours after it was last listed
    EXPECT_EQ(assign({a}), Events{PROP_ALERTS_CHANGED}) << "back within 48 hours: not new";
    EXPECT_EQ(assign({}), Events{PROP_ALERTS_EXPIRED});

    now = now + 48 * kHour + 1;
    EXPECT_EQ(assign({a}), (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}))
        << "back more than 48 hours later, with no run in between: new again";
    // This empty run comes 48 hours and a second after a was last listed, so it drops a from the
    // cache. One second later a is new again, although almost no time has passed since the
    // previous run.
    now = now + 48 * kHour + 1;
    EXPECT_EQ(assign({}), Events{PROP_ALERTS_EXPIRED});
    now = now + 1;
    EXPECT_EQ(assign({a}), (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}))
        << "forgotten by the run that found it gone";
}

// A new published time together with a new summary under the same id counts as a new alert, unlike
// the republishing earlier that kept its summary.
TEST_F(AlertModelTest, ANewSummaryMakesANewAlertUnderTheSameId) {
    assign({makeAlert("a", "2026-12-10T09:00:00-06:00", "FLOOD WATCH")});
    EXPECT_EQ(assign({makeAlert("a", "2026-12-10T11:00:00-06:00", "FLOOD WARNING")}),
              (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}));
}

// An entry is stale only when now minus last-seen exceeds the maximum age. Equal ages are kept,
// and a clock set back gives a negative age, which is never stale.
TEST(AlertCacheRuleTest, EntryIsStaleOnlyWhenOlderThanTheMaximumAge) {
    struct Case {
        std::int64_t lastSeen;
        std::int64_t now;
        bool stale;
    } const cases[] = {
        {kStart, kStart, false},
        {kStart, kStart + AlertModel::kAlertCacheMaxAge, false},
        {kStart, kStart + AlertModel::kAlertCacheMaxAge + 1, true},
        {kStart, kStart - 5 * kHour, false},  // the clock was set back
    };
    EXPECT_EQ(AlertModel::kAlertCacheMaxAge, 48 * kHour);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.now - c.lastSeen));
        EXPECT_EQ(AlertModel::isCacheEntryStale(c.lastSeen, c.now, AlertModel::kAlertCacheMaxAge),
                  c.stale);
    }
}

// A fresh record with a matching key inherits the viewed flag and a copy of the details from the
// record it replaces. A republished record with a new key inherits neither.
TEST_F(AlertModelTest, AFreshRecordOfTheSameAlertKeepsItsViewedFlagAndDetails) {
    const auto a = makeAlert("a", "2026-12-10T09:00:00-06:00");
    const auto b = makeAlert("b", "2026-12-10T09:00:00-06:00");
    assign({a, b});
    a->viewed = true;
    a->description = std::make_unique<AlertDescription_t>("Rain.", "Stay in.", "Flood Warning");

    // This record carries only the id and published time, so anything it ends up with besides
    // those came from the model.
    const auto freshA = std::make_shared<Alert_t>(a->id);
    freshA->published = a->published;
    const auto freshB = std::make_shared<Alert_t>(*b);
    const auto republishedA = std::make_shared<Alert_t>(a->id);
    republishedA->published = "2026-12-10T12:00:00-06:00";
    assign({freshA, freshB});

    AlertModel::AlertList held;
    model->getAlertItems(held);
    // The model holds the records it was given last, so panels see the new objects carrying the
    // inherited state.
    ASSERT_EQ(held, (AlertModel::AlertList{freshA, freshB}));
    EXPECT_TRUE(freshA->viewed);
    ASSERT_NE(freshA->description, nullptr);
    EXPECT_EQ(freshA->description->event, "Flood Warning");
    EXPECT_NE(freshA->description.get(), a->description.get()) << "a copy, not a shared one";
    EXPECT_FALSE(freshB->viewed);
    EXPECT_EQ(freshB->description, nullptr);

    assign({republishedA, freshB});
    EXPECT_FALSE(republishedA->viewed) << "a republished alert is to be read anew";
    EXPECT_EQ(republishedA->description, nullptr);
}

// Null entries are skipped, so a list of only nulls counts as empty and raises an expiry.
TEST_F(AlertModelTest, EmptySlotsInAListAreDropped) {
    const auto a = makeAlert("a", "2026-12-10T09:00:00-06:00");
    EXPECT_EQ(assign({nullptr, a, nullptr}), (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}));
    AlertModel::AlertList held;
    model->getAlertItems(held);
    EXPECT_EQ(held, AlertModel::AlertList{a});
    EXPECT_EQ(assign({nullptr}), Events{PROP_ALERTS_EXPIRED});
}

namespace {

// Reads the model's list from inside the notification, as the alert panel may.
class ListReader : public vpcore::NoPropertyChangeListener {
public:
    // Subscribes for the whole life of the reader and unsubscribes in its destructor, before the
    // fixture's TearDown resets the service.
    explicit ListReader(AlertModel& model) : model(model) {
        NotificationService::Instance().addPropertyChangeListener<int>(this, {PROP_ALERTS_CHANGED});
    }
    ~ListReader() override {
        NotificationService::Instance().removePropertyChangeListener<int>(this,
                                                                          {PROP_ALERTS_CHANGED});
    }
    // Calls back into the model while its notification is being delivered. The test expects this
    // call to return the list just assigned.
    void handlePropertyChange(short, const int* const, const int* const) override {
        model.getAlertItems(seen);
    }
    AlertModel& model;
    AlertModel::AlertList seen;
};

}  // namespace

TEST_F(AlertModelTest, AListenerReadsTheNewListOnTheNotifyingThread) {
    ListReader reader(*model);
    const auto a = makeAlert("a", "2026-12-10T09:00:00-06:00");
    assign({a});
    EXPECT_EQ(reader.seen, AlertModel::AlertList{a});
}

// A reader thread polls the list while the test thread alternates between the two-alert list and
// an empty one. Any non-empty read that differs from both entries counts as torn.
TEST_F(AlertModelTest, AnotherThreadAlwaysReadsAWholeList) {
    const AlertModel::AlertList two = {makeAlert("a", "2026-12-10T09:00:00-06:00"),
                                       makeAlert("b", "2026-12-10T09:00:00-06:00")};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread gui([&] {
        AlertModel::AlertList out;
        while (!done) {
            model->getAlertItems(out);
            if (!out.empty() && out != two) {
                ++torn;
            }
            ++reads;
        }
    });
    {
        // Captures the log lines of these runs so they stay out of the test output.
        LogCapture quiet;
        // Runs at least 200 assignments, and keeps going until the reader has finished at least
        // one read, so the check is never vacuous.
        for (int i = 0; i < 200 || reads == 0; ++i) {
            model->assignAlerts(i % 2 == 0 ? two : AlertModel::AlertList{});
        }
    }
    done = true;
    gui.join();
    EXPECT_EQ(torn, 0);
}

// Published times are compared as instants. 10:24 at -04:00 equals 14:24 at zero offset, -00:00,
// +00:00 and Z are the same, and an empty time never matches a real one.
TEST(AlertTest, EqualWhenIdAndPublishedTimeNameTheSameAlert) {
    struct Case {
        const char* id;
        const char* published;
        bool equal;
    } const cases[] = {
        {"a", "2010-08-31T14:24:00-00:00", true},
        {"a", "2010-08-31T14:24:00+00:00", true},  // the same instant, spelled differently
        {"a", "2010-08-31T14:24:00Z", true},
        {"a", "2010-08-31T10:24:00-04:00", true},
        {"a", "2010-08-31T14:25:00-00:00", false},
        {"b", "2010-08-31T14:24:00-00:00", false},
        {"a", "", false},
    };
    Alert_t reference("a");
    reference.published = "2010-08-31T14:24:00-00:00";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.published);
        Alert_t other(c.id);
        other.published = c.published;
        EXPECT_EQ(reference == other, c.equal);
        EXPECT_EQ(reference != other, !c.equal);
        // The model matches lists by the key: it must judge exactly as the comparison does.
        EXPECT_EQ(reference.identityKey() == other.identityKey(), c.equal);
    }
    // Texts that do not parse as times are compared as text, so equal texts match and different
    // texts differ.
    Alert_t unparsable("a");
    unparsable.published = "yesterday";
    Alert_t same("a");
    same.published = "yesterday";
    EXPECT_TRUE(unparsable == same) << "texts that are not times compare as texts";
    EXPECT_EQ(unparsable.identityKey(), same.identityKey());
    Alert_t other("a");
    other.published = "today";
    EXPECT_NE(unparsable.identityKey(), other.identityKey());

    const auto shared = std::make_shared<Alert_t>(reference);
    // isEqual compares the records behind the pointers. A null on either side, including two
    // nulls, is never equal.
    EXPECT_TRUE(vpcore::isEqual(shared, std::make_shared<Alert_t>(reference)));
    EXPECT_FALSE(vpcore::isEqual(shared, nullptr));
    EXPECT_FALSE(vpcore::isEqual(nullptr, nullptr));
}

// Copy construction and copy assignment give the target its own copy of the details, along with
// the viewed flag and summary. A move hands the details over and leaves the source empty.
TEST(AlertTest, CopyingDuplicatesTheDetailsAndMovingHandsThemOver) {
    Alert_t original("a");
    original.summary = "S";
    original.viewed = true;
    original.description = std::make_unique<AlertDescription_t>("d", "i", "e");

    Alert_t copy(original);
    ASSERT_NE(copy.description, nullptr);
    ASSERT_NE(original.description, nullptr);
    EXPECT_NE(copy.description.get(), original.description.get());
    EXPECT_EQ(copy.description->event, "e");
    EXPECT_TRUE(copy.viewed);
    EXPECT_EQ(copy.summary, "S");

    Alert_t moved(std::move(copy));
    ASSERT_NE(moved.description, nullptr);
    EXPECT_EQ(copy.description, nullptr);  // NOLINT(bugprone-use-after-move): checked on purpose

    Alert_t assigned("b");
    assigned = original;
    EXPECT_EQ(assigned.id, "a");
    ASSERT_NE(assigned.description, nullptr);
    EXPECT_EQ(assigned.description->description, "d");
    // A newly constructed alert starts unviewed.
    EXPECT_FALSE(Alert_t("fresh").viewed);
}

// The details retriever attaches the details on the runner thread while the alert page reads
// and copies the same shared record on the GUI thread (a ThreadSanitizer run tells a race).
TEST(AlertTest, DetailsHandedOverWhileAnotherThreadReadsThem) {
    const auto alert = std::make_shared<Alert_t>("http://x/cap/a");
    alert->title = "Flood Warning";
    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    // The writer alternates between setting and clearing details 2000 times, then sets final
    // details, while this thread copies the record and reads its details and display string.
    std::thread runner([&] {
        // On a loaded machine the writer could otherwise be through before the reader starts.
        while (!reading) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 2000; ++i) {
            alert->setDescription(i % 2 == 0 ? std::make_unique<AlertDescription_t>(
                                                   "Rain " + std::to_string(i), "Stay in.", "e")
                                             : nullptr);
        }
        alert->setDescription(std::make_unique<AlertDescription_t>("Rain.", "Stay in.", "e"));
        done = true;
    });
    int seen = 0;
    reading = true;
    do {
        // Copying the shared record while the writer changes its details is the access
        // ThreadSanitizer would flag if it were unsynchronised.
        const Alert_t copy(*alert);
        if (const auto details = alert->getDescription()) {
            seen += details->description.empty() ? 0 : 1;
        }
        seen += alert->toDisplayString(70, true, true).empty() ? 0 : 1;
        seen += copy.hasDescription() ? 1 : 0;
    } while (!done);
    runner.join();
    EXPECT_GT(seen, 0);
    ASSERT_TRUE(alert->hasDescription());
    EXPECT_EQ(alert->getDescription()->description, "Rain.");
    // getDescription returns its own copy of the details, not the object the alert holds.
    EXPECT_NE(alert->getDescription().get(), alert->description.get()) << "a copy";
}

// Width 70 wraps the title at a word boundary. The second flag adds the summary and the third adds
// the details, which are separated from the head by a blank line and are left out while none are
// attached.
TEST(AlertTest, DisplayStringsAreWrappedAndDetailsFollowOnRequest) {
    Alert_t alert("http://x/cap/a");
    alert.title = "Flood Warning issued December 10 at 9:00AM CST until December 11 at 6:00AM CST";
    alert.updated = "2026-12-10T09:00:00-06:00";
    alert.published = "2026-12-10T09:00:00-06:00";
    alert.effective = "2026-12-10T09:00:00-06:00";
    alert.expires = "2026-12-11T06:00:00-06:00";
    alert.summary = "...THE FLOOD WARNING CONTINUES FOR THE CACHE RIVER NEAR PATTERSON...";
    const std::string head =
        "Flood Warning issued December 10 at 9:00AM CST until December 11 at\n"
        "6:00AM CST\n"
        "UPDATED: 2026-12-10T09:00:00-06:00\n"
        "PUBLISHED: 2026-12-10T09:00:00-06:00\n"
        "EFFECTIVE: 2026-12-10T09:00:00-06:00\n"
        "EXPIRES: 2026-12-11T06:00:00-06:00\n";
    const std::string summary =
        "...THE FLOOD WARNING CONTINUES FOR THE CACHE RIVER NEAR PATTERSON...\n";

    EXPECT_EQ(alert.toDisplayString(70, true, false), head + summary);
    EXPECT_EQ(alert.toDisplayString(70, false, true), head) << "no details attached yet";

    alert.description = std::make_unique<AlertDescription_t>(
        "* At 8:00 PM Saturday the stage was 9.5 feet.\n* Flood stage is 8.0 feet.", "",
        "Flood Warning");
    const std::string details =
        "FLOOD WARNING\n"
        "* At 8:00 PM Saturday the stage was 9.5 feet.\n"
        "* Flood stage is 8.0 feet.\n";
    // The details display puts the event in capitals, then the description lines, and adds a line
    // for the instruction only when it is non-empty.
    EXPECT_EQ(alert.description->toDisplayString(70), details) << "an empty instruction adds "
                                                                  "no line";
    EXPECT_EQ(alert.toDisplayString(70, false, true), head + "\n" + details);
    EXPECT_EQ(alert.toDisplayString(70, false, false), head);
}

TEST(AlertTest, DescriptionDisplayWrapsLongLinesAndKeepsTheInstruction) {
    const AlertDescription_t description(
        "Very cold wind chills expected, as low as 45 below zero tonight.",
        "Use caution while traveling outside.", "Wind Chill Advisory");
    // At width 30, "Very cold wind chills" is 21 characters and adding " expected," would make 31,
    // so the line breaks there. The same rule ends the next line before "zero".
    EXPECT_EQ(description.toDisplayString(30),
              "WIND CHILL ADVISORY\n"
              "Very cold wind chills\n"
              "expected, as low as 45 below\n"
              "zero tonight.\n"
              "Use caution while traveling\n"
              "outside.\n");

    // Today's documents carry a headline; it follows the event.
    const AlertDescription_t headed("Minor flooding.", "Turn around.", "Flood Warning",
                                    "Flood Warning issued by NWS Austin/San Antonio TX");
    // The headline is wrapped at the same width, so it splits after "NWS" because the full
    // headline exceeds 30 characters.
    EXPECT_EQ(headed.toDisplayString(30),
              "FLOOD WARNING\n"
              "Flood Warning issued by NWS\n"
              "Austin/San Antonio TX\n"
              "Minor flooding.\n"
              "Turn around.\n");
}
