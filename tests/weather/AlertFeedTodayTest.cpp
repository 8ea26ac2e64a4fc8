// Today's alert service through the real provider road: the feed of the location's point asked
// for as ATOM from a real server on 127.0.0.1, only the actual alerts in force kept, each
// alert's CAP document asked for by its type, what the program knows of the alerts told after
// each round, and refusals answered by waiting longer.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDomDocument>
#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AlertTestSupport.h"
#include "FixtureTimes.h"
#include "HttpTestServer.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "services/FileService.h"
#include "services/IPropertyChangeListener.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "services/StatusService.h"
#include "services/TaskScheduler.h"
#include "weather/AlertModel.h"
#include "weather/AlertModelDetailsRetriever.h"
#include "weather/AlertProviderImpl.h"

using alerttest::EventRecorder;
using testsupport::HttpTestServer;
using testsupport::LogCapture;
using vpcore::AlertModel;
using vpcore::AlertModelDetailsRetriever;
using vpcore::AlertProviderImpl;
using vpcore::NotificationService;
using vpcore::PROP_ALERT_DETAILS;
using vpcore::PROP_ALERT_NEW;
using vpcore::PROP_ALERTS_CHANGED;
using vpcore::PROP_ALERTS_EXPIRED;
using vpcore::PROP_ALERTS_STATE;
using vpcore::StatusMessage_t;
using vpcore::StatusService;
using vpcore::TaskScheduler;

namespace {

// The property ids heard by the EventRecorder, in the order they were heard.
typedef std::vector<short> Events;
typedef AlertModel::StateReport State;

// Both paths are compared with the request target as sent, with the query already percent-encoded.
// The point's coordinates match those that austin(true) gives.
const std::string kPointPath = "/alerts/active?point=30.2711%2C-97.7437";
const std::string kZonePath = "/alerts/active?zone=TXC453";

std::string fixtureText(const std::string& name) {
    return testsupport::readFile(std::string(OMBRIX_FIXTURE_DIR) + "/alerts/" + name);
}

// A fixture of today's service, its links on host and its times counted from now.
std::string todaysFixture(const std::string& name, const std::string& host, std::time_t now) {
    // Every "@HOST@" (six characters) is replaced with the host. The search resumes at the start
    // of the inserted text.
    std::string text = fixtureText(name);
    for (std::size_t at = text.find("@HOST@"); at != std::string::npos;
         at = text.find("@HOST@", at)) {
        text.replace(at, 6, host);
    }
    return testsupport::withRelativeTimes(text, now);
}

// Writes down what the model says it knows of the alerts, from whatever thread.
class StateRecorder : public vpcore::IPropertyChangeListener<State> {
public:
    // Registers itself by pointer, which is why copying is deleted. The destructor removes it, so
    // it must not outlive the NotificationService registration.
    StateRecorder() {
        NotificationService::Instance().addPropertyChangeListener<State>(this, {PROP_ALERTS_STATE});
    }
    ~StateRecorder() override {
        NotificationService::Instance().removePropertyChangeListener<State>(this,
                                                                            {PROP_ALERTS_STATE});
    }
    StateRecorder(const StateRecorder&) = delete;
    StateRecorder& operator=(const StateRecorder&) = delete;

    // Copies the new state under the mutex because reports may arrive from any thread.
    void handlePropertyChange(short, const State* const, const State* const newValue) override {
        std::lock_guard<std::mutex> lock(mutex);
        heard.push_back(*newValue);
    }
    // Swapping the vector out returns everything heard so far and leaves the recorder empty for
    // the next round.
    std::vector<State> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<State> states;
        states.swap(heard);
        return states;
    }

private:
    std::mutex mutex;
    std::vector<State> heard;
};

// Without a position, the provider has only the zip code and the county code, so it reads the zone
// feed.
vpcore::Location_t austin(bool withPosition) {
    vpcore::Location_t location;
    location.zipCode = "78701";
    location.alertCode = "TXC453";
    location.displayName = "Austin, TX";
    if (withPosition) {
        location.position = std::make_shared<std::pair<float, float>>(30.2711f, -97.7437f);
    }
    return location;
}

