// The whole provider road against a loopback NWS that misbehaves: every hostile mode once, on
// the feed it is aimed at. A misbehaving host fails that one update with its error shown, the
// values shown stay the last good ones, and the next update works.
#include <gtest/gtest.h>

#include <QImage>
#include <QUrl>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "HostileAnswer.h"
#include "LogCapture.h"
#include "LoopbackNws.h"
#include "TempDir.h"
#include "display/LabelImageProvider.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "services/TaskScheduler.h"
#include "weather/AlertModel.h"
#include "weather/AlertModelDetailsRetriever.h"
#include "weather/AlertProviderImpl.h"
#include "weather/ForecastItem_t.h"
#include "weather/ForecastModel.h"
#include "weather/ForecastProviderImpl.h"
#include "weather/LocationService.h"

#include <sys/stat.h>

using namespace vpcore;
using e2e::AUSTIN;
using testsupport::HttpTestServer;

namespace {

// A failed observation update must publish none of these ids.
const std::set<short> kObservationIds = {0, 1,  2,  3,  4,  5,  6,  7,  8,
                                         9, 10, 11, 12, 13, 14, 15, 16, 18};

// Task names as they appear in the scheduler's log lines, which the tests match to learn when a
// task has ended.
const std::string kObservationTask = "Current Conditions Update";
const std::string kForecastTask = "Forecast Update";
const std::string kAlertTask = "Alert Update";

// Start of the scheduler's line for a finished task. updateOnce appends "successfully" to tell a
// success from a failure.
std::string completed(const std::string& task) {
    return "TaskScheduler - task <" + task + "> completed ";
}

// SetUp serves the Austin documents and gives the server a real local file and a FIFO path as
// redirect targets. It makes Austin the only and current location, then waits until an alert
// update and a successful observation update are logged, with the two Austin alerts in the model.
// Each test then aims bad answers at chosen targets and calls nws.serve(AUSTIN) to bring good ones
// back.
class HostileNwsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_FETCH_TESTS_UNDER_TSAN();
        nws.serve(AUSTIN);
        nws.server.setHostileTargets(dir.writeFile("local.xml", "<local>local text</local>"),
                                     dir.filePath("hostile.fifo"));
        // The FIFO is created only after its path is handed to the server. Reading a FIFO that has
        // no writer blocks, so following a redirect to it would hang the fetch.
        ASSERT_EQ(::mkfifo(dir.filePath("hostile.fifo").c_str(), 0600), 0);
        LocationService& service = LocationService::Instance();
        service.setLocations({AUSTIN.location(suffix())});
        std::string error;
        ASSERT_TRUE(service.setCurrentLocation(AUSTIN.location(suffix()).displayName, error))
            << error;
        ASSERT_TRUE(e2e::waitUntil([&] {
            return log.contains(completed(kAlertTask)) &&
                   log.contains(completed(kObservationTask) + "successfully");
        })) << log.text();
        ASSERT_EQ(alertCount(), 2u);
    }
    void TearDown() override { TaskScheduler::instance().shutdown(); }

    // The current test's name, passed to AUSTIN.location to build this test's location.
    static std::string suffix() {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // Copies the alert list held by the location service and returns only its size.
    static std::size_t alertCount() {
        AlertModel::AlertList alerts;
        LocationService::Instance().getAlertModel()->getAlertItems(alerts);
        return alerts.size();
    }

    // Runs every task once and waits until the one named has completed; false if it failed.
    bool updateOnce(const std::string& task, int timeoutMs = 60000) {
        // Clearing the log first keeps a completed line from an earlier run from being taken for
        // this one.
        log.clear();
        TaskScheduler::instance().forceRun();
        EXPECT_TRUE(e2e::waitUntil([&] { return log.contains(completed(task)); }, timeoutMs))
            << log.text();
        return log.contains(completed(task) + "successfully");
    }

    // Routes every listed target to the same answer. A later nws.serve(AUSTIN) in the tests brings
    // the good answers back.
    void aim(const std::vector<std::string>& targets, const HttpTestServer::Response& answer) {
        for (const std::string& target : targets) {
            nws.server.addRoute(target, answer);
        }
    }

    // Declared before the loopback NWS, whose end stops the scheduler: they outlive its threads.
    testsupport::LogCapture log;
    e2e::PropertyJournal journal;
    testsupport::TempDir dir;
    e2e::LoopbackNws nws;
};

struct Case {
    const char* mode;
    const char* error;  // the start of the ERROR line of the failed update
};

