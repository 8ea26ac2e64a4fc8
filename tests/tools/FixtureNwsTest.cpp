// The fixture NWS program, started as the program and the smoke tests start it: its command
// line, what it answers under the NWS paths, and that its documents fit the real data files, so
// that a user who picks one of its zip codes gets a working location.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HostileAnswer.h"
#include "services/FileService.h"
#include "weather/NWSCodeService.h"

namespace {

const std::string kRoot = OMBRIX_FIXTURE_NWS_DIR;
// Query path of the zip-code lookup; callers append a five-digit zip, and prefixing it with
// "/forecasts" gives the old address that answers 301.
const std::string kZipLookup =
    "/xml/sample_products/browser_interface/ndfdXMLclient.php?listZipCodeList=";

// One fixture_nws process for the whole suite: started with --port 0, stopped with SIGTERM.
class FixtureNwsTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, and the program reports it on its first output
    // line. Each wait allows 10 s, and a failed ASSERT ends setup before port is set.
    static void SetUpTestSuite() {
        process = new QProcess();
        process->start(FIXTURE_NWS_PROGRAM, {"--port", "0"});
        ASSERT_TRUE(process->waitForStarted(10000));
        // readLine below reads only output that has already arrived, so this waits for the first
        // output before reading the line.
        ASSERT_TRUE(process->waitForReadyRead(10000));
        const QString line = QString::fromUtf8(process->readLine()).trimmed();
        const auto match = QRegularExpression("^listening on 127\\.0\\.0\\.1:(\\d+)$").match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        port = match.captured(1).toInt();
        ASSERT_GT(port, 0);
    }
    // terminate() sends SIGTERM, and the program is expected to take it as an orderly stop: a
    // normal exit with code 0, not a crash. Only after it has finished is its whole standard
    // output read back as the request log.
    static void TearDownTestSuite() {
        process->terminate();
        const bool finished = process->waitForFinished(10000);
        EXPECT_TRUE(finished);
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
        // One line per request with the status it was answered with.
        const QStringList lines =
            QString::fromUtf8(process->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // Every test in the suite sends requests to this one process, so an empty log means the
        // log was not written.
        EXPECT_FALSE(lines.isEmpty());
        for (const QString& line : lines) {
            // Each line is "GET <path> <status>", for example "GET /Ombrix.version 200". Hostile
            // modes log their mode name instead of a status, and they run only in their own
            // processes, so none may show up here.
            EXPECT_TRUE(QRegularExpression("^GET /\\S* (200|301|302|400|403|404|406)$")
                            .match(line)
                            .hasMatch())
                << line.toStdString();
        }
        delete process;
        process = nullptr;
    }

    // The address the fixture writes into its own documents. Tests strip it from absolute links to
    // get back a request target for get().
    static std::string base() { return "http://127.0.0.1:" + std::to_string(port); }

    // Status and body of a GET.
    static std::pair<int, std::string> get(const std::string& target,
                                           const httplib::Headers& headers = {}) {
        // A new client for each request, with 10 s timeouts. When connecting or reading fails, it
        // returns status -1 with an empty body, which no case expects, so it shows up as a status
        // mismatch.
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        const auto result = client.Get(target, headers);
        if (!result) {
            return {-1, ""};
        }
        return {result->status, result->body};
    }

    // Returns the text after each occurrence of open, up to the next close. For example,
    // "<a>1</a><a>2</a>" with "<a>" and "</a>" gives {"1","2"}. If close is missing, npos minus
    // start is huge, so substr keeps the rest of the text. Callers use at(0), which throws
    // std::out_of_range when open is absent.
    static std::vector<std::string> allBetween(const std::string& text, const std::string& open,
                                               const std::string& close) {
        std::vector<std::string> found;
        for (std::size_t at = text.find(open); at != std::string::npos;
             at = text.find(open, at + 1)) {
            const std::size_t start = at + open.size();
            found.push_back(text.substr(start, text.find(close, start) - start));
        }
        return found;
    }

    // Shared by every test of the suite. Set in SetUpTestSuite and released in TearDownTestSuite.
    static QProcess* process;
    // The port parsed from the "listening on" line; stays 0 until setup reads it.
    static int port;
};

QProcess* FixtureNwsTest::process = nullptr;
int FixtureNwsTest::port = 0;

TEST_F(FixtureNwsTest, ServesObservationsWithLinksBackToItself) {
    // The observation document carries an icon base built from the port the process actually
    // listens on.
    const auto katt = get("/xml/current_obs/KATT.xml");
    ASSERT_EQ(katt.first, 200);
    EXPECT_NE(katt.second.find("<station_id>KATT</station_id>"), std::string::npos);
    EXPECT_NE(katt.second.find("<icon_url_base>" + base() + "/images/wtf/small/</icon_url_base>"),
              std::string::npos);
    // No "$FIXTURE_BASE$" placeholder may survive; every occurrence must be replaced by base().
    EXPECT_EQ(katt.second.find("$FIXTURE_BASE$"), std::string::npos);

    // A station the fixture has no file for answers 404.
    EXPECT_EQ(get("/xml/current_obs/KXYZ.xml").first, 404);
}

// Table-driven: each case checks the status, and that its fragment occurs in the body.
TEST_F(FixtureNwsTest, AnswersEveryKindOfRequestItKnows) {
    struct Case {
        std::string target;
        int status;
        std::string fragment;  // expected in the body
    };
    // find("") returns 0, so cases with an empty fragment check only the status. The cases show
    // that an unknown zip (00000) still answers 200 with an empty latLonList, while targets with
    // "..", encoded dots or a bare "/" are refused with 404.
    const std::vector<Case> cases = {
        {kZipLookup + "78701", 200, "<latLonList>30.2711,-97.7437</latLonList></dwml>"},
        {kZipLookup + "80202", 200, "<latLonList>39.7527,-104.9995</latLonList>"},
        {kZipLookup + "00000", 200, "<latLonList></latLonList>"},
        // The old address of the lookup, moved as the NWS moved it.
        {"/forecasts" + kZipLookup + "78701", 301, "Moved Permanently"},
        // The point as the forecast provider writes a float position, and a nearby one.
        {"/MapClick.php?lat=30.2711&lon=-97.7437&FcstType=dwml", 200, "<city state=\"TX\">"},
        {"/MapClick.php?lat=39.7&lon=-105.1&FcstType=dwml", 200, "<city state=\"CO\">"},
        {"/MapClick.php?lat=27.9517&lon=-82.4588&FcstType=dwml", 200, "<city state=\"FL\">"},
        // No gridded data so far from every fixture place: the zone's web page, as the NWS does.
        {"/MapClick.php?lat=45&lon=-120&FcstType=dwml", 302, ""},
        {"/MapClick.php?zoneid=XXZ000", 200, "<title>Zone Area Forecast for XXZ000</title>"},
        {"/MapClick.php?lat=north&lon=-97.7&FcstType=dwml", 404, ""},
        {"/cap/wwaatmget.php?x=TXC453", 200, "<cap:event>Flood Watch</cap:event>"},
        {"/cap/wwaatmget.php?x=COC031", 200,
         "<title>There are no active watches, warnings or advisories</title>"},
        {"/cap/wwaatmget.php?x=COC031", 200, "wwaatmget.php?x=COC031&amp;y=0</id>"},
        {"/cap/wwaatmget.php?x=../zipcodes", 404, ""},
        {"/cap/wwacapget.php?x=nothing", 404, ""},
        {"/Ombrix.version", 200, "2.0"},
        {"/zipcodes.txt/../zipcodes.txt", 404, ""},
        {"/%2e%2e/CMakeLists.txt", 404, ""},
        {"/", 404, ""},
    };
    for (const Case& c : cases) {
        // Names the target in any failure from this iteration.
        SCOPED_TRACE(c.target);
        const auto reply = get(c.target);
        EXPECT_EQ(reply.first, c.status);
        // The whole body is printed when the fragment is missing.
        EXPECT_NE(reply.second.find(c.fragment), std::string::npos) << reply.second;
    }
}

// Today's alert service: the feed by point and by zone, as ATOM only when asked for, and each
// entry's CAP document at its own address.
TEST_F(FixtureNwsTest, AlertServiceAnswersAsTheApiDoes) {
    // The feed comes as ATOM only when Accept names application/atom+xml. With no Accept, or with
    // geo+json, the cases expect a GeoJSON FeatureCollection; with text/html, 406; with an empty
    // User-Agent, 403.
    const httplib::Headers atom = {{"User-Agent", "FixtureNwsTest"},
                                   {"Accept", "application/atom+xml"}};
    struct Case {
        std::string target;
        httplib::Headers headers;
        int status;
        std::string fragment;  // expected in the body
    };
    // Both the encoded comma %2C and a plain comma separate a point. A point with four decimals is
    // accepted while five (30.27112) gives 400. Giving both zone and point, or an unknown
    // parameter, also gives 400.
    const std::vector<Case> cases = {
        {"/alerts/active?zone=TXC453", atom, 200, "<cap:event>Flood Watch</cap:event>"},
        {"/alerts/active?point=30.2711%2C-97.7437", atom, 200, "<cap:event>Wind Advisory"},
        {"/alerts/active?point=30.3,-97.7", atom, 200, "<cap:status>Test</cap:status>"},
        {"/alerts/active?point=30.2711%2C-97.7437", atom, 200,
         "<id>" + base() + "/alerts/active?point=30.2711%2C-97.7437</id>"},
        {"/alerts/active?zone=COC031", atom, 200, "</feed>"},
        {"/alerts/active?point=45,-120", atom, 200, "advisories for 45,-120</title>"},
        {"/alerts/active?point=30.27112,-97.7437", atom, 400, "Not a point"},
        {"/alerts/active?point=north,-97.7", atom, 400, "Not a point"},
        {"/alerts/active?zone=TXC453&area=TX", atom, 400, "Unknown query parameter: area"},
        {"/alerts/active?zone=TXC453&point=30,-97", atom, 400, "either a point or a zone"},
        {"/alerts/active?zone=TXC453",
         {{"User-Agent", ""}, {"Accept", "application/atom+xml"}},
         403,
         "User-Agent"},
        {"/alerts/active?zone=TXC453", {{"User-Agent", "x"}}, 200, "FeatureCollection"},
        {"/alerts/active?zone=TXC453",
         {{"User-Agent", "x"}, {"Accept", "application/geo+json"}},
         200,
         "FeatureCollection"},
        {"/alerts/active?zone=TXC453",
         {{"User-Agent", "x"}, {"Accept", "text/html"}},
         406,
         "text/html"},
        {"/alerts/nothing-of-that-name", atom, 404, "No such alert"},
        {"/alerts/..%2Fzipcodes", atom, 404, "No such alert"},
    };
    // Each case also sends its own headers, so the Accept and User-Agent rules above are what
    // decide the status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto reply = get(c.target, c.headers);
        EXPECT_EQ(reply.first, c.status);
        EXPECT_NE(reply.second.find(c.fragment), std::string::npos) << reply.second;
        // A "$" anywhere in a body means a template placeholder was not substituted.
        EXPECT_EQ(reply.second.find("$"), std::string::npos) << "a placeholder left";
    }
}