class AlertFeedTodayTest : public ::testing::Test {
protected:
    // The environment and the data path are set before the model and its provider are made. The
    // recorders come after the model, so they hear only the rounds the tests run.
    void SetUp() override {
        SKIP_FETCH_TESTS_UNDER_TSAN();
        qputenv("OMBRIX_ALERTS_HOST", server.host().c_str());
        // The position lookup of a location without one goes to the test server too, and
        // its cache to a folder of the test's own.
        qputenv("OMBRIX_NWS_HOST", server.host().c_str());
        vpcore::FileService::Instance().setApplicationDataPath(dataFolder.path() + "/");
        StatusService::Instance().registerUpdateHandler(
            StatusService::UpdateHandler(this, &AlertFeedTodayTest::onStatus));
        model = std::make_unique<AlertModel>();
        useLocation(austin(true));
        events = std::make_unique<EventRecorder>(
            std::set<short>{PROP_ALERTS_CHANGED, PROP_ALERT_NEW, PROP_ALERTS_EXPIRED});
        states = std::make_unique<StateRecorder>();
    }
    // Tears down in the reverse order of SetUp, then resets the NotificationService so that no
    // listener or registered id carries into the next test.
    void TearDown() override {
        StatusService::Instance().registerUpdateHandler(StatusService::UpdateHandler());
        qunsetenv("OMBRIX_ALERTS_HOST");
        qunsetenv("OMBRIX_NWS_HOST");
        states.reset();
        events.reset();
        model.reset();
        NotificationService::Instance().reset();
    }
    void onStatus(const StatusMessage_t& message) {
        std::lock_guard<std::mutex> lock(statusMutex);
        statusMessages.push_back(message.message);
    }
    std::vector<std::string> takeStatusMessages() {
        std::lock_guard<std::mutex> lock(statusMutex);
        std::vector<std::string> taken;
        taken.swap(statusMessages);
        return taken;
    }

    // The provider of the location; its clock runs shift seconds ahead of the system's.
    void useLocation(const vpcore::Location_t& location) {
        model->setProvider(std::make_unique<AlertProviderImpl>(
            location, [this] { return static_cast<std::int64_t>(std::time(nullptr)) + shift; }));
    }
    // The fixture's times are counted from served, which is fixed when the fixture is built. A
    // later shift therefore carries the provider's clock past expiry times already served.
    void serve(const std::string& path, const std::string& fixture) {
        server.addRoute(path, HttpTestServer::ok(todaysFixture(fixture, server.host(), served),
                                                 "application/atom+xml"));
    }
    // One round of the model, as the scheduler runs it.
    bool run() {
        events->take();
        states->take();
        return model->performTask();
    }
    std::vector<std::string> heldTitles() const {
        AlertModel::AlertList list;
        model->getAlertItems(list);
        std::vector<std::string> titles;
        for (const auto& alert : list) {
            titles.push_back(alert->title);
        }
        return titles;
    }
    // Filters by the exact target, query included, so point and zone requests are counted apart.
    std::vector<HttpTestServer::Request> requestsFor(const std::string& target) const {
        std::vector<HttpTestServer::Request> found;
        for (const HttpTestServer::Request& request : server.requests()) {
            if (request.target == target) {
                found.push_back(request);
            }
        }
        return found;
    }

    HttpTestServer server;
    testsupport::TempDir dataFolder;
    const std::time_t served = std::time(nullptr);
    // Atomic because the provider's clock may be read from another thread while the test sets it.
    std::atomic<std::int64_t> shift{0};
    std::unique_ptr<AlertModel> model;
    std::unique_ptr<EventRecorder> events;
    std::unique_ptr<StateRecorder> states;
    std::mutex statusMutex;
    std::vector<std::string> statusMessages;
};

}  // namespace

