/*
 * Exercises AlertModelDetailsRetriever, which fetches the CAP document at an alert's address,
 * parses its event, description, instruction and headline into the alert's description, and
 * announces PROP_ALERT_DETAILS. The fixture registers that property id, records its events through
 * an EventRecorder, and collects the status messages posted through StatusService. Success cases
 * are served by a local HttpTestServer and run synchronously through performTask. Failure cases
 * check that old details are dropped, the event still fires, one error line is logged and one
 * status message is posted. Two scheduler tests queue the task on the real TaskScheduler and treat
 * the alert's use count falling to one as proof that the scheduler ran and deleted the task.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AlertTestSupport.h"
#include "ExceptionText.h"
#include "HttpTestServer.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "services/StatusService.h"
#include "services/TaskScheduler.h"
#include "weather/AlertModelDetailsRetriever.h"

using alerttest::EventRecorder;
using testsupport::HttpTestServer;
using testsupport::LogCapture;
using vpcore::Alert_t;
using vpcore::AlertDescription_t;
using vpcore::AlertModelDetailsRetriever;
using vpcore::NotificationService;
using vpcore::PROP_ALERT_DETAILS;
using vpcore::StatusMessage_t;
using vpcore::StatusService;

using testsupport::waitUntil;

namespace {

// Joins the fixture directory macro, the alerts subfolder and the file name, and returns the whole
// file as text to serve as a response body.
std::string fixtureText(const std::string& name) {
    return testsupport::readFile(std::string(OMBRIX_FIXTURE_DIR) + "/alerts/" + name);
}

// The alert details panel registers the details event; here the test does.
class AlertModelDetailsRetrieverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fetch tests are skipped under ThreadSanitizer. The scheduler test at the end of this
        // file runs without a fetch so that the runner thread is still checked there.
        SKIP_FETCH_TESTS_UNDER_TSAN();
        // The id is registered before the recorder that listens to it is built. TearDown undoes
        // both in reverse order.
        NotificationService::Instance().registerPropertyIds({PROP_ALERT_DETAILS});
        details = std::make_unique<EventRecorder>(std::set<short>{PROP_ALERT_DETAILS});
        // Routes every status message into statusMessages, so each test can assert which
        // user-visible messages were posted.
        StatusService::Instance().registerUpdateHandler(
            StatusService::UpdateHandler(this, &AlertModelDetailsRetrieverTest::onStatus));
    }
    void TearDown() override {
        // Installing an empty handler stops StatusService from calling back into this fixture once
        // it is destroyed.
        StatusService::Instance().registerUpdateHandler(StatusService::UpdateHandler());
        // The recorder is released before the notification service is reset, so it unsubscribes
        // while its id is still known. The reset then leaves the singleton empty for the next
        // test.
        details.reset();
        NotificationService::Instance().reset();
    }
    void onStatus(const StatusMessage_t& message) { statusMessages.push_back(message.message); }

    // The alert's id is the address the retriever fetches, so pointing it at the test server
    // decides which route answers. The published time only gives the record a complete key.
    std::shared_ptr<Alert_t> alertAt(const std::string& pathAndQuery) const {
        auto alert = std::make_shared<Alert_t>(server.url(pathAndQuery));
        alert->published = "2026-12-10T09:00:00-06:00";
        return alert;
    }

    // Each test adds its own routes. The server records every request, so the tests can inspect
    // headers and count the fetches made per path.
    HttpTestServer server;
    std::unique_ptr<EventRecorder> details;
    std::vector<std::string> statusMessages;
};

}  // namespace

// Each case serves one document and checks the four fields pulled out of it. The cases include CAP
// 1.1, CAP 1.2 with extra elements, a missing headline, an empty instruction, prefixed element
// names, a missing instruction, and a document with no info block, which yields empty strings
// rather than a failure.
TEST_F(AlertModelDetailsRetrieverTest, AttachesEventDescriptionAndInstructionOfTheCapDocument) {
    const std::string prefixed =
        "<?xml version='1.0'?>\n"
        "<cap:alert xmlns:cap='urn:oasis:names:tc:emergency:cap:1.2'>\n"
        "<cap:info><cap:event>Dense Fog Advisory</cap:event>\n"
        "<cap:description>Visibility one quarter mile or less.</cap:description>\n"
        "<cap:instruction>Slow down.</cap:instruction></cap:info>\n"
        "</cap:alert>\n";
    // The expected texts show that leading and trailing blank lines and indentation are trimmed,
    // while inner line breaks and blank lines survive.
    struct Case {
        std::string name;
        std::string body;
        std::string event;
        std::string description;
        std::string instruction;
        std::string headline;
        std::string path;  // where the alert's entry links to
    } const cases[] = {
        {"CAP 1.1, re-indented and hard-wrapped", fixtureText("cap11_flood_warning.xml"),
         "Flood Warning",
         "...The Flood Warning continues for the following river in Texas...\n"
         "Colorado River At Austin affecting Travis County\n"
         "* until further notice.\n"
         "* At  8:00 PM Wednesday the stage was 9.5 feet.\n"
         "* Flood stage is 8.0 feet & rising.\n"
         "Fld     Observed                 Forecast 7 AM\n"
         "Location     Stg   Stg  Day Time    Thu    Fri\n"
         "Austin       8   9.5 Wed 08 PM    9.6    9.8\n"
         "&&",
         "Do not drive cars through flooded areas.\nTurn around, don't drown.",
         "Flood Warning issued December 10 at 9:00AM CST by NWS Austin/San Antonio",
         "/cap/wwacapget.php?x=TX126A1.FloodWarning"},
        {"CAP 1.2 of today's service: a polygon, references, an instruction led by blank lines",
         fixtureText("cap12_api_flood_warning.xml"), "Flood Warning",
         "...The Flood Warning continues for the following rivers in\n"
         "Texas...\n"
         "\n"
         "Colorado River At Austin affecting Travis County.\n"
         "\n"
         "* WHAT...Minor flooding is occurring and minor flooding is forecast.\n"
         "\n"
         "* WHERE...Colorado River at Austin.\n"
         "\n"
         "* ADDITIONAL DETAILS...\n"
         "- At 11:00 AM CST Thursday the stage was 21.8 feet.",
         "Turn around, don't drown when encountering flooded roads. Most flood\n"
         "deaths occur in vehicles.",
         "Flood Warning issued December 10 at 12:06PM CST until December 14 at 7:00PM CST by "
         "NWS Austin/San Antonio TX",
         "/alerts/urn:oid:2.49.0.1.840.0.a1.001.1"},
        {"CAP 1.2 heartbeat of today's service: no headline",
         fixtureText("cap12_api_heartbeat.xml"), "Test Message",
         "Monitoring message only. Please disregard.", "Monitoring message only. Please disregard.",
         "", "/alerts/urn:oid:2.49.0.1.840.0-KEEPALIVE-20417"},
        {"CAP 1.2 with an empty instruction and a second language",
         fixtureText("cap12_wind_chill.xml"), "Wind Chill Advisory",
         "* WHAT...Very cold wind chills expected. The cold wind chills\n"
         "will cause frostbite in as little as 10 minutes to exposed\n"
         "skin.\n"
         "\n"
         "* WHERE...Southern Seward Peninsula Coast.",
         "", "Wind Chill Advisory issued December 10 at 11:49AM AKST by NWS Fairbanks",
         "/alerts/urn:oid:2.49.0.1.840.0.ak1.001.1"},
        {"names with a namespace prefix", prefixed, "Dense Fog Advisory",
         "Visibility one quarter mile or less.", "Slow down.", "", "/alerts/prefixed"},
        {"no instruction element",
         "<alert xmlns='urn:oasis:names:tc:emergency:cap:1.2'><info><event>Heat Advisory</event>"
         "<description>Hot.</description></info></alert>",
         "Heat Advisory", "Hot.", "", "", "/alerts/no-instruction"},
        {"no info", fixtureText("cap_no_info.xml"), "", "", "", "", "/alerts/no-info"},
    };
    // Every case gets its own path, so the per-path request count below is not inflated by the
    // other cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& path = c.path;
        server.addRoute(path, HttpTestServer::ok(c.body));
        const auto alert = alertAt(path);
        AlertModelDetailsRetriever retriever(alert);
        LogCapture log;

        // performTask runs the fetch and parse on this thread and returns true only when the
        // document was retrieved and parsed.
        EXPECT_TRUE(retriever.performTask());

        ASSERT_NE(alert->description, nullptr);
        EXPECT_EQ(alert->description->event, c.event);
        EXPECT_EQ(alert->description->description, c.description);
        EXPECT_EQ(alert->description->instruction, c.instruction);
        EXPECT_EQ(alert->description->headline, c.headline);
        // take() returns the recorded events and clears them, so each case must raise exactly one
        // details event of its own.
        EXPECT_EQ(details->take(), std::vector<short>{PROP_ALERT_DETAILS});
        // The alert's address serves JSON as well; the document is asked for by its type.
        ASSERT_FALSE(server.requests().empty());
        // The request asks for the CAP XML type explicitly, because the same address can also
        // answer with JSON.
        EXPECT_EQ(server.requests().back().header("Accept"), "application/cap+xml");
        // The info line carries the full address, so the count also shows the retriever fetched
        // the alert's own id.
        EXPECT_EQ(log.count("INFO: Retrieving weather alert details from " + server.url(path)), 1)
            << log.text();
        // A single request per path shows the retriever neither retries nor fetches twice on
        // success.
        EXPECT_EQ(server.requestCount(path), 1);
    }
    // A successful retrieval posts no status message at all, across all seven cases.
    EXPECT_TRUE(statusMessages.empty());
}

// Covers an HTTP error, a truncated XML body and three addresses that are not web addresses. Each
// must fail, clear the earlier details, still announce the details event and post one status
// message.
TEST_F(AlertModelDetailsRetrieverTest, FailureLeavesNoDetailsAndStillAnnouncesTheEnd) {
    server.addRoute("/cap/missing", HttpTestServer::status(404, "not found"));
    // The body opens elements it never closes, so the failure comes from parsing, not from
    // retrieval.
    server.addRoute("/cap/garbled", HttpTestServer::ok("<alert><info>", "text/xml"));
    struct Case {
        std::string address;
        std::string errorLine;
    } const cases[] = {
        {server.url("/cap/missing"), "ERROR: Error retrieving document: "},
        {server.url("/cap/garbled"), "ERROR: Error parsing document: "},
        // Addresses from the feed that are no web addresses are never opened.
        {"file:///etc/hostname",
         "ERROR: Error retrieving document: not a web address: "
         "\"file:///etc/hostname\""},
        {"qrc:/images/plate.png", "ERROR: Error retrieving document: not a web address: "},
        {"", "ERROR: Error retrieving document: not a web address: \"\""},
    };
    // statusMessages is cleared per case, so each case must post exactly one message of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        statusMessages.clear();
        const auto alert = std::make_shared<Alert_t>(c.address);
        // Stale details are planted first, so the check below shows that a failure removes them
        // rather than leaving them untouched.
        alert->description = std::make_unique<AlertDescription_t>("old", "old", "old");
        AlertModelDetailsRetriever retriever(alert);
        LogCapture log;

        // A false return is what the scheduler logs as a failed task, as the last test in this
        // file checks.
        EXPECT_FALSE(retriever.performTask());

        EXPECT_EQ(alert->description, nullptr) << "earlier details are dropped";
        EXPECT_EQ(details->take(), std::vector<short>{PROP_ALERT_DETAILS});
        EXPECT_EQ(log.count(c.errorLine), 1) << log.text();
        EXPECT_EQ(statusMessages, std::vector<std::string>{"Could not update current weather. "});
    }
    // Only the 404 and the garbled routes reach the server. The three non-web addresses are
    // rejected before any request is sent.
    EXPECT_EQ(server.requestCount(), 2);
}

// Checks the task's name, progress-bar flag and description, then runs it on the real scheduler.
TEST_F(AlertModelDetailsRetrieverTest, RunsOnceOnTheSchedulerWhichThenFreesIt) {
    server.addRoute("/cap/sched", HttpTestServer::ok(fixtureText("cap12_wind_chill.xml")));
    const auto alert = alertAt("/cap/sched");
    // The task is allocated with new because the scheduler takes ownership and deletes it after
    // its run. Deleting it here as well would free it twice.
    auto* retriever = new AlertModelDetailsRetriever(alert);
    EXPECT_EQ(retriever->getTaskName(), "Retrieve Alert Details");
    EXPECT_TRUE(retriever->contributesToProgressBar());
    EXPECT_EQ(retriever->getDescription(), "Retrieving weather alert details.");

    vpcore::TaskScheduler& scheduler = vpcore::TaskScheduler::instance();
    LogCapture log;
    scheduler.queueTask(retriever);
    scheduler.startScheduler();
    // The scheduler frees the task after its run, and with it the task's share of the alert.
    const bool freed = waitUntil([&] { return alert.use_count() == 1; });
    // The scheduler is shut down before any assertion, so a failed ASSERT cannot leave its threads
    // running into later tests.
    scheduler.shutdown();

    ASSERT_TRUE(freed) << log.text();
    // count is used instead of take, because the event may be recorded on the scheduler's thread
    // before the wait ends.
    EXPECT_EQ(details->count(PROP_ALERT_DETAILS), 1);
    ASSERT_NE(alert->description, nullptr);
    EXPECT_EQ(alert->description->event, "Wind Chill Advisory");
    EXPECT_EQ(log.count("task <Retrieve Alert Details> completed successfully"), 1) << log.text();
}

// A null alert is refused at construction with invalid_argument, so a task without an alert can
// never be queued.
TEST(AlertModelDetailsRetrieverConstructionTest, NeedsAnAlert) {
    EXPECT_EQ(testsupport::exceptionText<std::invalid_argument>(
                  [] { AlertModelDetailsRetriever retriever(nullptr); }),
              "AlertModelDetailsRetriever needs an alert");
}

// Runs the real scheduler threads without a fetch, so that it also runs under ThreadSanitizer:
// the runner clears the details and announces the end while the test thread waits.
TEST(AlertModelDetailsRetrieverSchedulerTest, FailedRunOnTheRunnerThreadAnnouncesItsEndOnce) {
    // This test has no fixture, so it registers the id itself. It resets the service only after
    // the inner scope, so the recorder unsubscribes first.
    NotificationService::Instance().registerPropertyIds({PROP_ALERT_DETAILS});
    {
        EventRecorder details(std::set<short>{PROP_ALERT_DETAILS});
        // A file address fails without any network access, which keeps this test runnable under
        // ThreadSanitizer.
        const auto alert = std::make_shared<Alert_t>("file:///etc/hostname");
        alert->description = std::make_unique<AlertDescription_t>("old", "old", "old");
        vpcore::TaskScheduler& scheduler = vpcore::TaskScheduler::instance();
        LogCapture log;
        scheduler.queueTask(new AlertModelDetailsRetriever(alert));
        scheduler.startScheduler();
        const bool freed = waitUntil([&] { return alert.use_count() == 1; });
        scheduler.shutdown();

        ASSERT_TRUE(freed) << log.text();
        // The details event fires exactly once on the runner thread even though the run failed.
        EXPECT_EQ(details.count(PROP_ALERT_DETAILS), 1);
        EXPECT_EQ(alert->description, nullptr);
        // The scheduler reports the false return of performTask with this log line.
        EXPECT_EQ(log.count("task <Retrieve Alert Details> completed and failed"), 1) << log.text();
    }
    NotificationService::Instance().reset();
}