TEST_F(FixtureNwsTest, AlertFeedsHoldTheirActualAlertsBesideATestAndAnExpiredOne) {
    const httplib::Headers atom = {{"User-Agent", "FixtureNwsTest"},
                                   {"Accept", "application/atom+xml"}};
    const httplib::Headers cap = {{"User-Agent", "FixtureNwsTest"},
                                  {"Accept", "application/cap+xml"}};
    // Taken once, so every entry of every feed is judged against the same instant.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        std::string query;
        std::vector<std::string> inForce;  // Actual and not expired, in feed order
        int tests;
        int expired;
    } feeds[] = {{"zone=TXC453", {"Wind Advisory", "Flood Watch"}, 1, 1},
                 {"point=30.2711%2C-97.7437", {"Wind Advisory", "Flood Watch"}, 1, 1},
                 {"point=39.7527%2C-104.9995", {}, 0, 0},
                 {"zone=FLC057", {"Rip Current Statement"}, 0, 0}};
    // For TXC453 the feed must hold, besides Wind Advisory and Flood Watch, one entry whose status
    // is not Actual and one Actual entry already expired. The counts hold only if the fixture's
    // expiry times fall on the right side of the test's current time.
    for (const auto& feed : feeds) {
        SCOPED_TRACE(feed.query);
        const auto reply = get("/alerts/active?" + feed.query, atom);
        ASSERT_EQ(reply.first, 200);
        std::vector<std::string> inForce;
        int tests = 0;
        int expired = 0;
        for (const std::string& entry : allBetween(reply.second, "<entry>", "</entry>")) {
            // The checks below assume each entry has an id, event, expiry and status; at(0) throws
            // if any tag is missing.
            const std::string id = allBetween(entry, "<id>", "</id>").at(0);
            // "<" closes the search because the value ends where the next tag starts.
            const std::string event = allBetween(entry, "<cap:event>", "<").at(0);
            const QDateTime expires = QDateTime::fromString(
                QString::fromStdString(allBetween(entry, "<cap:expires>", "<").at(0)), Qt::ISODate);
            ASSERT_TRUE(expires.isValid()) << entry;
            // Any status other than Actual counts as a test whatever its expiry; only Actual
            // entries are split into expired and in force.
            if (allBetween(entry, "<cap:status>", "<").at(0) != "Actual") {
                ++tests;
            } else if (expires < now) {
                ++expired;
            } else {
                inForce.push_back(event);
            }
            // Its CAP document at the entry's own address, the same address with ".cap".
            ASSERT_EQ(id.rfind(base() + "/alerts/", 0), 0u) << id;
            const std::string path = id.substr(base().size());
            // The same CAP document is asked for in two ways: at the id with Accept
            // application/cap+xml, and at the id plus ".cap" with only a User-Agent.
            const std::pair<std::string, httplib::Headers> asked[] = {
                {path, cap}, {path + ".cap", {{"User-Agent", "x"}}}};
            for (const auto& request : asked) {
                SCOPED_TRACE(request.first);
                const auto document = get(request.first, request.second);
                ASSERT_EQ(document.first, 200);
                EXPECT_NE(document.second.find("<event>" + event + "</event>"), std::string::npos);
                EXPECT_NE(document.second.find("cap:1.2"), std::string::npos);
            }
            // The id without a CAP Accept answers JSON; a "{" in the body is taken as sign of
            // that.
            EXPECT_NE(get(path, {{"User-Agent", "x"}}).second.find("{"), std::string::npos)
                << "JSON unless CAP is asked for";
        }
        // Compared in feed order, so a reordered feed fails.
        EXPECT_EQ(inForce, feed.inForce);
        EXPECT_EQ(tests, feed.tests);
        EXPECT_EQ(expired, feed.expired);
    }
}