// For each mode, both stations answer badly. The update must fail within 25 s with its ERROR line,
// must show nothing of the local file and must publish no observation value. The alert task must
// still run with its two alerts, and serving Austin again must make the next update succeed.
TEST_F(HostileNwsTest, EveryMisbehaviourOfTheObservationHostFailsOneUpdate) {
    const std::vector<Case> cases = {
        {"bad-utf8", "ERROR: Error parsing document: "},
        {"entity-expansion", "ERROR: Error parsing document: "},
        {"deep-nesting", "ERROR: Error parsing document: elements nested deeper than 256"},
        {"nan-readings", "ERROR: Document unsupported.\ntemp_f is not a number: \"NaN\""},
        {"redirect-loop", "ERROR: Error retrieving document: Too many redirects: "},
        {"redirect-file", "ERROR: Error retrieving document: Redirect to file://"},
        {"redirect-fifo", "ERROR: Error retrieving document: Redirect to file://"},
        {"redirect-scheme", "ERROR: Error retrieving document: Redirect to ftp://"},
        {"reset", "ERROR: Error retrieving document: The reply ended after "},
        {"cut-chunks",
         "ERROR: Error retrieving document: The reply ended in the middle of its chunks after "},
        {"html", "ERROR: Document unsupported.\nThe service answered with a web page (text/html)"},
        {"wrong-type", "ERROR: Error parsing document: "},
        {"oversize",
         "ERROR: Error parsing document: the document has 17825792 bytes, more than "
         "the 16777216 accepted"},
        {"endless",
         "ERROR: Error parsing document: the document has more than the 16777216 "
         "bytes accepted"},
        {"trickle", "ERROR: Error retrieving document: Timed out."},
        {"stall", "ERROR: Error retrieving document: Timed out."},
        {"many-elements", "ERROR: Error parsing document: more than 160000 nodes line: "},
        {"many-comments", "ERROR: Error parsing document: more than 160000 nodes line: "},
        {"many-pis", "ERROR: Error parsing document: more than 160000 nodes line: "},
        {"endless-headers",
         "ERROR: Error retrieving document: The reply's headers pass the 65536 bytes accepted."},
    };
    // The station and its alternate both misbehave, so that no retry finds a good one.
    const std::vector<std::string> stations = {AUSTIN.observationTarget(),
                                               AUSTIN.alternateTarget()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        aim(stations, HttpTestServer::hostile(c.mode));
        journal.clear();
        const auto started = std::chrono::steady_clock::now();

        EXPECT_FALSE(updateOnce(kObservationTask));

        // Two stations, each within its time-out of 10 s.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
        EXPECT_TRUE(log.contains(c.error)) << log.text();
        EXPECT_FALSE(log.contains("local text"));
        for (short id : kObservationIds) {
            EXPECT_EQ(journal.count(id), 0) << "property " << id << ": " << journal.last(id);
        }
        // The alerts, after the observation, were fetched as usual.
        EXPECT_TRUE(e2e::waitUntil([&] { return log.contains(completed(kAlertTask)); }));
        EXPECT_EQ(alertCount(), 2u);

        nws.serve(AUSTIN);
        EXPECT_TRUE(updateOnce(kObservationTask)) << log.text();
    }
}

// 10 000 entries of full size make a tree of some 330 000 nodes, text included: more than a
// document may hold. The alerts shown stay until a feed can be read again.
TEST_F(HostileNwsTest, AHugeAlertFeedIsRefusedByTheNodeCap) {
    // Only the alert feed is aimed at; the observation keeps its good answer.
    aim({AUSTIN.alertTarget()}, HttpTestServer::hostile("huge-alerts"));
    EXPECT_FALSE(updateOnce(kAlertTask));
    EXPECT_TRUE(log.contains("ERROR: Error parsing document: more than 160000 nodes line: "))
        << log.text();
    // The refused feed leaves the two alerts shown. Once the feed is good again, the count is
    // still two.
    EXPECT_EQ(alertCount(), 2u);
    nws.serve(AUSTIN);
    EXPECT_TRUE(updateOnce(kAlertTask));
    EXPECT_EQ(alertCount(), 2u);
}

