/*
 * Tests how the retry handler offers alternate weather stations around a location, using a fixture
 * station table and distances in miles. Across the cases it skips the nearest station, stops at
 * the first station beyond the distance limit, and repeats the same list after reset(). A location
 * without a position, or a missing station file, yields no retries and logs an error. When the
 * position is missing, the position cached for the zip code is used, and the location record is
 * left unchanged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "NWSCodeServiceTestAccess.h"
#include "TempDir.h"
#include "services/FileService.h"
#include "weather/Location_t.h"
#include "weather/NWSCurrentWeatherInfoProviderRetryHandler.h"

using testsupport::LogCapture;
using vpcore::Location_t;
using vpcore::NWSCodeServiceTestAccess;
using vpcore::NWSCurrentWeatherInfoProviderRetryHandler;

namespace {

// OMBRIX_FIXTURE_DIR is a build-time macro; this directory holds the station table the code
// service reads.
const std::string kCodes = std::string(OMBRIX_FIXTURE_DIR) + "/obs/codes";

// Every station the handler offers in one pass.
std::vector<std::string> pass(NWSCurrentWeatherInfoProviderRetryHandler& handler) {
    std::vector<std::string> offered;
    // The cap of 10 makes a handler that never reports exhaustion return a long list that fails
    // the comparison, instead of looping forever.
    while (handler.hasMoreRetries() && offered.size() < 10) {
        offered.push_back(handler.nextRetry());
    }
    return offered;
}

// Every test location claims the station KOWN, and its position is a shared (latitude, longitude)
// pair that a test can reset to null.
Location_t locationAt(float latitude, float longitude) {
    Location_t location;
    location.stationId = "KOWN";
    location.position = std::make_shared<std::pair<float, float>>(latitude, longitude);
    return location;
}

}  // namespace

TEST(NWSCurrentWeatherInfoProviderRetryHandlerTest, OffersTheNearestStationsButTheFirst) {
    // The fixture stations lie about 3.45 miles apart north of (35, -97): KOWN on it, then
    // KAAA, KBBB, KCCC, KDDD, KEEE (17.3 miles) and KFFF (27.6 miles).
    struct Case {
        const char* name;
        std::pair<float, float> position;
        float maxDistance;
        std::vector<std::string> offered;
    };
    // With the 8-mile limit, KAAA (3.45) and KBBB (6.9) are offered, and KCCC (about 10.35) ends
    // the search. At 35.26 north, about 17.9 miles up, KEEE (about 0.7 away) is nearest and
    // skipped, followed by KDDD 4.1, KCCC 7.6, KFFF 9.7 and KBBB 11.
    const std::vector<Case> cases = {
        {"five nearest, the own station skipped",
         {35.0f, -97.0f},
         20.0f,
         {"KAAA", "KBBB", "KCCC", "KDDD"}},
        {"the search stops at the first station too far away",
         {35.0f, -97.0f},
         8.0f,
         {"KAAA", "KBBB"}},
        {"only the own station near", {40.0f, -100.0f}, 20.0f, {}},
        {"the nearest is skipped even when it is not the own station",
         {35.26f, -97.0f},
         20.0f,
         {"KDDD", "KCCC", "KFFF", "KBBB"}},
    };
    auto codes = NWSCodeServiceTestAccess::create(kCodes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Location_t location = locationAt(c.position.first, c.position.second);
        NWSCurrentWeatherInfoProviderRetryHandler handler(&location, c.maxDistance, *codes);

        EXPECT_EQ(pass(handler), c.offered);
        // Once the list is used up, the handler must keep reporting no retries.
        EXPECT_FALSE(handler.hasMoreRetries());

        // A reset starts the next pass from the first alternate again.
        handler.reset();
        EXPECT_EQ(pass(handler), c.offered);
    }
}

TEST(NWSCurrentWeatherInfoProviderRetryHandlerTest, NoPositionOrNoStationTableGivesNoRetries) {
    testsupport::TempDir empty;
    // The empty temporary directory gives a code service whose station file cannot be opened.
    auto missingTable = NWSCodeServiceTestAccess::create(empty.path());
    auto codes = NWSCodeServiceTestAccess::create(kCodes);
    Location_t noPosition = locationAt(0, 0);
    noPosition.position.reset();
    const Location_t located = locationAt(35.0f, -97.0f);
    struct Case {
        const char* name;
        const Location_t* location;
        vpcore::NWSCodeService& codes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"location without position", &noPosition, *codes,
         "ERROR: No alternate stations: the location has no position.\n"},
        {"station file missing", &located, *missingTable,
         "ERROR: No alternate stations: Could not open " + empty.path() +
             "/NWS_Current_Conditions_Codes.xml for reading.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NWSCurrentWeatherInfoProviderRetryHandler handler(c.location, 20.0f, c.codes);
        LogCapture log;

        EXPECT_FALSE(handler.hasMoreRetries());

        EXPECT_TRUE(log.contains(c.error)) << log.text();
    }
    // Once the position is known, the same handler finds the stations.
    noPosition.position = std::make_shared<std::pair<float, float>>(35.0f, -97.0f);
    // The position is now set on the same record, so a handler built from it gets stations.
    NWSCurrentWeatherInfoProviderRetryHandler handler(&noPosition, 20.0f, *codes);
    EXPECT_FALSE(pass(handler).empty());
}

// After a restart the location's record has no position when its station failed the start's
// check: the alternates come from its zip code's cached position, as on the first run.
TEST(NWSCurrentWeatherInfoProviderRetryHandlerTest, WithoutAPositionTheZipCodesCachedOneIsUsed) {
    testsupport::TempDir data;
    // Each line maps a zip code to a cached "latitude longitude" pair. Zip 73401 sits on KOWN's
    // fixture position.
    data.writeFile("CoordsCache.db", "10001,40.0 -100.0\n73401,35.0 -97.0\n");
    vpcore::FileService& files = vpcore::FileService::Instance();
    const std::string previousDataPath = files.getApplicationDataPath();
    // The path needs its trailing slash. It is put back before the expectations run, so a failure
    // does not leave the shared FileService pointing at the deleted directory.
    files.setApplicationDataPath(data.path() + "/");
    auto codes = NWSCodeServiceTestAccess::create(kCodes);
    Location_t restored = locationAt(0, 0);
    restored.position.reset();
    restored.zipCode = "73401";
    LogCapture log;

    NWSCurrentWeatherInfoProviderRetryHandler handler(&restored, 20.0f, *codes);
    const std::vector<std::string> first = pass(handler);
    handler.reset();
    const std::vector<std::string> second = pass(handler);

    files.setApplicationDataPath(previousDataPath);
    const std::vector<std::string> expected = {"KAAA", "KBBB", "KCCC", "KDDD"};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    // A zero count shows the cached position served both passes, with no fallback to the
    // no-position error.
    EXPECT_EQ(log.count("No alternate stations"), 0) << log.text();
    EXPECT_FALSE(restored.position) << "the shared record is not written from this thread";
}