// The lookup's old address leads, as the NWS's does, to the new one with the query kept.
TEST_F(FixtureNwsTest, TheOldPositionLookupAddressRedirectsToTheNewOne) {
    // A client of its own, because this test reads the Location header and then turns on redirect
    // following.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    const auto moved = client.Get("/forecasts" + kZipLookup + "80202");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 301);
    // Location must be absolute, on the fixture's own base, with the zip query kept.
    EXPECT_EQ(moved->get_header_value("Location"), base() + kZipLookup + "80202");
    client.set_follow_location(true);
    // Following the 301 must end at the lookup's answer for 80202.
    const auto followed = client.Get("/forecasts" + kZipLookup + "80202");
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->status, 200);
    EXPECT_NE(followed->body.find("<latLonList>39.7527,-104.9995</latLonList>"), std::string::npos)
        << followed->body;
}

// The older feed's entry ids lead to wwacapget.php documents whose events match, in feed order.
TEST_F(FixtureNwsTest, AlertEntriesLeadToTheirCapDocuments) {
    const struct {
        std::string code;
        std::vector<std::string> events;
    } feeds[] = {{"TXC453", {"Wind Advisory", "Flood Watch"}},
                 {"FLC057", {"Rip Current Statement"}}};
    for (const auto& feed : feeds) {
        SCOPED_TRACE(feed.code);
        const auto reply = get("/cap/wwaatmget.php?x=" + feed.code);
        ASSERT_EQ(reply.first, 200);
        std::vector<std::string> ids;
        for (const std::string& id : allBetween(reply.second, "<entry>", "</entry>")) {
            ids.push_back(allBetween(id, "<id>", "</id>").at(0));
        }
        // Entry count must equal the expected events, so the index loop below covers each one.
        ASSERT_EQ(ids.size(), feed.events.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            ASSERT_EQ(ids[i].rfind(base() + "/cap/wwacapget.php?x=", 0), 0u) << ids[i];
            const auto cap = get(ids[i].substr(base().size()));
            ASSERT_EQ(cap.first, 200);
            EXPECT_NE(cap.second.find("<event>" + feed.events[i] + "</event>"), std::string::npos);
        }
    }
}