// Out-of-range readings become NaN for the float properties and -1 for humidity, while the
// location text still comes through. Each out-of-range element is warned about exactly once.
TEST_F(HostileNwsTest, AbsurdReadingsArePublishedAsNoReadingsWithOneWarningEach) {
    aim({AUSTIN.observationTarget(), AUSTIN.alternateTarget()},
        HttpTestServer::hostile("absurd-readings"));
    journal.clear();
    EXPECT_TRUE(updateOnce(kObservationTask)) << log.text();

    // Nothing absurd is shown, nothing is derived from it, and no conversion of it is left
    // to chance (the sanitizer build fails on one).
    for (short id : {PROP_TEMP_F, PROP_TEMP_C, PROP_FEELS_LIKE_F, PROP_FEELS_LIKE_C,
                     PROP_DEWPOINT_F, PROP_DEWPOINT_C, PROP_PRESSURE_IN, PROP_PRESSURE_MB,
                     PROP_WIND_MPH, PROP_WIND_KMH, PROP_VISIBILITY_MI, PROP_VISIBILITY_KM}) {
        EXPECT_EQ(journal.last(id), "nan") << "property " << id;
    }
    EXPECT_EQ(journal.last(PROP_RELATIVE_HUMIDITY), "-1");
    EXPECT_EQ(journal.last(PROP_LOCATION), "Absurd City, TX");
    for (const char* element :
         {"temp_f 1e30", "temp_c 1e10", "dewpoint_f -1e39", "dewpoint_c 1e30",
          "relative_humidity 1e30", "wind_mph 1e10", "pressure_in -1e39", "visibility_mi -5"}) {
        EXPECT_EQ(log.count(std::string("WARN: ") + element + " is outside the range "), 1)
            << element << "\n"
            << log.text();
    }

    // A good document afterwards brings a real temperature back.
    nws.serve(AUSTIN);
    journal.clear();
    EXPECT_TRUE(updateOnce(kObservationTask)) << log.text();
    EXPECT_NE(journal.last(PROP_TEMP_F), "nan");
}

// Within the node cap and the byte limit, the heaviest tree is built and the observation used.
TEST_F(HostileNwsTest, TheHeaviestDocumentWithinTheCapIsRead) {
    // Both stations answer with the heavy document, so the success can only come from reading it.
    aim({AUSTIN.observationTarget(), AUSTIN.alternateTarget()},
        HttpTestServer::hostile("heavy-pis"));
    journal.clear();
    EXPECT_TRUE(updateOnce(kObservationTask)) << log.text();
    EXPECT_EQ(journal.last(PROP_LOCATION), "Heavy City, TX");
}

// Forecast and alert feeds with too many nodes fail with the same refusal. So does the one-shot
// details task when the alert's own address answers that way, and the alert is then left without a
// description.
TEST_F(HostileNwsTest, ACrowdedDocumentIsRefusedOnEveryFeed) {
    const std::string refused = "ERROR: Error parsing document: more than 160000 nodes line: ";
    aim({AUSTIN.forecastTarget(), AUSTIN.alertTarget()}, HttpTestServer::hostile("many-elements"));
    EXPECT_FALSE(updateOnce("Forecast Update"));
    EXPECT_TRUE(log.contains(refused)) << log.text();
    EXPECT_FALSE(updateOnce(kAlertTask));
    EXPECT_TRUE(log.contains(refused)) << log.text();
    EXPECT_EQ(alertCount(), 2u) << "the alerts shown stay";

    // An alert's full text, from the address its entry links to.
    AlertModel::AlertList alerts;
    LocationService::Instance().getAlertModel()->getAlertItems(alerts);
    // The route is rebuilt from the alert's address as its percent-encoded path, plus "?" and its
    // query when it has one.
    const QUrl address(QString::fromStdString(alerts[1]->id));
    aim({address.path(QUrl::FullyEncoded).toStdString() +
         (address.hasQuery() ? "?" + address.query().toStdString() : std::string())},
        HttpTestServer::hostile("many-elements"));
    NotificationService& notifications = NotificationService::Instance();
    // PROP_ALERT_DETAILS is registered for the duration only if it was not registered already, and
    // is unregistered afterwards, so the service is left as it was found.
    const bool registered = notifications.getRegisteredPropertyIds().count(PROP_ALERT_DETAILS) > 0;
    if (!registered) {
        notifications.registerPropertyIds({PROP_ALERT_DETAILS});
    }
    log.clear();
    TaskScheduler::instance().queueTask(new AlertModelDetailsRetriever(alerts[1]));
    EXPECT_TRUE(e2e::waitUntil([&] { return log.contains(completed("Retrieve Alert Details")); }))
        << log.text();
    if (!registered) {
        notifications.unRegisterPropertyIds({PROP_ALERT_DETAILS});
    }
    EXPECT_TRUE(log.contains(refused)) << log.text();
    EXPECT_FALSE(alerts[1]->hasDescription());

    nws.serve(AUSTIN);
    EXPECT_TRUE(updateOnce("Forecast Update"));
}

