/*
 * Tests the current-conditions provider in three layers: the static readObservation, which turns a
 * parsed observation document into a PropertyMap or fills a refusal string; the URL builder, which
 * reads the OMBRIX_NWS_HOST environment variable; and whole updates driven through
 * CurrentWeatherInfoModel::performTask against a loopback HttpTestServer. The read tests build
 * documents from fixtures or from observation(), then compare the resulting map and count the WARN
 * and ERROR lines that LogCapture collects. The fixture tests point the host variable at the
 * server, collect status-bar messages through a StatusService handler, and install a provider
 * whose retry handler draws alternate stations from the code tables in kCodes. They then check
 * which paths were requested and in what order. The host variable is process-wide, so every test
 * that sets it also unsets it.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDomDocument>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "LogCapture.h"
#include "NWSCodeServiceTestAccess.h"
#include "TempDir.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "services/StatusService.h"
#include "weather/CurrentNWSWeatherInfoProviderImpl.h"
#include "weather/CurrentWeatherInfoModel.h"
#include "weather/Location_t.h"
#include "weather/NWSCurrentWeatherInfoProviderRetryHandler.h"

using testsupport::HttpTestServer;
using testsupport::LogCapture;
using namespace vpcore;

namespace {

// The map readObservation fills, keyed by the PROP_ ids; the first read test compares it whole, so
// an unexpected extra entry fails as surely as a wrong value.
typedef CurrentNWSWeatherInfoProviderImpl::PropertyMap PropertyMap;

// Directory of code tables handed to NWSCodeServiceTestAccess::create; the fixture's retry handler
// looks up alternate stations there, so the station ids routed below (KAAA to KFFF, KLON) must
// agree with it.
const std::string kCodes = std::string(OMBRIX_FIXTURE_DIR) + "/obs/codes";

std::string fixtureText(const std::string& name) {
    return testsupport::readFile(std::string(OMBRIX_FIXTURE_DIR) + "/obs/" + name);
}

// Uses EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros only work in functions
// returning void; a parse failure is still recorded, and the caller gets whatever the document
// holds.
std::unique_ptr<QDomDocument> parse(const std::string& bytes) {
    auto document = std::make_unique<QDomDocument>();
    EXPECT_TRUE(document->setContent(QByteArray::fromStdString(bytes)));
    return document;
}

// A small observation of its own for each station, so the accepted one can be told apart.
std::string observation(const std::string& location, const std::string& time,
                        const std::string& tempF = "70.0", const std::string& extra = "") {
    // The declaration ends in CRLF and the body mixes line ends, as the real feed does. temp_c is
    // fixed at 21.1 whatever tempF is, and extra lands just before the closing tag, so any element
    // it adds comes after the ones written here.
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<current_observation>\n"
           "\t<location>" +
           location + "</location>\r\n\t<observation_time>" + time +
           "</observation_time>\n\t<temp_f>" + tempF +
           "</temp_f>\n\t<temp_c>21.1</temp_c>\n\t<relative_humidity>40</relative_humidity>\n"
           "\t<dewpoint_f>45.0</dewpoint_f>\n\t<dewpoint_c>7.2</dewpoint_c>\n"
           "\t<pressure_in>30.01</pressure_in>\n" +
           extra + "</current_observation>\n";
}

std::string obsPath(const std::string& station) {
    return "/xml/current_obs/" + station + ".xml";
}

}  // namespace

// --- reading a document ------------------------------------------------------------------

TEST(CurrentNWSObservationReadTest, RealShapesGiveTheFullPropertyMap) {
    // warnings is the exact number of WARN lines the fixture should cause; no ERROR line is
    // allowed for any of them.
    struct Case {
        const char* fixture;
        PropertyMap expected;
        int warnings;
    };
    // Several entries are derived rather than copied. Examples: 10 mi visibility gives 16.1 km;
    // 30.00 inHg gives 1016 mb (30 × 33.86 ≈ 1015.9); 3.45 mph gives 5.6 km/h. Feels-like Celsius
    // comes from feels-like Fahrenheit, not from temp_c, so 66.0 °F reads 18.9 beside a published
    // 19.0.
    const std::vector<Case> cases = {
        {"calm_night_crlf.xml",  // Latin-1 name, mixed line ends, calm wind, air temperature
         {{PROP_TEMP_F, "74.0"},
          {PROP_TEMP_C, "23.3"},
          {PROP_FEELS_LIKE_F, "74.0"},
          {PROP_FEELS_LIKE_C, "23.3"},
          {PROP_DEWPOINT_F, "69.1"},
          {PROP_DEWPOINT_C, "20.6"},
          {PROP_PRESSURE_MB, "1016"},
          {PROP_PRESSURE_IN, "30.00"},
          {PROP_RELATIVE_HUMIDITY, "85"},
          {PROP_WIND_MPH, "0.0"},
          {PROP_WIND_KMH, "0.0"},
          {PROP_WIND_DIR, "Calm"},
          {PROP_OBSERVATION_TIME, "Last Updated on Aug 12 2013, 8:52 pm MDT"},
          {PROP_WEATHER, "Fair"},
          {PROP_VISIBILITY_MI, "10.00"},
          {PROP_VISIBILITY_KM, "16.1"},
          {PROP_LOCATION, "Ca\u00f1on City Fremont County Airport, CO"},
          {PROP_ICON_URL, "http://forecast.weather.gov/images/wtf/small/nskc.png"},
          {PROP_PROVIDER_LOGO, ""},
          {PROP_PROVIDER_LINK, ""}},
         0},
        {"cold_old_format.xml",  // integer temperatures, wind chill, "NA" beside numbers
         {{PROP_TEMP_F, "24"},
          {PROP_TEMP_C, "-4"},
          {PROP_FEELS_LIKE_F, "19.6"},
          {PROP_FEELS_LIKE_C, "-6.9"},
          {PROP_DEWPOINT_F, "9"},
          {PROP_DEWPOINT_C, "-13"},
          {PROP_PRESSURE_MB, "1040"},
          {PROP_PRESSURE_IN, "30.70"},
          {PROP_RELATIVE_HUMIDITY, "52"},
          {PROP_WIND_MPH, "3.45"},
          {PROP_WIND_KMH, "5.6"},
          {PROP_WIND_DIR, "NW"},
          {PROP_OBSERVATION_TIME, "Last Updated on Dec 23, 10:54 am EST"},
          {PROP_WEATHER, "Fair"},
          {PROP_VISIBILITY_MI, "10.00"},
          {PROP_VISIBILITY_KM, "16.1"},
          {PROP_LOCATION, "Mount Holly, South Jersey Regional Airport, NJ"},
          {PROP_ICON_URL, "http://weather.gov/weather/images/fcicons/skc.jpg"},
          {PROP_PROVIDER_LOGO, ""},
          {PROP_PROVIDER_LINK, ""}},
         0},
        {"hot_variable_wind.xml",  // heat index, variable wind, visibility "NA"
         {{PROP_TEMP_F, "95.0"},
          {PROP_TEMP_C, "35.0"},
          {PROP_FEELS_LIKE_F, "105.2"},
          {PROP_FEELS_LIKE_C, "40.7"},
          {PROP_DEWPOINT_F, "73.0"},
          {PROP_DEWPOINT_C, "22.8"},
          {PROP_PRESSURE_MB, "1013"},
          {PROP_PRESSURE_IN, "29.92"},
          {PROP_RELATIVE_HUMIDITY, "50"},
          {PROP_WIND_MPH, "5.0"},
          {PROP_WIND_KMH, "8.0"},
          {PROP_WIND_DIR, "Var"},
          {PROP_OBSERVATION_TIME, "Last Updated on Jun 24 2012, 3:53 pm EDT"},
          {PROP_WEATHER, "Mostly Cloudy"},
          {PROP_VISIBILITY_MI, ""},
          {PROP_VISIBILITY_KM, ""},  // no reading in miles, none in kilometres
          {PROP_LOCATION, "Tampa International Airport, FL"},
          {PROP_ICON_URL, "http://forecast.weather.gov/images/wtf/small/bkn.png"},
          {PROP_PROVIDER_LOGO, ""},
          {PROP_PROVIDER_LINK, ""}},
         1},
        // A real station's shape: no humidity, no dew point, no icon. The rest is published.
        {"no_humidity.xml",
         {{PROP_TEMP_F, "66.0"},
          {PROP_TEMP_C, "19.0"},
          {PROP_FEELS_LIKE_F, "66.0"},
          {PROP_FEELS_LIKE_C, "18.9"},
          {PROP_DEWPOINT_F, ""},
          {PROP_DEWPOINT_C, ""},
          {PROP_PRESSURE_MB, "1018"},
          {PROP_PRESSURE_IN, "30.07"},
          {PROP_RELATIVE_HUMIDITY, ""},
          {PROP_WIND_MPH, "5.8"},
          {PROP_WIND_KMH, "9.3"},
          {PROP_WIND_DIR, "SE"},
          {PROP_OBSERVATION_TIME, "Last Updated on May 31 2021, 5:53 pm CDT"},
          {PROP_WEATHER, "Thunderstorm in Vicinity Rain"},
          {PROP_VISIBILITY_MI, "2.00"},
          {PROP_VISIBILITY_KM, "3.2"},
          {PROP_LOCATION, "Denton Enterprise Airport, TX"},
          {PROP_ICON_URL, ""},
          {PROP_PROVIDER_LOGO, ""},
          {PROP_PROVIDER_LINK, ""}},
         0},
        {"sparse.xml",  // no weather, wind or visibility; an icon base without a name
         {{PROP_TEMP_F, "60.0"},
          {PROP_TEMP_C, "15.6"},
          {PROP_FEELS_LIKE_F, "60.0"},
          {PROP_FEELS_LIKE_C, "15.6"},
          {PROP_DEWPOINT_F, "35.6"},
          {PROP_DEWPOINT_C, "2.0"},
          {PROP_PRESSURE_MB, "1020"},
          {PROP_PRESSURE_IN, "30.12"},
          {PROP_RELATIVE_HUMIDITY, "40"},
          {PROP_WIND_MPH, ""},
          {PROP_WIND_KMH, ""},
          {PROP_WIND_DIR, ""},
          {PROP_OBSERVATION_TIME, "Last Updated on Mar 3 2017, 6:53 am CST"},
          {PROP_WEATHER, "Unknown"},
          {PROP_VISIBILITY_MI, ""},
          {PROP_VISIBILITY_KM, ""},
          {PROP_LOCATION, "Ardmore Municipal Airport, OK"},
          {PROP_ICON_URL, ""},
          {PROP_PROVIDER_LOGO, ""},
          {PROP_PROVIDER_LINK, ""}},
         0},
    };
    // Each fixture is parsed, read and checked on its own; SCOPED_TRACE names the file in any
    // failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::unique_ptr<QDomDocument> document = parse(fixtureText(c.fixture));
        PropertyMap values;
        std::string refusal;
        // Created after parsing, so only lines logged by readObservation are counted.
        LogCapture log;

        // The refusal text is streamed into the failure message, so a rejected fixture says why.
        EXPECT_TRUE(CurrentNWSWeatherInfoProviderImpl::readObservation(*document, values, refusal))
            << refusal;

        EXPECT_EQ(values, c.expected);
        EXPECT_EQ(log.count("WARN"), c.warnings) << log.text();
        EXPECT_EQ(log.count("ERROR"), 0) << log.text();
    }
}

TEST(CurrentNWSObservationReadTest, OnlyPlaceTimeAndTemperatureAreRequired) {
    struct Case {
        const char* name;
        std::string document;
        std::string refusal;  // "" when the document is used
    };
    // Every refusal starts with this line and then gives one reason; the loop compares the whole
    // string.
    const std::string na = "Document unsupported.\n";
    // Left open on purpose: each case appends its own elements and the closing tag.
    const std::string bare =
        "<current_observation><location>A, OK</location><observation_time>t</observation_time>"
        "<temp_f>50.0</temp_f>";
    // The only refusals are a missing location, a blank observation time, or a temp_f that is not
    // a finite number. "inf" is refused like "NA", and an observation_time of a single space
    // counts as missing.
    const std::vector<Case> cases = {
        {"temperature NA", observation("A, OK", "t", "NA"), na + "temp_f is not a number: \"NA\""},
        {"empty temperature", observation("A, OK", "t", ""), na + "temp_f is not a number: \"\""},
        {"infinite temperature", observation("A, OK", "t", "inf"),
         na + "temp_f is not a number: \"inf\""},
        {"no temperature",
         "<current_observation><location>A, OK</location><observation_time>t"
         "</observation_time></current_observation>",
         na + "temp_f is not a number: \"\""},
        {"no location", observation("", "t"), na + "The observation has no location."},
        {"no observation time", observation("A, OK", " "),
         na + "The observation has no observation_time."},
        {"humidity NA",
         bare + "<relative_humidity>NA</relative_humidity><dewpoint_f>NA</dewpoint_f>"
                "<pressure_in></pressure_in></current_observation>",
         ""},
        {"nothing but place, time and temperature", bare + "</current_observation>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QDomDocument> document = parse(c.document);
        PropertyMap values;
        std::string refusal;

        const bool used =
            CurrentNWSWeatherInfoProviderImpl::readObservation(*document, values, refusal);

        // An empty refusal must go with a true result and a non-empty one with false, so the two
        // outputs cannot disagree.
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(used, c.refusal.empty());
        if (used) {
            EXPECT_EQ(values[PROP_LOCATION], "A, OK");
            EXPECT_EQ(values[PROP_TEMP_F], "50.0");
            // With temp_c left out, it is worked out from temp_f: (50.0 − 32) × 5 / 9 gives 10.0.
            EXPECT_EQ(values[PROP_TEMP_C], "10.0");  // computed when the station leaves it out
            // NA humidity and dew point, and an empty pressure_in, read as empty values rather
            // than refusals; without a pressure reading, millibars stay empty as well.
            for (const short absent : {PROP_RELATIVE_HUMIDITY, PROP_DEWPOINT_F, PROP_DEWPOINT_C,
                                       PROP_PRESSURE_IN, PROP_PRESSURE_MB, PROP_WIND_MPH}) {
                EXPECT_EQ(values[absent], "") << "property " << absent;
            }
        }
    }
}

// The feed comes over plain http: its icon address is kept only when it is a web address.
TEST(CurrentNWSObservationReadTest, TheIconIsKeptOnlyAtAWebAddress) {
    // kept holds the full address when accepted. When the address is refused, the property is
    // empty and exactly one WARN line, quoting base and name joined, is expected.
    const struct {
        const char* base;
        const char* name;
        const char* kept;  // "" when refused (one WARN)
    } cases[] = {
        {"http://w1.weather.gov/images/fcicons/", "skc.jpg",
         "http://w1.weather.gov/images/fcicons/skc.jpg"},
        {"https://w1.weather.gov/images/", "ovc.png", "https://w1.weather.gov/images/ovc.png"},
        {"file:///home/user/Pictures/", "me.png", ""},
        {"file:///etc/", "passwd", ""},
        {"/etc/", "passwd", ""},
        {"ftp://w1.weather.gov/", "skc.jpg", ""},
        {"qrc:/images/", "plate.png", ""},
        {"http:///", "skc.jpg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + c.name);
        const std::unique_ptr<QDomDocument> document =
            parse(observation("A, OK", "t", "40.0",
                              std::string("<icon_url_base>") + c.base +
                                  "</icon_url_base><icon_url_name>" + c.name + "</icon_url_name>"));
        PropertyMap values;
        std::string refusal;
        LogCapture log;

        ASSERT_TRUE(CurrentNWSWeatherInfoProviderImpl::readObservation(*document, values, refusal))
            << refusal;

        EXPECT_EQ(values[PROP_ICON_URL], c.kept);
        // Warnings are expected exactly for the refused cases, and never for a kept address.
        const bool refused = std::string(c.kept).empty();
        EXPECT_EQ(log.count(std::string("WARN: The condition icon \"") + c.base + c.name +
                            "\" is not a web address; it is not fetched."),
                  refused ? 1 : 0)
            << log.text();
    }
}

// These documents are all accepted. The cases check that an element which is empty, NA, padded
// with blanks or nested too deep reads as no value or a trimmed one, and never causes a refusal.
TEST(CurrentNWSObservationReadTest, OptionalValuesWithoutAReadingReadAsAbsent) {
    struct Case {
        const char* name;
        std::string extra;
        PropertyMap expected;  // the entries checked
        int warnings;
    };
    // Wind directions are shortened (North to N, Southeast to SE) and values are trimmed; 12.7 mph
    // gives 20.4 km/h. An empty weather element stays empty, but weather that is missing from the
    // root's direct children reads as Unknown. At 40 °F with NA wind, no feels-like is given
    // instead of a wind chill for 0 mph.
    const std::vector<Case> cases = {
        {"empty weather stays empty", "<weather></weather>", {{PROP_WEATHER, ""}}, 0},
        {"wind NA: no speed, and no wind chill from a wind of 0",
         "<wind_dir>North</wind_dir><wind_mph>NA</wind_mph>",
         {{PROP_WIND_MPH, ""},
          {PROP_WIND_KMH, ""},
          {PROP_WIND_DIR, "N"},
          {PROP_FEELS_LIKE_F, ""},
          {PROP_FEELS_LIKE_C, ""}},
         1},
        {"values with blanks around them",
         "<wind_dir> Southeast </wind_dir><wind_mph>\n 12.7 </wind_mph><weather> Fog </weather>",
         {{PROP_WIND_MPH, "12.7"},
          {PROP_WIND_KMH, "20.4"},
          {PROP_WIND_DIR, "SE"},
          {PROP_WEATHER, "Fog"}},
         0},
        {"element deeper than the root's children is absent",
         "<image><weather>Fair</weather><wind_mph>9.0</wind_mph></image>",
         {{PROP_WEATHER, "Unknown"}, {PROP_WIND_MPH, ""}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QDomDocument> document =
            parse(observation("A, OK", "t", "40.0", c.extra));
        PropertyMap values;
        std::string refusal;
        LogCapture log;

        ASSERT_TRUE(CurrentNWSWeatherInfoProviderImpl::readObservation(*document, values, refusal))
            << refusal;

        // Only the listed entries are checked; the rest of the map is not compared here.
        for (const auto& entry : c.expected) {
            EXPECT_EQ(values[entry.first], entry.second) << "property " << entry.first;
        }
        EXPECT_EQ(log.count("WARN"), c.warnings) << log.text();
    }
}

// --- the observation address ------------------------------------------------------------

namespace {

// Reads the address a provider would fetch, without fetching it.
class ObservationUrl : public CurrentNWSWeatherInfoProviderImpl {
public:
    using CurrentNWSWeatherInfoProviderImpl::CurrentNWSWeatherInfoProviderImpl;
    // Exposes the protected buildUrl so the address can be checked without any network request.
    std::string url() const { return buildUrl(); }
};

}  // namespace

// A blank variable counts as unset. A bare host:port gets http, and a value that already has a
// scheme is used as given. The path is the same in every case.
TEST(CurrentNWSObservationUrlTest, TheForecastHostOverHttpsUnlessTheVariableNamesAnother) {
    const struct {
        const char* variable;  // nullptr: not set
        const char* url;
    } cases[] = {
        {nullptr, "https://forecast.weather.gov/xml/current_obs/KATT.xml"},
        {"  ", "https://forecast.weather.gov/xml/current_obs/KATT.xml"},
        {"127.0.0.1:8099", "http://127.0.0.1:8099/xml/current_obs/KATT.xml"},
        {"https://obs.example.test", "https://obs.example.test/xml/current_obs/KATT.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable != nullptr ? c.variable : "(unset)");
        if (c.variable != nullptr) {
            // qputenv changes the environment of the whole test process, so the variable is
            // cleared after the loop for the tests that follow.
            qputenv("OMBRIX_NWS_HOST", c.variable);
        } else {
            qunsetenv("OMBRIX_NWS_HOST");
        }
        EXPECT_EQ(ObservationUrl("KATT").url(), c.url);
    }
    qunsetenv("OMBRIX_NWS_HOST");
}

// A station id from the settings cannot add a path, a query or a fragment of its own.
TEST(CurrentNWSObservationUrlTest, TheStationIdIsPercentEncoded) {
    // Characters that would start a query, a fragment or a new path segment ("?", "=", "#", "/",
    // space) come out as %XX escapes. The ".xml" suffix is added after encoding, so it always ends
    // the path.
    qputenv("OMBRIX_NWS_HOST", "127.0.0.1:8099");
    const struct {
        const char* station;
        const char* url;
    } cases[] = {
        {"KAUS.xml?x=1#", "http://127.0.0.1:8099/xml/current_obs/KAUS.xml%3Fx%3D1%23.xml"},
        {"../../etc/K", "http://127.0.0.1:8099/xml/current_obs/..%2F..%2Fetc%2FK.xml"},
        {"K AU", "http://127.0.0.1:8099/xml/current_obs/K%20AU.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.station);
        EXPECT_EQ(ObservationUrl(c.station).url(), c.url);
    }
    qunsetenv("OMBRIX_NWS_HOST");
}

// An out-of-range number is dropped with one WARN, unlike a non-number temp_f, which refuses the
// whole document. Values derived from the dropped reading are dropped too (Celsius, millibars,
// km/h, feels-like). A published value is kept, though: temp_c stays 21.1 when temp_f is 1e30. The
// range ends themselves, such as 150 °F, 0 mph and 100 mi, are valid readings.
TEST(CurrentNWSObservationReadTest, AReadingOutsideItsRangeIsNoReadingAndNothingComesOfIt) {
    struct Case {
        const char* name;
        std::string tempF;
        std::string extra;
        PropertyMap expected;  // the entries checked
        const char* warning;   // the one WARN line
    };
    const std::vector<Case> cases = {
        {"temperature 1e30: no reading, no feels-like",
         "1e30",
         "",
         {{PROP_TEMP_F, ""},
          {PROP_TEMP_C, "21.1"},
          {PROP_FEELS_LIKE_F, ""},
          {PROP_FEELS_LIKE_C, ""}},
         "WARN: temp_f 1e30 is outside the range -100 to 150; read as absent."},
        {"temperature 1e10", "1e10", "", {{PROP_TEMP_F, ""}}, "temp_f 1e10 is outside"},
        {"temperature just below the range", "-100.1", "", {{PROP_TEMP_F, ""}}, "temp_f -100.1"},
        {"pressure -1e39 (-inf as a float): no millibars",
         "70.0",
         "<pressure_in>-1e39</pressure_in>",
         {{PROP_PRESSURE_IN, ""}, {PROP_PRESSURE_MB, ""}},
         "WARN: pressure_in -1e39 is outside the range 25 to 35; read as absent."},
        {"wind 1e10: no speed in either unit, no wind chill",
         "40.0",
         "<wind_mph>1e10</wind_mph>",
         {{PROP_WIND_MPH, ""}, {PROP_WIND_KMH, ""}, {PROP_FEELS_LIKE_F, ""}},
         "WARN: wind_mph 1e10 is outside the range 0 to 300; read as absent."},
        {"negative wind", "70.0", "<wind_mph>-3</wind_mph>", {{PROP_WIND_MPH, ""}}, "wind_mph -3"},
        {"visibility -5",
         "70.0",
         "<visibility_mi>-5</visibility_mi>",
         {{PROP_VISIBILITY_MI, ""}, {PROP_VISIBILITY_KM, ""}},
         "WARN: visibility_mi -5 is outside the range 0 to 100; read as absent."},
        {"visibility NA",
         "70.0",
         "<visibility_mi>NA</visibility_mi>",
         {{PROP_VISIBILITY_MI, ""}, {PROP_VISIBILITY_KM, ""}},
         "WARN: visibility_mi is not a number: \"NA\"; read as absent."},
        {"humidity 1e30 in the heat: no heat index",
         "95.0",
         "<relative_humidity>1e30</relative_humidity>",
         {{PROP_RELATIVE_HUMIDITY, ""}, {PROP_FEELS_LIKE_F, ""}, {PROP_TEMP_F, "95.0"}},
         "WARN: relative_humidity 1e30 is outside the range 0 to 100; read as absent."},
        {"humidity absurd in the mild: feels like the air",
         "70.0",
         "<relative_humidity>101</relative_humidity>",
         {{PROP_RELATIVE_HUMIDITY, ""}, {PROP_FEELS_LIKE_F, "70.0"}},
         "relative_humidity 101"},
        {"dew point -1e39",
         "70.0",
         "<dewpoint_f>-1e39</dewpoint_f><dewpoint_c>1e30</dewpoint_c>",
         {{PROP_DEWPOINT_F, ""}, {PROP_DEWPOINT_C, ""}},
         "dewpoint_f -1e39"},
        {"the edges of the ranges are readings",
         "150",
         "<wind_mph>0</wind_mph><visibility_mi>100</visibility_mi>",
         {{PROP_TEMP_F, "150"}, {PROP_WIND_KMH, "0.0"}, {PROP_VISIBILITY_KM, "160.9"}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The element given in extra comes first, so that it is the one read.
        std::string document = observation("A, OK", "t", c.tempF);
        // 21 is the length of "<current_observation>", so extra goes right after the opening tag,
        // ahead of the elements observation() writes. That makes the injected element the first
        // match and the one read.
        document.insert(document.find("<current_observation>") + 21, c.extra);
        PropertyMap values;
        std::string refusal;
        LogCapture log;

        ASSERT_TRUE(
            CurrentNWSWeatherInfoProviderImpl::readObservation(*parse(document), values, refusal))
            << refusal;

        for (const auto& entry : c.expected) {
            EXPECT_EQ(values[entry.first], entry.second) << "property " << entry.first;
        }
        // Only the dew point case expects two warnings, because both dewpoint_f and dewpoint_c are
        // out of range; a case with no warning text expects none at all.
        const int expectedWarnings =
            c.warning == nullptr ? 0 : (std::string(c.name).rfind("dew point", 0) == 0 ? 2 : 1);
        EXPECT_EQ(log.count("WARN"), expectedWarnings) << log.text();
        if (c.warning != nullptr) {
            // The listed warning only has to appear somewhere in the log, so a shortened fragment
            // such as "wind_mph -3" is enough.
            EXPECT_TRUE(log.contains(c.warning)) << log.text();
        }
    }
}

// --- updates against the loopback server ----------------------------------------------------

namespace {

class CurrentNWSWeatherInfoProviderImplTest : public ::testing::Test {
protected:
    // Points the provider at the loopback server and routes status-bar messages into
    // statusMessages. The own station is KOWN at (35, −97); the retry handler measures alternates
    // from this position.
    void SetUp() override {
        SKIP_FETCH_TESTS_UNDER_TSAN();
        qputenv("OMBRIX_NWS_HOST", server.host().c_str());
        StatusService::Instance().registerUpdateHandler(
            StatusService::UpdateHandler(this, &CurrentNWSWeatherInfoProviderImplTest::onStatus));
        model = std::make_unique<CurrentWeatherInfoModel>();
        location.stationId = "KOWN";
        location.position = std::make_shared<std::pair<float, float>>(35.0f, -97.0f);
    }
    // Clears the StatusService handler first, so the singleton holds nothing bound to this fixture
    // once the test ends. The model, and with it the provider, is then destroyed, and the
    // notification service is reset for the next test.
    void TearDown() override {
        StatusService::Instance().registerUpdateHandler(StatusService::UpdateHandler());
        qunsetenv("OMBRIX_NWS_HOST");
        model.reset();
        NotificationService::Instance().reset();
    }
    // Keeps only the text of each status message, in the order received.
    void onStatus(const StatusMessage_t& message) { statusMessages.push_back(message.message); }

    // Installs a provider for the location's station, with a retry handler on the fixture
    // stations unless withHandler is false, and returns it (the model owns it).
    CurrentNWSWeatherInfoProviderImpl* install(bool withHandler = true) {
        // The handler keeps a pointer to the fixture's location and searches for alternates within
        // 20.0 (the "twenty miles" of the test names); without a handler the provider gets a null
        // one.
        std::unique_ptr<NWSCurrentWeatherInfoProviderRetryHandler> handler;
        if (withHandler) {
            handler = std::make_unique<NWSCurrentWeatherInfoProviderRetryHandler>(&location, 20.0f,
                                                                                  *codes);
        }
        auto provider = std::make_unique<CurrentNWSWeatherInfoProviderImpl>(location.stationId,
                                                                            std::move(handler));
        // The raw pointer stays valid only while the model holds this provider; installing another
        // one, or TearDown, ends its life.
        CurrentNWSWeatherInfoProviderImpl* const raw = provider.get();
        model->setProvider(std::move(provider));
        return raw;
    }

    // The stations requested, in order.
    std::vector<std::string> requested() const {
        // Collects the request path for each request the server recorded, so comparisons use
        // obsPath values.
        std::vector<std::string> stations;
        for (const HttpTestServer::Request& request : server.requests()) {
            stations.push_back(request.path);
        }
        return stations;
    }

    HttpTestServer server;
    // A fresh code service for each fixture instance, so station lookups made by one test are not
    // seen by another.
    NWSCodeServiceTestAccess::Ptr codes = NWSCodeServiceTestAccess::create(kCodes);
    Location_t location;
    std::unique_ptr<CurrentWeatherInfoModel> model;
    std::vector<std::string> statusMessages;
};

// The index of the first log line holding fragment, or -1.
int lineOf(const std::vector<std::string>& lines, const std::string& fragment) {
    // Used to compare the positions of log lines; -1 for a missing line makes the ordered
    // comparison below fail.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(fragment) != std::string::npos) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

TEST_F(CurrentNWSWeatherInfoProviderImplTest, OwnStationGoodIsPublishedWithoutRetries) {
    // KAAA is routed but must never be asked for, because the own station answers with a usable
    // observation.
    server.addRoute(obsPath("KOWN"), HttpTestServer::fixture("obs/calm_night_crlf.xml"));
    server.addRoute(obsPath("KAAA"), HttpTestServer::ok(observation("First, OK", "t1")));
    CurrentNWSWeatherInfoProviderImpl* const provider = install();
    // Created after install, so only the update's own lines are captured.
    LogCapture log;

    EXPECT_TRUE(model->performTask());

    EXPECT_EQ(requested(), std::vector<std::string>{obsPath("KOWN")});
    EXPECT_EQ(provider->getUrl(), server.url(obsPath("KOWN")));
    EXPECT_EQ(model->getLocation(), "Ca\u00f1on City Fremont County Airport, CO");
    EXPECT_EQ(model->getObservationTime(), "Last Updated on Aug 12 2013, 8:52 pm MDT");
    EXPECT_TRUE(statusMessages.empty());
    // The begin line names the full server URL of the own station and ends in " ..." and a
    // newline.
    EXPECT_TRUE(log.contains("INFO: Begin current conditions update from " +
                             server.url(obsPath("KOWN")) + " ...\n"))
        << log.text();
    EXPECT_TRUE(log.contains("INFO: Current conditions update complete.\n"));
    EXPECT_EQ(log.count("Attempting"), 0);
    // The station table was never needed.
    EXPECT_TRUE(codes->getStationIds().empty());
}

// The first run publishes the own station at 10:53. The second run gets the same time back, treats
// it as old, and walks the alternates: KAAA (404), KBBB (a web page), then KCCC, which is
// accepted. KDDD is never asked for.
TEST_F(CurrentNWSWeatherInfoProviderImplTest, OldOwnStationTriesAlternatesInDistanceOrder) {
    server.addRoute(obsPath("KOWN"), HttpTestServer::ok(observation("Own, OK", "10:53")));
    server.addRoute(obsPath("KAAA"), HttpTestServer::status(404, "<html>Not Found</html>"));
    server.addRoute(obsPath("KBBB"),
                    HttpTestServer::ok("<html><body><p>Moved<br></body></html>", "text/html"));
    server.addRoute(obsPath("KCCC"), HttpTestServer::ok(observation("Third, OK", "10:52", "71.0")));
    server.addRoute(obsPath("KDDD"), HttpTestServer::ok(observation("Fourth, OK", "10:51")));
    CurrentNWSWeatherInfoProviderImpl* const provider = install();
    ASSERT_TRUE(model->performTask());
    ASSERT_EQ(model->getLocation(), "Own, OK");
    // Captures only the second run, the one that falls back to alternates.
    LogCapture log;

    // The own station still has the same observation an hour later.
    EXPECT_TRUE(model->performTask());

    const std::vector<std::string> expected = {obsPath("KOWN"), obsPath("KOWN"), obsPath("KAAA"),
                                               obsPath("KBBB"), obsPath("KCCC")};
    EXPECT_EQ(requested(), expected);
    EXPECT_EQ(model->getLocation(), "Third, OK");
    EXPECT_EQ(model->getObservationTime(), "10:52");
    // The provider keeps its own station id while getUrl reports the alternate that was used, so
    // the next run starts from KOWN again.
    EXPECT_EQ(provider->getStationId(), "KOWN");
    EXPECT_EQ(provider->getUrl(), server.url(obsPath("KCCC")));

    // Each failed alternate is reported, to the log and the status bar, before the next one.
    const std::vector<std::string> lines = log.lines();
    // The checks below require this order: the old notice, then each attempt followed by its
    // error, with the completion line last.
    const int old = lineOf(lines, "INFO: Current conditions is old. Not going to make the update.");
    const int tryA = lineOf(lines, "Attempting current conditions update from alternate location " +
                                       server.url(obsPath("KAAA")));
    const int errorA = lineOf(lines, "ERROR: Error retrieving document: ");
    const int tryB = lineOf(lines, "Attempting current conditions update from alternate location " +
                                       server.url(obsPath("KBBB")));
    const int errorB = lineOf(lines, "ERROR: Document unsupported.");
    const int tryC = lineOf(lines, "Attempting current conditions update from alternate location " +
                                       server.url(obsPath("KCCC")));
    const int done = lineOf(lines, "INFO: Current conditions update complete.");
    EXPECT_TRUE(old >= 0 && old < tryA && tryA < errorA && errorA < tryB && tryB < errorB &&
                errorB < tryC && tryC < done)
        << log.text();
    // A web page is told as what it is, not as a broken document.
    EXPECT_EQ(statusMessages, (std::vector<std::string>{
                                  "Could not update current weather. ",
                                  "Could not update current weather. Document unsupported.\n"
                                  "The service answered with a web page (text/html) from " +
                                      server.url(obsPath("KBBB")) + ", not with a document."}));

    // The next run starts from the own station, which has a new observation now.
    server.addRoute(obsPath("KOWN"), HttpTestServer::ok(observation("Own, OK", "11:53")));
    EXPECT_TRUE(model->performTask());
    EXPECT_EQ(requested().back(), obsPath("KOWN"));
    // Exactly one new request, for KOWN: the alternates are not tried again once the own station
    // is current.
    EXPECT_EQ(requested().size(), expected.size() + 1);
    EXPECT_EQ(model->getLocation(), "Own, OK");
}

// Five failures in a row: a 404, an empty body, a missing observation_time, an NA temperature and
// a 500. KEEE would be accepted but is never requested, because only four alternates are tried;
// the run reports false and publishes nothing.
TEST_F(CurrentNWSWeatherInfoProviderImplTest, AtMostFourAlternatesWithinTwentyMilesAreTried) {
    // The own station has none; neither has any alternate, each in its own way.
    server.addRoute(obsPath("KOWN"), HttpTestServer::status(404));
    server.addRoute(obsPath("KAAA"), HttpTestServer::ok(""));
    server.addRoute(obsPath("KBBB"),
                    HttpTestServer::ok("<current_observation><location>Second, OK</location>"
                                       "<temp_f>50</temp_f></current_observation>"));
    server.addRoute(obsPath("KCCC"), HttpTestServer::ok(observation("Third, OK", "t", "NA")));
    server.addRoute(obsPath("KDDD"), HttpTestServer::status(500, "oops"));
    server.addRoute(obsPath("KEEE"), HttpTestServer::ok(observation("Fifth, OK", "t")));
    server.addRoute(obsPath("KFFF"), HttpTestServer::ok(observation("Far, OK", "t")));
    CurrentNWSWeatherInfoProviderImpl* const provider = install();
    LogCapture log;

    EXPECT_FALSE(model->performTask());

    const std::vector<std::string> expected = {obsPath("KOWN"), obsPath("KAAA"), obsPath("KBBB"),
                                               obsPath("KCCC"), obsPath("KDDD")};
    EXPECT_EQ(requested(), expected);
    // One status message for the own station and one for each of the four alternates.
    EXPECT_EQ(statusMessages.size(), 5u);
    EXPECT_TRUE(log.contains("ERROR: Node validation error: observation_time does not exist.\n"))
        << log.text();
    EXPECT_TRUE(log.contains("ERROR: Document unsupported.\ntemp_f is not a number: \"NA\"\n"))
        << log.text();
    EXPECT_EQ(model->getLocation(), "");
    EXPECT_EQ(provider->getStationId(), "KOWN");
}

TEST_F(CurrentNWSWeatherInfoProviderImplTest, WithoutAlternatesTheOwnStationFailureStands) {
    struct Case {
        const char* name;
        bool withHandler;
        std::string station;  // the own station
        std::string logLine;
    };
    // With no alternate in range, or no handler at all, only the own station is requested and only
    // one status message follows.
    const std::vector<Case> cases = {
        {"no station within twenty miles", true, "KLON", ""},
        {"no retry handler", false, "KOWN", "INFO: No retry handler available.\n"},
    };
    // Added once before the loop; the server is a fixture member, so the route survives the
    // TearDown and SetUp calls below.
    server.addRoute(obsPath("KAAA"), HttpTestServer::ok(observation("First, OK", "t")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the fixture steps by hand to get a fresh model, handler registration and location.
        // SetUp puts a new position pair in place, so the move made for KLON does not carry over
        // to the next case.
        TearDown();
        SetUp();
        statusMessages.clear();
        if (c.station == "KLON") {
            *location.position = std::make_pair(40.0f, -100.0f);
        }
        location.stationId = c.station;
        // Counted before install, because the server and its request log outlive each pass of the
        // loop.
        const int before = server.requestCount();
        install(c.withHandler);
        LogCapture log;

        EXPECT_FALSE(model->performTask());

        EXPECT_EQ(server.requestCount(), before + 1);
        EXPECT_EQ(server.requestCount(obsPath(c.station)), 1);
        EXPECT_EQ(log.count("Attempting"), 0) << log.text();
        EXPECT_EQ(statusMessages.size(), 1u);
        if (!c.logLine.empty()) {
            EXPECT_TRUE(log.contains(c.logLine)) << log.text();
        }
    }
}

TEST_F(CurrentNWSWeatherInfoProviderImplTest, UrlNeedsAStationAndTestChecksTheDocument) {
    server.addRoute(obsPath("KOWN"), HttpTestServer::fixture("obs/cold_old_format.xml"));
    server.addRoute(obsPath("KDTO"), HttpTestServer::fixture("obs/no_humidity.xml"));
    server.addRoute(obsPath("KNOT"),
                    HttpTestServer::ok("<current_observation><location>No Temperature, OK"
                                       "</location><observation_time>t</observation_time>"
                                       "</current_observation>"));
    LogCapture log;

    // test() fetches the station's document and checks it, without a model. answeredTest is true
    // whenever the server sent a response that was read, even one the check refused.
    const struct {
        const char* station;
        bool passes;
        bool answered;  // a refused answer is an answer all the same
    } cases[] = {
        {"KOWN", true, true},   {"KDTO", true, true}, {"KNOT", false, true},
        {"KNON", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.station);
        CurrentNWSWeatherInfoProviderImpl provider(c.station);
        EXPECT_EQ(provider.test(), c.passes);
        EXPECT_EQ(provider.answeredTest(), c.answered);
    }

    EXPECT_TRUE(log.contains("ERROR: Node validation error: temp_f does not exist.\n"))
        << log.text();
    // Logged for the empty station id, whose provider has no address to fetch.
    EXPECT_TRUE(log.contains("ERROR: No URL\n")) << log.text();
    EXPECT_EQ(server.requestCount(), 4);
}