// Collects every image the fixture links to: forecast icons found through each zip's position,
// observation icons, and radar layers. Then each must be served with 200 and decode as an image.
TEST_F(FixtureNwsTest, EveryImageItLinksToIsServedAndDecodes) {
    std::vector<std::string> targets;
    for (const std::string zip : {"78701", "80202", "33602"}) {
        const auto lookup = get(kZipLookup + zip);
        // A point like "30.2711,-97.7437" is split at the comma into lat and lon for MapClick.
        const std::string point = allBetween(lookup.second, "<latLonList>", "</latLonList>").at(0);
        const std::size_t comma = point.find(',');
        const auto forecast = get("/MapClick.php?lat=" + point.substr(0, comma) +
                                  "&lon=" + point.substr(comma + 1) + "&FcstType=dwml");
        ASSERT_EQ(forecast.first, 200) << zip;
        for (const std::string& link : allBetween(forecast.second, "<icon-link>", "</icon-link>")) {
            ASSERT_EQ(link.rfind(base(), 0), 0u) << link;
            targets.push_back(link.substr(base().size()));
        }
    }
    for (const std::string station : {"KATT", "KAUS", "KBJC", "KTPF", "KTPA"}) {
        const auto obs = get("/xml/current_obs/" + station + ".xml");
        // icon_url_base holds the absolute base, which is stripped; the icon name is then
        // appended, giving for example "/images/wtf/small/" plus the name.
        targets.push_back(
            allBetween(obs.second, "<icon_url_base>", "<").at(0).substr(base().size()) +
            allBetween(obs.second, "<icon_url_name>", "<").at(0));
    }
    for (const std::string site : {"AMA", "FTG", "AMX"}) {
        for (const char* layer :
             {"/ridge/Overlays/Topo/Short/%s_Topo_Short.jpg", "/ridge/RadarImg/NCR/%s_NCR_0.gif",
              "/ridge/Overlays/County/Short/%s_County_Short.gif",
              "/ridge/Overlays/Cities/Short/%s_City_Short.gif",
              "/ridge/Overlays/Highways/Short/%s_Highways_Short.gif",
              "/ridge/Warnings/Short/%s_Warnings_0.gif", "/ridge/Legend/NCR/%s_NCR_Legend_0.gif"}) {
            std::string path = layer;
            // Replaces the first "%s" (two characters) with the site, for example "AMA" gives
            // "/ridge/RadarImg/NCR/AMA_NCR_0.gif".
            path.replace(path.find("%s"), 2, site);
            targets.push_back(path);
        }
    }
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const auto reply = get(target);
        ASSERT_EQ(reply.first, 200);
        QImage image;
        // QImage finds the format from the bytes, so a body that is not a known image fails here.
        EXPECT_TRUE(image.loadFromData(QByteArray::fromStdString(reply.second)));
        EXPECT_FALSE(image.isNull());
    }
}