// First, a feed of HUGE_FEED_ENTRIES entries sharing one id is read twice, the second time logged
// as no new alerts. Then a feed of 15000 entries is read, of which only kMaxFeedEntries, 10000,
// are kept, with one warning naming the first entry left out.
TEST_F(HostileNwsTest, AlertFeedsOfManyEntriesAreReadInBoundedTimeAndNumber) {
    // Thousands of entries of one id: matching a refresh against the list held took a minute
    // when every entry was compared with every other.
    aim({AUSTIN.alertTarget()}, HttpTestServer::hostile("alerts-one-id"));
    for (int refresh = 0; refresh < 2; ++refresh) {
        SCOPED_TRACE(refresh);
        EXPECT_TRUE(updateOnce(kAlertTask)) << log.text();
        EXPECT_EQ(alertCount(),
                  static_cast<std::size_t>(testsupport::HostileAnswer::HUGE_FEED_ENTRIES));
    }
    EXPECT_TRUE(log.contains("INFO: No new weather alerts.")) << "the refresh brought the same";

    aim({AUSTIN.alertTarget()}, HttpTestServer::hostile("too-many-alerts"));
    EXPECT_TRUE(updateOnce(kAlertTask)) << log.text();
    EXPECT_EQ(alertCount(), static_cast<std::size_t>(AlertProviderImpl::kMaxFeedEntries));
    EXPECT_TRUE(
        log.contains("WARN: The alert feed has 15000 entries, more than the 10000 read: "
                     "entries 10001 to 15000 are left out, the first of them "
                     "urn:alert:10000."))
        << log.text();

    nws.serve(AUSTIN);
    EXPECT_TRUE(updateOnce(kAlertTask));
    EXPECT_EQ(alertCount(), 2u);
}

// The forecast's items, owned by the caller.
std::vector<std::unique_ptr<ForecastItem_t>> forecastItems() {
    // getForecastItems fills in raw pointers that the caller must free; wrapping each in
    // unique_ptr frees them when the vector goes.
    std::vector<ForecastItem_t*> raw;
    LocationService::Instance().getForecastModel()->getForecastItems(raw);
    std::vector<std::unique_ptr<ForecastItem_t>> owned;
    for (ForecastItem_t* item : raw) {
        owned.emplace_back(item);
    }
    return owned;
}

TEST_F(HostileNwsTest, ImageLinksOfTheFeedsThatNameLocalFilesAreNeverOpened) {
    // A picture of its own: were a link followed, it would be the icon.
    nws.server.setHostileIconFile(dir.writeFile("local.png", testsupport::HostileAnswer::png(8)));
    aim({AUSTIN.observationTarget(), AUSTIN.alternateTarget()},
        HttpTestServer::hostile("file-icon"));
    aim({AUSTIN.forecastTarget()}, HttpTestServer::hostile("file-icon-forecast"));
    journal.clear();

    EXPECT_TRUE(updateOnce(kObservationTask)) << log.text();
    ASSERT_TRUE(e2e::waitUntil([&] { return log.contains(completed(kForecastTask)); }, 60000));

    EXPECT_EQ(journal.last(PROP_ICON_URL), "");
    EXPECT_EQ(log.count("WARN: The condition icon \"file://" + dir.filePath("local.png") +
                        "\" is not a web address; it is not fetched."),
              1)
        << log.text();
    EXPECT_EQ(log.count("WARN: The forecast icon \"file://" + dir.filePath("local.png") +
                        "\" is not a web address; it is not fetched."),
              1)
        << log.text();
    const auto items = forecastItems();
    ASSERT_EQ(items.size(), 14u);
    for (const auto& item : items) {
        ASSERT_TRUE(item->icon);
        EXPECT_TRUE(item->icon->isNull()) << item->periodName;
    }
}

