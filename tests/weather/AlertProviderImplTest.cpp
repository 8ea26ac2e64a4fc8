/*
 * Tests the alert provider in three ways: how it builds the feed address from a location and the
 * OMBRIX_ALERTS_HOST environment variable, how readFeed turns Atom/CAP documents into alert lists,
 * and how an AlertModel driven through a local HTTP test server reacts to successive feeds.
 * Helpers load fixtures and put a chosen host where a fixture reads "@HOST@", so alert ids name
 * the test server. The fixture class points the provider at that server, fixes the provider's
 * clock at kFeedDay, and captures status messages and three property events. Its run() clears old
 * events before each performTask, so every check sees only that run's events.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AlertTestSupport.h"
#include "HttpTestServer.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "services/Logger.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "services/StatusService.h"
#include "weather/AlertModel.h"
#include "weather/AlertProviderImpl.h"

using alerttest::EventRecorder;
using alerttest::messages;
using testsupport::HttpTestServer;
using testsupport::LogCapture;
using vpcore::AlertModel;
using vpcore::AlertProviderImpl;
using vpcore::NotificationService;
using vpcore::PROP_ALERT_NEW;
using vpcore::PROP_ALERTS_CHANGED;
using vpcore::PROP_ALERTS_EXPIRED;
using vpcore::StatusMessage_t;
using vpcore::StatusService;
using vpcore::VpUpdateException;

namespace {

// Compared as whole vectors, so the order and the repeats of the ids both count.
typedef std::vector<short> Events;

const std::string kFeedPath = "/alerts/active?zone=TXC453";
// The day of the fixture feeds (2026-12-10 12:00 UTC): their alerts are in force then.
const std::int64_t kFeedDay = 1796904000;

// readFeed gets the fixed kFeedDay rather than the wall clock, so every fixture alert is judged in
// force; only the alerts member of the result is kept.
AlertModel::AlertList alertsOf(const QDomDocument& feed) {
    return AlertProviderImpl::readFeed(feed, kFeedDay).alerts;
}

std::string fixtureText(const std::string& name) {
    // The directory comes from the OMBRIX_FIXTURE_DIR macro, and these fixtures sit in its alerts
    // subdirectory.
    return testsupport::readFile(std::string(OMBRIX_FIXTURE_DIR) + "/alerts/" + name);
}

// A fixture whose links name the given host where it reads "@HOST@".
std::string fixtureOn(const std::string& name, const std::string& host) {
    std::string text = fixtureText(name);
    // Every marker is replaced; 6 is the length of "@HOST@".
    for (std::size_t at = text.find("@HOST@"); at != std::string::npos;
         at = text.find("@HOST@", at)) {
        text.replace(at, 6, host);
    }
    return text;
}

QDomDocument parsed(const std::string& text) {
    QDomDocument document;
    // EXPECT rather than ASSERT: a malformed fixture fails the test, but the document is still
    // returned and handed to the parser.
    EXPECT_TRUE(document.setContent(QByteArray::fromStdString(text)));
    return document;
}

// Makes the inherited constructors and buildUrl public so the address test can call buildUrl
// directly.
class ExposedProvider : public AlertProviderImpl {
public:
    using AlertProviderImpl::AlertProviderImpl;
    using AlertProviderImpl::buildUrl;
};

// Sets OMBRIX_ALERTS_HOST for one case and always removes it on destruction, so no value leaks
// into later cases or tests. A null value unsets the variable, while an empty string sets it
// empty; the second case expects both to give the default host.
class HostVariable {
public:
    explicit HostVariable(const char* value) {
        if (value == nullptr) {
            qunsetenv("OMBRIX_ALERTS_HOST");
        } else {
            qputenv("OMBRIX_ALERTS_HOST", value);
        }
    }
    ~HostVariable() { qunsetenv("OMBRIX_ALERTS_HOST"); }
};

}  // namespace

// The feed of the point once the position is known, of the code before; every value encoded,
// the position to at most four decimals.
TEST(AlertProviderImplUrlTest, FeedAddressIsThePointOrTheCodeOfTheLocation) {
    // Builds the shared pair that Location_t::position holds.
    const auto at = [](float latitude, float longitude) {
        return std::make_shared<std::pair<float, float>>(latitude, longitude);
    };
    // The cases show the rules: 30.27114567 becomes 30.2711 and -97.74375 becomes -97.7438 (four
    // decimals), -0.00001 is written as 0, and 39.5, -105 keep no trailing zeros. A NaN or a
    // latitude of 91 falls back to the zone. A host without a scheme gets http, a host with one
    // keeps it, and the comma and the code are percent-encoded.
    struct Case {
        const char* host;
        const char* code;
        std::shared_ptr<std::pair<float, float>> position;
        const char* url;
    } const cases[] = {
        {nullptr, "TXC453", nullptr, "https://api.weather.gov/alerts/active?zone=TXC453"},
        {"", "ORZ006", nullptr, "https://api.weather.gov/alerts/active?zone=ORZ006"},
        {nullptr, "TXC453", at(30.2711f, -97.7437f),
         "https://api.weather.gov/alerts/active?point=30.2711%2C-97.7437"},
        {nullptr, "TXC453", at(30.27114567f, -97.74375f),
         "https://api.weather.gov/alerts/active?point=30.2711%2C-97.7438"},
        {nullptr, "COC031", at(39.5f, -105.0f),
         "https://api.weather.gov/alerts/active?point=39.5%2C-105"},
        {nullptr, "XXC000", at(-0.00001f, 0.0f),
         "https://api.weather.gov/alerts/active?point=0%2C0"},
        // No position is better than a wrong one: the code answers for the county.
        {nullptr, "TXC453", at(std::nanf(""), -97.7f),
         "https://api.weather.gov/alerts/active?zone=TXC453"},
        {nullptr, "TXC453", at(91.0f, -97.7f), "https://api.weather.gov/alerts/active?zone=TXC453"},
        {"127.0.0.1:8080", "TXC453", nullptr, "http://127.0.0.1:8080/alerts/active?zone=TXC453"},
        {"alerts.example", "akz211", nullptr, "http://alerts.example/alerts/active?zone=akz211"},
        {"https://alerts.example:8443", "TXC453", at(30.2711f, -97.7437f),
         "https://alerts.example:8443/alerts/active?point=30.2711%2C-97.7437"},
        // A code from a hand-edited settings file cannot add a parameter or a path.
        {nullptr, "TXC453&area=TX#x", nullptr,
         "https://api.weather.gov/alerts/active?zone=TXC453%26area%3DTX%23x"},
        {nullptr, "../TXC453", nullptr, "https://api.weather.gov/alerts/active?zone=..%2FTXC453"},
    };
    // Each case is built from a Location_t. Cases without a position are also built from the code
    // alone, which must give the same address.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Declared inside the loop, so each case's variable is removed before the next case sets
        // its own.
        HostVariable host(c.host);
        vpcore::Location_t location;
        location.alertCode = c.code;
        location.position = c.position;
        EXPECT_EQ(ExposedProvider(location).buildUrl(), c.url);
        if (c.position == nullptr) {
            EXPECT_EQ(ExposedProvider(c.code).buildUrl(), c.url);
        }
    }
}

// The fixture holds three entry shapes: one carrying only an expiry, one with wrapped text and
// non-ASCII characters, and one with no id.
TEST(AlertProviderImplParseTest, RealFeedShapesYieldTheDatedEntriesInFeedOrder) {
    const AlertModel::AlertList alerts = alertsOf(parsed(fixtureText("feed_mixed_entries.xml")));

    ASSERT_EQ(alerts.size(), 3u);
    // Dates missing from an entry become empty strings, not a parse error.
    const vpcore::Alert_t& onlyExpiry = *alerts[0];
    EXPECT_EQ(onlyExpiry.id, "http://alerts.example/cap/wwacapget.php?x=AK1.WindChillAdvisory.01");
    EXPECT_EQ(onlyExpiry.expires, "2026-12-12T15:00:00-09:00");
    EXPECT_EQ(onlyExpiry.published, "");
    EXPECT_EQ(onlyExpiry.effective, "");
    EXPECT_EQ(onlyExpiry.updated, "");

    const vpcore::Alert_t& wrapped = *alerts[1];
    EXPECT_EQ(wrapped.id,
              "http://alerts.example/cap/wwacapget.php?x=AK3.SpecialWeatherStatement.03&y=1");
    EXPECT_EQ(wrapped.title, "Special Weather Statement for Nome \u2013 caf\u00e9 area");
    EXPECT_EQ(wrapped.summary,
              "Blowing snow near Nome; visibility below 1/4 mile. Road to caf\u00e9 closed.");
    EXPECT_EQ(wrapped.published, "2026-12-10T12:00:00-09:00");
    EXPECT_FALSE(wrapped.viewed);
    // The parse leaves the description unset; the test requires it to stay null.
    EXPECT_EQ(wrapped.description, nullptr);

    EXPECT_EQ(alerts[2]->id, "") << "an entry without id is still shown";
    EXPECT_EQ(alerts[2]->title, "High Surf Advisory");
}

TEST(AlertProviderImplParseTest, WhiteSpaceAroundAndInsideTextsIsFolded) {
    const std::string host = "127.0.0.1:1";
    // The host is only text for "@HOST@", so both fixtures name the same ids; no server is
    // contacted.
    const AlertModel::AlertList plain = alertsOf(parsed(fixtureOn("feed_two_alerts.xml", host)));
    const AlertModel::AlertList reflowed =
        alertsOf(parsed(fixtureOn("feed_two_alerts_reflowed.xml", host)));
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(reflowed.size(), 2u);
    // The reflowed feed lists them the other way round.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const vpcore::Alert_t& a = *plain[i];
        const vpcore::Alert_t& b = *reflowed[1 - i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.summary, b.summary);
        EXPECT_EQ(a.title, b.title);
        // operator== holds even for plain[1] and reflowed[0], whose published texts below differ
        // only in the sign of the zero offset.
        EXPECT_TRUE(a == b);
    }
    EXPECT_EQ(plain[1]->published, "2026-12-10T14:24:00-00:00") << "kept as the feed wrote it";
    EXPECT_EQ(reflowed[0]->published, "2026-12-10T14:24:00+00:00");
}

TEST(AlertProviderImplParseTest, NoActiveAlertsFeedYieldsAnEmptyList) {
    EXPECT_TRUE(alertsOf(parsed(fixtureOn("feed_no_alerts.xml", "h"))).empty());
}

TEST(AlertProviderImplParseTest, DocumentThatIsNotAFeedIsUnsupported) {
    try {
        alertsOf(parsed(fixtureText("not_a_feed.html")));
        // Reached only if readFeed returns without throwing.
        FAIL() << "no exception";
    } catch (const VpUpdateException& e) {
        EXPECT_EQ(e.getErrorCode(), vpcore::VP_UNSUPPORTED_DOCUMENT);
        // what() joins the general message and the detail with a newline.
        EXPECT_EQ(std::string(e.what()),
                  "Document unsupported.\nThe alert feed has no feed element.");
    }
}

namespace {

class AlertProviderImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_FETCH_TESTS_UNDER_TSAN();
        // Set before any run, so the addresses buildUrl makes point at the local server.
        qputenv("OMBRIX_ALERTS_HOST", server.host().c_str());
        StatusService::Instance().registerUpdateHandler(
            StatusService::UpdateHandler(this, &AlertProviderImplTest::onStatus));
        model = std::make_unique<AlertModel>();
        // The clock function always returns kFeedDay, so expiry is judged against the fixtures'
        // day.
        model->setProvider(std::make_unique<AlertProviderImpl>("TXC453", [] { return kFeedDay; }));
        // Only these three property ids are recorded; any other event is ignored.
        recorder = std::make_unique<EventRecorder>(
            std::set<short>{PROP_ALERTS_CHANGED, PROP_ALERT_NEW, PROP_ALERTS_EXPIRED});
    }
    void TearDown() override {
        // StatusService is a singleton that outlives the fixture, so an empty handler detaches
        // onStatus before this object goes away.
        StatusService::Instance().registerUpdateHandler(StatusService::UpdateHandler());
        qunsetenv("OMBRIX_ALERTS_HOST");
        recorder.reset();
        model.reset();
        // The notification singleton is reset so that no state carries over to the next test.
        NotificationService::Instance().reset();
    }
    void onStatus(const StatusMessage_t& message) { statusMessages.push_back(message.message); }

    void serve(const std::string& fixture) {
        // Replaces any earlier route for the feed path; the fixture's links name this server,
        // matching what cap() builds.
        server.addRoute(kFeedPath, HttpTestServer::ok(fixtureOn(fixture, server.host())));
    }
    // One scheduled run of the model: its result, with the events it caused.
    bool run(Events& events) {
        // Discards events left over from earlier work, so events holds only what performTask
        // raised.
        recorder->take();
        const bool result = model->performTask();
        events = recorder->take();
        return result;
    }
    std::size_t held() const {
        AlertModel::AlertList list;
        // getAlertItems fills a list; only its size is used, as the count the model holds now.
        model->getAlertItems(list);
        return list.size();
    }
    std::string cap(const std::string& query) const {
        return "http://" + server.host() + "/cap/wwacapget.php?x=" + query;
    }

    HttpTestServer server;
    std::vector<std::string> statusMessages;
    std::unique_ptr<AlertModel> model;
    std::unique_ptr<EventRecorder> recorder;
};

}  // namespace

// Fixture feeds served one after another: two alerts, the same again written differently,
// one republished, a failed fetch and a page that is no feed (both keep the list), then none.
TEST_F(AlertProviderImplTest, FeedsServedOneAfterAnotherRaiseTheEventsOfTheirChanges) {
    Events events;
    // The expected dump of one alert: ID, TITLE, UPDATED, PUBLISHED, EFFECTIVE, EXPIRES and
    // SUMMARY in that order, each line ending in a newline.
    const std::string flood = "ID: " + cap("TX126A1.FloodWarning.126A2TX.EWXFLWEWX.01") +
                              "\n"
                              "TITLE: Flood Warning issued December 10 at 9:00AM CST until "
                              "December 11 at 6:00AM CST by NWS\n"
                              "UPDATED: 2026-12-10T09:00:00-06:00\n"
                              "PUBLISHED: 2026-12-10T09:00:00-06:00\n"
                              "EFFECTIVE: 2026-12-10T09:00:00-06:00\n"
                              "EXPIRES: 2026-12-11T06:00:00-06:00\n"
                              "SUMMARY: ...THE FLOOD WARNING CONTINUES FOR THE COLORADO RIVER AT "
                              "AUSTIN... * UNTIL FURTHER NOTICE.\n";
    const std::string airTitle =
        "TITLE: Air Quality Alert issued December 10 at 8:24AM CST by NWS Austin/San Antonio "
        "http://www.srh.noaa.gov/ewx/\n";
    const std::string airSummary =
        "SUMMARY: ...OZONE ACTION DAY FOR THURSDAY... GROUND-LEVEL OZONE IS EXPECTED TO REACH "
        "UNHEALTHY LEVELS.\n";
    const std::string airId = "ID: " + cap("TX126A3.AirQualityAlert.126A4TX.EWXAQAEWX.02") + "\n";
    const std::string air = airId + airTitle +
                            "UPDATED: 2026-12-10T14:24:00-00:00\n"
                            "PUBLISHED: 2026-12-10T14:24:00-00:00\n"
                            "EFFECTIVE: 2026-12-10T14:24:00-00:00\n"
                            "EXPIRES: 2026-12-11T05:00:00-00:00\n" +
                            airSummary;
    {
        SCOPED_TRACE("two alerts");
        serve("feed_two_alerts.xml");
        LogCapture log;
        EXPECT_TRUE(run(events));
        // A first sight of alerts raises PROP_ALERT_NEW before PROP_ALERTS_CHANGED.
        EXPECT_EQ(events, (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}));
        EXPECT_EQ(messages(log), (std::vector<std::string>{"New weather alert!!!",
                                                           "New or changed alert(s) available:",
                                                           "Alert 1", flood, "Alert 2", air}));
    }
    {
        SCOPED_TRACE("the same two, reordered and written with other white space");
        serve("feed_two_alerts_reflowed.xml");
        LogCapture log;
        EXPECT_TRUE(run(events));
        // Reordering and reflowing white space count as no change: no event, one log line.
        EXPECT_EQ(events, Events{});
        EXPECT_EQ(messages(log), std::vector<std::string>{"No new weather alerts."});
    }
    {
        SCOPED_TRACE("the air quality alert republished");
        serve("feed_two_alerts_republished.xml");
        LogCapture log;
        EXPECT_TRUE(run(events));
        // A republished alert is a change but not a new alert, so only PROP_ALERTS_CHANGED is
        // raised, and the dump lists both alerts with the new dates.
        EXPECT_EQ(events, Events{PROP_ALERTS_CHANGED});
        const std::string republished = airId + airTitle +
                                        "UPDATED: 2026-12-10T16:40:00-00:00\n"
                                        "PUBLISHED: 2026-12-10T16:40:00-00:00\n"
                                        "EFFECTIVE: 2026-12-10T14:24:00-00:00\n"
                                        "EXPIRES: 2026-12-11T05:00:00-00:00\n" +
                                        airSummary;
        EXPECT_EQ(messages(log),
                  (std::vector<std::string>{"New or changed alert(s) available:", "Alert 1", flood,
                                            "Alert 2", republished}));
    }
    {
        SCOPED_TRACE("the service fails");
        // A 503 makes run return false with no event; the status message carries an empty detail.
        server.addRoute(kFeedPath, HttpTestServer::status(503, "busy"));
        LogCapture log;
        EXPECT_FALSE(run(events));
        EXPECT_EQ(events, Events{});
        EXPECT_EQ(held(), 2u) << "a failed fetch expires nothing";
        EXPECT_EQ(statusMessages, std::vector<std::string>{"Could not update current weather. "});
        EXPECT_EQ(log.count("ERROR: Error retrieving document: "), 1) << log.text();
    }
    {
        SCOPED_TRACE("a page that is no feed");
        // Cleared because the failed fetch above already left a message.
        statusMessages.clear();
        server.addRoute(kFeedPath, HttpTestServer::ok(fixtureText("not_a_feed.html")));
        EXPECT_FALSE(run(events));
        EXPECT_EQ(events, Events{});
        EXPECT_EQ(held(), 2u);
        EXPECT_EQ(statusMessages, std::vector<std::string>{
                                      "Could not update current weather. Document unsupported.\n"
                                      "The alert feed has no feed element."});
    }
    {
        SCOPED_TRACE("no active alerts");
        serve("feed_no_alerts.xml");
        LogCapture log;
        EXPECT_TRUE(run(events));
        // An empty feed raises only PROP_ALERTS_EXPIRED and empties the model.
        EXPECT_EQ(events, Events{PROP_ALERTS_EXPIRED});
        EXPECT_EQ(messages(log), std::vector<std::string>{"Weather alert(s) have expired."});
        EXPECT_EQ(held(), 0u);
    }
    // Six runs, each fetching the feed once.
    EXPECT_EQ(server.requestCount(kFeedPath), 6);
}

TEST_F(AlertProviderImplTest, FeedThatIsNotXmlKeepsTheListAndReportsAParseError) {
    Events events;
    serve("feed_two_alerts.xml");
    ASSERT_TRUE(run(events));
    // Truncated XML fails when parsed, not when fetched, so a parse error is logged and the
    // earlier two alerts stay.
    server.addRoute(kFeedPath, HttpTestServer::ok("<feed><entry><id>cut short", "text/xml"));
    LogCapture log;
    EXPECT_FALSE(run(events));
    EXPECT_EQ(events, Events{});
    EXPECT_EQ(held(), 2u);
    EXPECT_EQ(log.count("ERROR: Error parsing document: "), 1) << log.text();
}

namespace {

// A feed of count entries, each a dated alert of its own.
std::string longFeed(int count) {
    std::string feed =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<feed xmlns='http://www.w3.org/2005/Atom' "
        "xmlns:cap='urn:oasis:names:tc:emergency:cap:1.1'>\n"
        "<id>http://feed/TXC453</id>\n";
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        feed += "<entry><id>http://cap/" + n + "</id>" +
                "<updated>2026-12-10T09:00:00-06:00</updated>"
                "<published>2026-12-10T09:00:00-06:00</published>"
                "<title>Special Weather Statement number " +
                n +
                " issued December 10 by NWS</title>"
                "<summary>...A LONG SUMMARY OF THE STATEMENT THAT TAKES A LINE OF ITS OWN IN "
                "THE DUMP OF THE ALERT...</summary>"
                "<cap:effective>2026-12-10T09:00:00-06:00</cap:effective>"
                "<cap:expires>2026-12-11T06:00:00-06:00</cap:expires></entry>\n";
    }
    return feed + "</feed>\n";
}

}  // namespace

// A feed of 10 000 entries through the real provider into a 1 MiB log file: the first alerts
// are dumped, the rest counted in one line, so the file is not reset during the update and
// the lines of the start-up survive.
TEST_F(AlertProviderImplTest, LongFeedIsSummarisedAndTheLogKeepsItsStartUpLines) {
    testsupport::TempDir dir;
    const std::string path = dir.filePath("Ombrix.log");
    vpcore::Logger& logger = vpcore::Logger::Instance();
    logger.setFile(path);
    // The small size limit makes any dump of the whole feed overflow the file at once.
    logger.setMaxFileSize(1024);
    logger.log("INFO", "the start-up line");
    // The feed's own type, which the test server sends uncompressed (compressing 4 MB would
    // take most of the test's time).
    server.addRoute(kFeedPath, HttpTestServer::ok(longFeed(10000), "application/atom+xml"));
    LogCapture log;

    Events events;
    const bool updated = run(events);
    // The logger is detached from the temporary file before the file is read back.
    logger.setFile("");

    EXPECT_TRUE(updated);
    EXPECT_EQ(held(), 10000u);
    EXPECT_EQ(events, (Events{PROP_ALERT_NEW, PROP_ALERTS_CHANGED}));
    // Ten alerts are dumped and the rest go into one line: 10000 - 10 = 9990 not logged.
    EXPECT_EQ(log.count("INFO: Alert "), 10) << "the first ten are dumped";
    // The trailing newline anchors the number, so "Alert 1" and "Alert 10" cannot be mistaken for
    // each other.
    EXPECT_TRUE(log.contains("INFO: Alert 10\n"));
    EXPECT_FALSE(log.contains("INFO: Alert 11\n"));
    EXPECT_EQ(log.count("INFO: 9990 more alert(s) of 10000 not logged."), 1) << log.text();
    EXPECT_LT(log.lines().size(), 100u);
    // The limit was never reached, so the logger never reset the file.
    EXPECT_FALSE(log.contains("Max log file size reached."));
    const std::string file = testsupport::readFile(path);
    // The start-up line still sits at its original offset near the head of the file, which shows
    // the file was not reset.
    EXPECT_EQ(file.find("INFO: the start-up line"), 24u + 1u);
    // The file stays small even though the served feed is several megabytes.
    EXPECT_LT(file.size(), 64u * 1024u);
}