// A user who picks one of the fixture's zip codes gets what the location page derives from the
// data files: the alert feed of its county and the observations of its nearest station.
TEST_F(FixtureNwsTest, ItsZipCodesResolveToItsStationsAndFeeds) {
    // Both singletons read from the source tree, so the paths must be set before any lookup below.
    vpcore::NWSCodeService& codes = vpcore::NWSCodeService::Instance();
    codes.setBasePath(std::string(OMBRIX_SOURCE_DIR) + "/resources");
    vpcore::FileService::Instance().setInstallPath(OMBRIX_SOURCE_DIR);
    // Each fixture zip paired with the county alert code, nearest station and first radar site
    // that the real data files are expected to give.
    const struct {
        std::string zip;
        std::string alertCode;
        std::string station;
        std::string radar;
    } places[] = {{"78701", "TXC453", "KATT", "AMA"},
                  {"80202", "COC031", "KBJC", "FTG"},
                  {"33602", "FLC057", "KTPF", "AMX"}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.zip);
        const auto info = codes.getLocationInfo(place.zip);
        // nullptr when the data files have no entry for the zip.
        ASSERT_NE(info, nullptr);
        const auto& counties = codes.getStateAlertCodes(info->stateAbbrev);
        // A negative result means the county name was not among the state's alert codes.
        const int county = vpcore::NWSCodeService::indexOf(info->countyName, counties);
        ASSERT_GE(county, 0);
        EXPECT_EQ(counties[county].countyId, place.alertCode);

        const auto lookup = get(kZipLookup + place.zip);
        const std::string point = allBetween(lookup.second, "<latLonList>", "</latLonList>").at(0);
        const std::size_t comma = point.find(',');
        // The position comes from the fixture's own lookup, so this checks that the fixture's
        // coordinates and the station list agree.
        const std::pair<float, float> position(std::stof(point.substr(0, comma)),
                                               std::stof(point.substr(comma + 1)));
        // Filled by getClosestStation; its value is not checked.
        float distance = 0.0f;
        EXPECT_EQ(codes.getClosestStation(position, distance).id, place.station);
        // The station the data files choose must also be one the fixture serves.
        EXPECT_EQ(get("/xml/current_obs/" + place.station + ".xml").first, 200);

        std::vector<std::pair<std::string, std::string>> sites;
        vpcore::NWSCodeService::localRadarStations(info->stateAbbrev, sites);
        ASSERT_FALSE(sites.empty());
        // The first radar site listed for the state is the one expected.
        EXPECT_EQ(sites.front().first, place.radar);
    }
}