// A forecast of many periods whose icon routes all stall. Only MAX_PERIODS periods are kept and p0
// is asked for once; after its timeout the other icons are skipped with one warning, and the task
// must finish within 30 s.
TEST_F(HostileNwsTest, AForecastWithAHangingIconHostHoldsTheRunnerAboutTwentySecondsAtMost) {
    aim({AUSTIN.forecastTarget()}, HttpTestServer::hostile("many-periods"));
    const std::string icons = testsupport::HostileAnswer::MANY_PERIODS_ICONS;
    for (std::size_t i = 0; i < ForecastProviderImpl::MAX_PERIODS; ++i) {
        nws.server.addRoute(icons + "p" + std::to_string(i) + ".png",
                            HttpTestServer::hostile("stall"));
    }
    log.clear();
    TaskScheduler::instance().forceRun();
    const std::string started = "TaskScheduler - executing task <" + kForecastTask + ">";
    ASSERT_TRUE(e2e::waitUntil([&] { return log.contains(started); }, 60000)) << log.text();
    const auto forecastStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(e2e::waitUntil([&] { return log.contains(completed(kForecastTask)); }, 120000))
        << log.text();
    const auto held = std::chrono::steady_clock::now() - forecastStart;

    // One icon fetch of at most 5 s, the host then not asked again; 2000 of 10 s each would be
    // 5.6 hours.
    EXPECT_LT(held, std::chrono::seconds(30));
    EXPECT_EQ(nws.server.requestCount(icons + "p0.png"), 1);
    EXPECT_EQ(nws.server.requestCount(icons + "p1.png"), 0);
    EXPECT_EQ(log.count("WARN: The forecast has 2000 periods; only the first 100 are kept."), 1)
        << log.text();
    EXPECT_EQ(log.count("WARN: 99 forecast icons were not fetched: their host timed out"), 1)
        << log.text();
    EXPECT_EQ(forecastItems().size(), ForecastProviderImpl::MAX_PERIODS);
    // The alerts and the observations run as usual after it.
    EXPECT_TRUE(e2e::waitUntil([&] {
        return log.contains(completed(kAlertTask)) && log.contains(completed(kObservationTask));
    })) << log.text();
}

// Each case routes one image path to a bad answer and asks getRemoteImageAutoPtr for it. The image
// must be null, and the log must hold the start of the ERROR line and the expected error text.
TEST(HostileImageHostTest, AnImageHostThatMisbehavesGivesNoImage) {
    SKIP_FETCH_TESTS_UNDER_TSAN();
    testsupport::LogCapture log;
    testsupport::TempDir dir;
    HttpTestServer server;
    server.setHostileTargets(dir.writeFile("icon.png", "local text"), dir.filePath("none"));
    // One byte more than MAX_IMAGE_BYTES, which the case's error text gives as 4194304.
    const std::string big(static_cast<std::size_t>(LabelImageProvider::MAX_IMAGE_BYTES) + 1, 'x');
    const std::string fetchFailed = "ERROR: Unable to retrieve image from URL ";
    const struct {
        std::string path;
        HttpTestServer::Response answer;
        std::string line;   // the start of the ERROR line
        std::string error;  // what it says
    } cases[] = {
        {"/big.png", HttpTestServer::ok(big, "image/png"), fetchFailed,
         "The reply has 4194305 bytes, more than the 4194304 accepted."},
        {"/endless.png", HttpTestServer::hostile("endless"), fetchFailed, "bytes accepted."},
        {"/moved.png", HttpTestServer::hostile("redirect-file"), fetchFailed, "refused"},
        {"/stall.png", HttpTestServer::hostile("stall"), fetchFailed, "Timed out."},
        {"/headers.png", HttpTestServer::hostile("endless-headers"), fetchFailed,
         "The reply's headers pass the 65536 bytes accepted."},
        // Refused by its declared size, before a pixel is decoded.
        {"/huge.png", HttpTestServer::hostile("huge-image"),
         "ERROR: Unable to read image from URL ",
         ": it has 5600x5600 pixels, more than the 512x512 accepted."},
        // The partly decoded picture is not handed over.
        {"/truncated.png", HttpTestServer::hostile("truncated-png"),
         "ERROR: Unable to read image retrieved from URL ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.addRoute(c.path, c.answer);
        log.clear();

        const auto image = LabelImageProvider::getRemoteImageAutoPtr(server.url(c.path));

        EXPECT_TRUE(image->isNull());
        // The decoder's line names its error, not the URL.
        const std::string decodeFailed = "ERROR: Unable to read image retrieved from URL ";
        // Fetch and size errors name the URL right after their prefix; the decode-failure line
        // does not, so only its prefix is matched.
        const std::string named = c.line == decodeFailed ? c.line : c.line + server.url(c.path);
        EXPECT_TRUE(log.contains(named)) << log.text();
        EXPECT_TRUE(log.contains(c.error)) << log.text();
    }
}

}  // namespace