TEST(AlertProviderImplParseTest, TodaysFeedKeepsTheActualAlertsInForce) {
    // A fixed now makes the times in the fixture and the expiry boundaries below exact.
    const std::time_t now = 1796904000;
    QDomDocument feed;
    ASSERT_TRUE(
        feed.setContent(QByteArray::fromStdString(todaysFixture("api_feed_mixed.xml", "h", now))));

    const AlertProviderImpl::FeedContent content = AlertProviderImpl::readFeed(feed, now);

    std::vector<std::string> events;
    for (const auto& alert : content.alerts) {
        // Keeps the event name, the part of the title before " issued".
        events.push_back(alert->title.substr(0, alert->title.find(" issued")));
    }
    // The warning without a status counts as actual; the test, the exercise and the fog
    // advisory whose time has run out are no alerts.
    EXPECT_EQ(events, (std::vector<std::string>{"Flood Warning", "Winter Storm Warning",
                                                "Special Weather Statement"}));
    EXPECT_EQ(content.notActual, (std::map<std::string, int>{{"Exercise", 1}, {"Test", 1}}));
    EXPECT_EQ(content.expired, 1);
    const vpcore::Alert_t& flood = *content.alerts[0];
    EXPECT_EQ(flood.id, "http://h/alerts/urn:oid:2.49.0.1.840.0.a1.001.1");
    EXPECT_EQ(flood.published, testsupport::isoTime(now - 2 * 3600));
    EXPECT_EQ(flood.expires, testsupport::isoTime(now + 24 * 3600));
    EXPECT_EQ(flood.summary,
              "* WHAT...Minor flooding is occurring and minor flooding is "
              "forecast. * WHERE...Colorado River at Austin.");

    // An alert is in force up to its expiry time, not a second beyond.
    EXPECT_EQ(AlertProviderImpl::readFeed(feed, now + 3600).alerts.size(), 3u);
    EXPECT_EQ(AlertProviderImpl::readFeed(feed, now + 3601).alerts.size(), 2u);
    EXPECT_EQ(AlertProviderImpl::readFeed(feed, now + 3601).expired, 2);

    // No active alert: a feed without entries, which is no error.
    QDomDocument none;
    ASSERT_TRUE(
        none.setContent(QByteArray::fromStdString(todaysFixture("api_feed_none.xml", "h", now))));
    const AlertProviderImpl::FeedContent empty = AlertProviderImpl::readFeed(none, now);
    EXPECT_TRUE(empty.alerts.empty());
    EXPECT_TRUE(empty.notActual.empty());
    EXPECT_EQ(empty.expired, 0);
}

// The feed of the point, a CAP document, an alert that runs out, then no alert at all.
TEST_F(AlertFeedTodayTest, ActualAlertsInForceAreAnnouncedAndTheirDetailsAskedForByType) {
    serve(kPointPath, "api_feed_mixed.xml");
    const std::string floodPath = "/alerts/urn:oid:2.49.0.1.840.0.a1.001.1";
    server.addRoute(floodPath, HttpTestServer::ok(fixtureText("cap12_api_flood_warning.xml"),
                                                  "application/cap+xml"));
    {
        SCOPED_TRACE("the feed of the point");
        LogCapture log;
        EXPECT_TRUE(run());
        // A first round with new alerts reports PROP_ALERT_NEW, then PROP_ALERTS_CHANGED.
        EXPECT_EQ(events->take(), (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}));
        EXPECT_EQ(heldTitles(), (std::vector<std::string>{
                                    "Flood Warning issued by NWS Austin/San Antonio TX",
                                    "Winter Storm Warning issued by NWS Austin/San Antonio TX",
                                    "Special Weather Statement issued by NWS Austin/San Antonio "
                                    "TX"}));
        const auto asked = requestsFor(kPointPath);
        ASSERT_EQ(asked.size(), 1u);
        // The point feed is requested as ATOM; the details below are requested as CAP.
        EXPECT_EQ(asked[0].header("Accept"), "application/atom+xml");
        EXPECT_EQ(log.count("INFO: Left out 2 feed entries that are not actual alerts (1 "
                            "Exercise, 1 Test)."),
                  1)
            << log.text();
        EXPECT_EQ(log.count("INFO: Left out 1 alerts whose expiry time has passed."), 1);
        EXPECT_FALSE(log.contains("TITLE: Test Message")) << log.text();
        EXPECT_FALSE(log.contains("TITLE: Dense Fog Advisory"));
        // One state report that the alerts are current, with an empty reason.
        EXPECT_EQ(states->take(), (std::vector<State>{{vpcore::ALERTS_CURRENT, ""}}));
        EXPECT_EQ(model->getAlertsState(), State(vpcore::ALERTS_CURRENT, ""));
    }
    {
        SCOPED_TRACE("the details of the flood warning");
        // PROP_ALERT_DETAILS is registered only while the retriever runs.
        NotificationService::Instance().registerPropertyIds({PROP_ALERT_DETAILS});
        AlertModel::AlertList alerts;
        model->getAlertItems(alerts);
        // alerts[0] is the flood warning, the first alert kept in feed order.
        AlertModelDetailsRetriever retriever(alerts[0]);
        EXPECT_TRUE(retriever.performTask());
        NotificationService::Instance().unRegisterPropertyIds({PROP_ALERT_DETAILS});
        const auto asked = requestsFor(floodPath);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].header("Accept"), "application/cap+xml");
        const auto details = alerts[0]->getDescription();
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(details->event, "Flood Warning");
        EXPECT_EQ(details->instruction.rfind("Turn around, don't drown", 0), 0u)
            << details->instruction;
        EXPECT_NE(details->headline.find("by NWS Austin/San Antonio TX"), std::string::npos);
    }
    {
        SCOPED_TRACE("two hours later the statement has run out");
        // Two hours on, the statement has expired; the held alerts drop to 2, and the count of
        // expired alerts left out is 2.
        shift = 2 * 3600;
        LogCapture log;
        EXPECT_TRUE(run());
        EXPECT_EQ(events->take(), Events{PROP_ALERTS_CHANGED});
        EXPECT_EQ(heldTitles().size(), 2u);
        EXPECT_EQ(log.count("INFO: Left out 2 alerts whose expiry time has passed."), 1)
            << log.text();
        AlertModel::AlertList alerts;
        model->getAlertItems(alerts);
        EXPECT_NE(alerts[0]->getDescription(), nullptr) << "the details fetched stay";
    }
    {
        SCOPED_TRACE("no alert any more");
        // With an empty feed, only PROP_ALERTS_EXPIRED is reported. No state report follows,
        // because the state stays current.
        serve(kPointPath, "api_feed_none.xml");
        EXPECT_TRUE(run());
        EXPECT_EQ(events->take(), Events{PROP_ALERTS_EXPIRED});
        EXPECT_TRUE(heldTitles().empty());
        EXPECT_EQ(states->take(), std::vector<State>{});  // still current, nothing to tell
        EXPECT_EQ(model->getAlertsState(), State(vpcore::ALERTS_CURRENT, ""));
    }
}