// Each bad command line must end the program with 2 (usage) or 1 (unusable root folder), with
// nothing on standard output and a message on standard error.
TEST(FixtureNwsCommandLineTest, RefusesBadArgumentsWithUsage) {
    const struct {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{}, 2},
        {{"--port"}, 2},
        {{"--port", "http"}, 2},
        {{"--port", "70000"}, 2},
        {{"--port", "0", "--verbose"}, 2},
        {{"--port", "0", "--hostile", "polite"}, 2},
        {{"--port", "0", "--hostile"}, 2},
        {{"--port", "0", "--hostile-path", "/"}, 2},
        // One path and one count for each misbehaviour.
        {{"--port", "0", "--hostile", "stall", "--hostile-path", "/a", "--hostile-path", "/b"}, 2},
        {{"--port", "0", "--root", "/no/such/folder"}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess process;
        process.start(FIXTURE_NWS_PROGRAM, c.arguments);
        // The program must exit without being stopped; one that started serving would time out
        // here.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
}

// A hostile fixture misbehaves on the requests of its path only, and says so in its log.
TEST(FixtureNwsHostileTest, MisbehavesOnItsPathAndAnswersTheRestAsUsual) {
    // Per case: the mode's arguments, a target it misbehaves on, a part of the bad body, and a
    // target it must still answer normally. An empty body part means a redirect check instead.
    const struct {
        QStringList arguments;
        std::string hostileTarget;
        std::string hostileBodyPart;
        std::string usualTarget;
    } cases[] = {
        {{"--hostile", "html"}, "/xml/current_obs/KATT.xml", "<html>", "/Ombrix.version"},
        {{"--hostile", "huge-alerts"},
         "/alerts/active?zone=TXC453",
         "number 9999 ",
         "/xml/current_obs/KATT.xml"},
        {{"--hostile", "redirect-file", "--hostile-path", "/images/"},
         "/images/wtf/small/bkn.png",
         "",
         "/xml/current_obs/KATT.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess process;
        // Every case runs its own process on a free port.
        process.start(FIXTURE_NWS_PROGRAM, QStringList{"--port", "0"} + c.arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(process.waitForReadyRead(10000));
        const auto match = QRegularExpression("listening on 127\\.0\\.0\\.1:(\\d+)")
                               .match(QString::fromUtf8(process.readLine()));
        ASSERT_TRUE(match.hasMatch());
        httplib::Client client("127.0.0.1", match.captured(1).toInt());
        // A longer read timeout, because some hostile answers are large.
        client.set_read_timeout(20);

        const auto hostile = client.Get(c.hostileTarget);
        const auto usual = client.Get(c.usualTarget);

        ASSERT_TRUE(hostile);
        // The redirect-file mode answers 302 with a Location of a file: URL rather than a body.
        if (c.hostileBodyPart.empty()) {
            EXPECT_EQ(hostile->status, 302);
            EXPECT_EQ(hostile->get_header_value("Location"), "file:///etc/hostname");
        } else {
            EXPECT_EQ(hostile->status, 200);
            EXPECT_NE(hostile->body.find(c.hostileBodyPart), std::string::npos);
        }
        ASSERT_TRUE(usual);
        EXPECT_EQ(usual->status, 200);
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(10000));
        // The hostile request is logged with the mode name, c.arguments[1], in place of a status,
        // for example "GET /xml/current_obs/KATT.xml html".
        EXPECT_TRUE(process.readAllStandardOutput().contains(
            "GET " + QByteArray::fromStdString(c.hostileTarget) + " " + c.arguments[1].toUtf8() +
            "\n"));
    }
}

// Several misbehaviours at once, each on its own path or its mode's: the first whose path a
// request starts with answers it.
TEST(FixtureNwsHostileTest, SeveralMisbehavioursEachTakeTheirOwnPath) {
    // Four modes in one process. Only stall is given a path (/images/many/); the others use their
    // own mode's path.
    QProcess process;
    process.start(FIXTURE_NWS_PROGRAM, {"--port", "0", "--hostile", "many-periods", "--hostile",
                                        "stall", "--hostile-path", "/images/many/", "--hostile",
                                        "huge-image", "--hostile", "file-icon"});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(process.waitForReadyRead(10000));
    const auto match = QRegularExpression("listening on 127\\.0\\.0\\.1:(\\d+)")
                           .match(QString::fromUtf8(process.readLine()));
    ASSERT_TRUE(match.hasMatch());
    httplib::Client client("127.0.0.1", match.captured(1).toInt());
    client.set_read_timeout(20);

    const auto forecast = client.Get("/MapClick.php?lat=30.27&lon=-97.74&FcstType=dwml");
    const auto icon = client.Get("/images/wtf/small/bkn.png");
    const auto observation = client.Get("/xml/current_obs/KATT.xml");
    const auto version = client.Get("/Ombrix.version");
    // A separate client with a 1 s read timeout, because the stall mode is expected never to
    // answer and no result should come back.
    httplib::Client hanging("127.0.0.1", match.captured(1).toInt());
    hanging.set_read_timeout(1);
    const auto stalled = hanging.Get("/images/many/p0.png");

    ASSERT_TRUE(forecast);
    // Counts the forecast's icon links; it must match MANY_PERIODS.
    size_t links = 0;
    for (size_t at = forecast->body.find("<icon-link>"); at != std::string::npos;
         at = forecast->body.find("<icon-link>", at + 1)) {
        ++links;
    }
    EXPECT_EQ(links, static_cast<size_t>(testsupport::HostileAnswer::MANY_PERIODS));
    // The links point under /images/many/, the path given to stall.
    EXPECT_NE(forecast->body.find("/images/many/p1999.png</icon-link>"), std::string::npos);
    ASSERT_TRUE(icon);
    // Bytes 1 to 3 of a PNG file read "PNG", so the icon is a PNG.
    EXPECT_EQ(icon->body.substr(1, 3), "PNG");
    // The body must stay under 1 MiB (1u << 20 bytes).
    EXPECT_LT(icon->body.size(), 1u << 20);
    ASSERT_TRUE(observation);
    // A picture of the fixture's own, named by its absolute path.
    EXPECT_NE(observation->body.find("<icon_url_base>file://"), std::string::npos);
    EXPECT_NE(observation->body.find("/images/wtf/medium/</icon_url_base>"), std::string::npos);
    EXPECT_NE(observation->body.find("<icon_url_name>skc.png</icon_url_name>"), std::string::npos);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 200);
    // No result: the request timed out while the server stalled.
    EXPECT_FALSE(stalled);
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    const QByteArray log = process.readAllStandardOutput();
    // Each misbehaviour is logged with its mode name, while the ordinary request is logged with
    // its status.
    EXPECT_TRUE(log.contains("GET /images/many/p0.png stall\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("GET /images/wtf/small/bkn.png huge-image\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("GET /Ombrix.version 200\n")) << log.toStdString();
}

}  // namespace