// A place chosen while its position could not be had is read by its county code, and by its
// point from the round that finds the position.
TEST_F(AlertFeedTodayTest, ALocationWithoutPositionIsReadByItsCodeUntilThePositionIsFound) {
    // Rebuilds the provider without a position, so the first round asks for the zone feed.
    useLocation(austin(false));
    serve(kZonePath, "api_feed_none.xml");
    serve(kPointPath, "api_feed_mixed.xml");
    EXPECT_TRUE(run());
    EXPECT_EQ(requestsFor(kZonePath).size(), 1u);
    EXPECT_TRUE(heldTitles().empty());

    // A cache line that pairs the zip code with the position lets the next round find the point.
    dataFolder.writeFile("CoordsCache.db", "78701,30.2711 -97.7437\n");
    LogCapture log;
    EXPECT_TRUE(run());
    EXPECT_EQ(requestsFor(kPointPath).size(), 1u);
    EXPECT_EQ(heldTitles().size(), 3u);
    EXPECT_TRUE(
        log.contains("INFO: Alerts are read for the position of zip code 78701 from now "
                     "on."))
        << log.text();
    // A third round asks for the point again and not the zone, so the position found is kept.
    EXPECT_TRUE(run());
    EXPECT_EQ(requestsFor(kPointPath).size(), 2u);
    EXPECT_EQ(requestsFor(kZonePath).size(), 1u);
}

// Every failed round keeps the alerts and says why; a refusal is said as one.
TEST_F(AlertFeedTodayTest, AFailedRoundKeepsTheAlertsAndTellsWhy) {
    // A successful first round gives three alerts that every failed case must keep.
    serve(kPointPath, "api_feed_mixed.xml");
    ASSERT_TRUE(run());
    const std::string notRead = "Could not update current weather. ";
    const struct {
        std::string name;
        HttpTestServer::Response answer;
        std::string reason;
        std::string status;
    } cases[] = {
        {"too many requests", HttpTestServer::status(429, "{\"status\": 429}"),
         "The weather service refused the request (HTTP 429).",
         "Could not update the weather alerts: the weather service refused the request (HTTP "
         "429). The alerts will be asked for again later."},
        {"no User-Agent accepted", HttpTestServer::status(403, "{\"status\": 403}"),
         "The weather service refused the request (HTTP 403).",
         "Could not update the weather alerts: the weather service refused the request (HTTP "
         "403). The alerts will be asked for again later."},
        {"a server error", HttpTestServer::status(500, "oops"),
         "The alert service answered with an error (HTTP 500).", notRead},
        {"JSON instead of ATOM", HttpTestServer::ok("{\"features\": []}", "application/geo+json"),
         "The alert feed could not be read.", notRead},
        {"a page that is no feed", HttpTestServer::ok("<html><body>Sign in</body></html>"),
         "The alert feed could not be read.",
         notRead + "Document unsupported.\nThe alert feed has no feed element."},
    };
    // Each case serves a failing answer, runs a round that fails, and expects no events, the three
    // alerts kept, the state unavailable with the case's reason, and exactly one status message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.addRoute(kPointPath, c.answer);
        takeStatusMessages();
        EXPECT_FALSE(run());
        EXPECT_EQ(events->take(), Events{});
        EXPECT_EQ(heldTitles().size(), 3u);
        EXPECT_EQ(model->getAlertsState(), State(vpcore::ALERTS_UNAVAILABLE, c.reason));
        EXPECT_EQ(takeStatusMessages(), std::vector<std::string>{c.status});
    }
    // A web page (a captive portal) is told as such, not as silence.
    server.addRoute(kPointPath,
                    HttpTestServer::ok("<html><body>Sign in</body></html>", "text/html"));
    EXPECT_FALSE(run());
    EXPECT_EQ(heldTitles().size(), 3u);
    EXPECT_EQ(model->getAlertsState(),
              State(vpcore::ALERTS_UNAVAILABLE,
                    "The alert service answered with a web page, not with alerts."));

    // A good round brings the state back to current.
    serve(kPointPath, "api_feed_mixed.xml");
    EXPECT_TRUE(run());
    EXPECT_EQ(states->take(), (std::vector<State>{{vpcore::ALERTS_CURRENT, ""}}));

    // resetState reports the given reason with ALERTS_UNKNOWN.
    model->resetState("The alerts for Austin, TX have not been read yet.");
    EXPECT_EQ(states->take(),
              (std::vector<State>{
                  {vpcore::ALERTS_UNKNOWN, "The alerts for Austin, TX have not been read yet."}}));
}

// Refused rounds make the next one wait 4, 8, then 10 minutes; a round that reads the feed
// brings the usual two minutes back, and the next refusal starts again at four.
TEST_F(AlertFeedTodayTest, RefusedRoundsPostponeTheNextOneUpToTenMinutes) {
    // The wait doubles from 240 seconds with each refusal in a row and is capped at 600, as the
    // values for 1, 2, 3 and 50 show.
    EXPECT_EQ(AlertModel::refusalWait(1), 240);
    EXPECT_EQ(AlertModel::refusalWait(2), 480);
    EXPECT_EQ(AlertModel::refusalWait(3), 600);
    EXPECT_EQ(AlertModel::refusalWait(50), 600);

    // Scheduled as the location service schedules it, the scheduler not started: each round
    // is run here, and the postponement is what the scheduler is told.
    TaskScheduler& scheduler = TaskScheduler::instance();
    // Scheduled every 120 seconds without starting the scheduler, so postponements reach the
    // scheduler while the test runs each round itself.
    scheduler.scheduleAtInterval(model.get(), 120, false);
    // Removes the model from the scheduler when the test ends, even when an assertion returns
    // early.
    struct Unschedule {
        AlertModel* model;
        ~Unschedule() { TaskScheduler::instance().removeTask(model); }
    } unschedule{model.get()};

    // Serves the given HTTP status on the point path, runs a round that must fail, and returns
    // that round's log text.
    const auto refusedRound = [this](int status) {
        server.addRoute(kPointPath, HttpTestServer::status(status, "{}"));
        LogCapture log;
        EXPECT_FALSE(run());
        return log.text();
    };
    const std::string waits =
        "INFO: The alert service refused the request: the next alert "
        "update waits ";
    // 403 counts as a refusal like 429; three refusals in a row reach the cap.
    std::string log = refusedRound(429);
    EXPECT_NE(log.find(waits + "240 seconds."), std::string::npos) << log;
    EXPECT_NE(log.find("TaskScheduler - task <Alert Update> postponed by 240 seconds"),
              std::string::npos)
        << log;
    EXPECT_NE(refusedRound(403).find(waits + "480 seconds."), std::string::npos);
    EXPECT_NE(refusedRound(429).find(waits + "600 seconds."), std::string::npos);
    EXPECT_NE(refusedRound(429).find(waits + "600 seconds."), std::string::npos);

    // Another failure is no refusal: the next round comes as usual.
    log = refusedRound(500);
    EXPECT_EQ(log.find("postponed"), std::string::npos) << log;

    // A round that reads the feed starts the refusal count again, so the next 429 waits 240
    // seconds.
    serve(kPointPath, "api_feed_mixed.xml");
    EXPECT_TRUE(run());
    log = refusedRound(429);
    EXPECT_NE(log.find(waits + "240 seconds."), std::string::npos) << log;
}
