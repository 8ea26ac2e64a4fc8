/*
 * Exercises NWSCodeService through its test-access factory, which builds a service that reads its
 * data files from a given folder, so each test can point it at the checked-in fixtures, a fresh
 * TempDir, or the shipped resources. The sections cover, in turn: parsing of countyCodes.txt,
 * county matching by indexOf, zipcodes.csv, the station XML and the nearest-station search,
 * radar_ids.xml found through FileService's install path, the fixed-width zipcodePositions.txt,
 * first loads racing across threads, and checks against the real data. Tables load lazily on the
 * first lookup that needs them, and a failed load caches nothing, so a later call on the same
 * service reads the file again. LogCapture objects are made after setup, so their counts see only
 * the calls under test.
 */
#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ExceptionText.h"
#include "LogCapture.h"
#include "NWSCodeServiceTestAccess.h"
#include "TempDir.h"
#include "services/FileService.h"
#include "weather/NWSCodeService.h"
#include "weather/UnsupportedStateException.h"

using vpcore::FileService;
using vpcore::NWSCodeService;
using vpcore::NWSCodeServiceTestAccess;
using vpcore::UnsupportedStateException;
using County = NWSCodeService::CountyAlertCode_t;
using Position = std::pair<float, float>;
using Sites = std::vector<std::pair<std::string, std::string>>;

namespace {

// Fixture install root; radar lookups look for resources/radar_ids.xml under an install path,
// while the other tables are read straight from the resources folder handed to create.
const std::string kFixtureInstall = std::string(OMBRIX_FIXTURE_DIR) + "/codes";
const std::string kFixtureResources = kFixtureInstall + "/resources";
// The shipped data files in the source tree, used by the real-data and concurrency tests.
const std::string kRealResources = std::string(OMBRIX_SOURCE_DIR) + "/resources";

// Great-circle distance in miles, in double precision, to check the single-precision search.
double referenceMiles(Position a, Position b) {
    const double rad = 3.14159265358979323846 / 180.0;
    const double dLat = (b.first - a.first) * rad;
    const double dLon = (b.second - a.second) * rad;
    // Haversine term: h is the squared half-chord between the points, with every angle in radians;
    // for real positions it stays within 0 and 1, so both square roots below are defined.
    const double h = std::pow(std::sin(dLat / 2), 2) + std::cos(a.first * rad) *
                                                           std::cos(b.first * rad) *
                                                           std::pow(std::sin(dLon / 2), 2);
    // The central angle 2·atan2(√h, √(1−h)) times a 6371 km mean earth radius gives kilometres,
    // and dividing by 1.609344 km per mile gives miles; a quarter of the way round, for example,
    // is 6371·π/2 ≈ 10008 km ≈ 6218 miles.
    return 6371.0 * 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h)) / 1.609344;
}

// Keeps the order of the pointers, so ordered results compare directly against a list of expected
// ids; every pointer must be non-null.
std::vector<std::string> idsOf(const std::vector<NWSCodeService::Station_t*>& stations) {
    std::vector<std::string> ids;
    for (const NWSCodeService::Station_t* station : stations) {
        ids.push_back(station->id);
    }
    return ids;
}

// Restores the install folder that radar lookups read from.
class InstallPath {
public:
    // Sets the process-wide FileService install path for this object's lifetime.
    explicit InstallPath(const std::string& path) { FileService::Instance().setInstallPath(path); }
    // Resets to an empty path, not to the earlier value, so nested InstallPath objects do not
    // restore the outer one.
    ~InstallPath() { FileService::Instance().setInstallPath(""); }
};

}  // namespace

// --- countyCodes.txt ---------------------------------------------------------------------

TEST(NWSCodeServiceCountyCodesTest, ReadsBlocksTrimmedAndSortedByteWise) {
    // The lookup triggers the lazy load; getCodes is only inspected after a lookup has filled the
    // table.
    auto service = NWSCodeServiceTestAccess::create(kFixtureResources);
    service->getStateAlertCodes("TX");

    // The fixture mixes CRLF and LF, holds a blank line and a line of blanks, and lists states
    // and counties out of order.
    const NWSCodeService::CodeTable& codes = service->getCodes();
    // Three state blocks, sorted by name whatever their order in the file.
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0].first, "Missouri");
    EXPECT_EQ(codes[1].first, "Texas");
    EXPECT_EQ(codes[2].first, "Virginia");
    std::vector<std::pair<std::string, std::string>> texas;
    // Texas counties as (name, id) pairs, sorted within the block, with the blanks around each
    // field trimmed.
    for (const County& county : codes[1].second) {
        texas.emplace_back(county.county, county.countyId);
    }
    const std::vector<std::pair<std::string, std::string>> expectedTexas = {
        {"Bexar", "TXC029"}, {"DeWitt", "TXC123"}, {"Travis", "TXC453"}};
    EXPECT_EQ(texas, expectedTexas);
    // Byte order: "St. Louis" before "St. Louis City" before "Ste. Genevieve".
    ASSERT_EQ(codes[0].second.size(), 3u);
    EXPECT_EQ(codes[0].second[0].county, "St. Louis");
    EXPECT_EQ(codes[0].second[1].county, "St. Louis City");
    EXPECT_EQ(codes[0].second[2].county, "Ste. Genevieve");
    // Richmond City at index 1 shows Virginia's counties are sorted too, and that a name with a
    // blank in it keeps its full text.
    EXPECT_EQ(codes[2].second[1].county, "Richmond City");
    EXPECT_EQ(codes[2].second[1].countyId, "VAC760");
}

TEST(NWSCodeServiceCountyCodesTest, StateLinesAndByteOrder) {
    testsupport::TempDir dir;
    // The file opens with three non-ASCII bytes that the parser must drop, since the first state
    // still reads as Puerto Rico; a state line needs blanks before the three hyphens.
    dir.writeFile("countyCodes.txt",
                  "\xEF\xBB\xBF"
                  "  Puerto Rico ---\n"
                  "Rincon, PRC117\n"
                  "Guam---, GUC010\n"  // no blank before the hyphens: a county line
                  "Hyphen-Named State ---\n"
                  "lower, XXC002\n"
                  "Upper, XXC001\n");
    auto service = NWSCodeServiceTestAccess::create(dir.path());
    // A lower-case abbreviation loads the table like any other lookup.
    service->getStateAlertCodes("pr");
    const NWSCodeService::CodeTable& codes = service->getCodes();
    ASSERT_EQ(codes.size(), 2u);
    // The state line "Hyphen-Named State ---" yields only "Hyphen": the name ends at the first
    // hyphen, not at the " ---" marker.
    EXPECT_EQ(codes[0].first, "Hyphen");
    ASSERT_EQ(codes[0].second.size(), 2u);
    EXPECT_EQ(codes[0].second[0].county, "Upper");  // upper case sorts first
    EXPECT_EQ(codes[0].second[1].county, "lower");
    EXPECT_EQ(codes[1].first, "Puerto Rico");
    ASSERT_EQ(codes[1].second.size(), 2u);
    // "Guam---, GUC010" went under Puerto Rico as a county whose name keeps its hyphens.
    EXPECT_EQ(codes[1].second[0].county, "Guam---");
    EXPECT_EQ(codes[1].second[1].county, "Rincon");
}

TEST(NWSCodeServiceCountyCodesTest, BadFilesFailWithTheLineAndLeaveNothingBehind) {
    // Each case pairs a file body with the exact exception text it must raise.
    struct Case {
        std::string content;
        std::string message;
    };
    // The cases are a county before any state line, a third field, a missing comma, and an empty
    // county name; each message quotes the offending line without its line ending.
    const std::vector<Case> cases = {
        {"Travis, TXC453\nTexas ---\n",
         "Error parsing line Travis, TXC453 :No previous state line set."},
        {"Texas ---\nBexar, TXC029\nTravis, TXC453, TXC999\n",
         "Error parsing line Travis, TXC453, TXC999 :Expected format is county, countyId."},
        {"Texas ---\nTravis TXC453\n",
         "Error parsing line Travis TXC453 :Expected format is county, countyId."},
        {"Texas ---\n, TXC453\n",
         "Error parsing line , TXC453 :Expected format is county, countyId."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        testsupport::TempDir dir;
        dir.writeFile("countyCodes.txt", c.content);
        auto service = NWSCodeServiceTestAccess::create(dir.path());
        EXPECT_EQ(testsupport::exceptionText<>([&] { service->getStateAlertCodes("tx"); }),
                  c.message);
        // A failed parse leaves the code table empty, with no partial states from lines read
        // before the bad one, as in the second case, where Bexar parsed fine first.
        EXPECT_TRUE(service->getCodes().empty());

        // Once the file is mended, the next lookup reads it.
        dir.writeFile("countyCodes.txt", "Texas ---\nTravis, TXC453\n");
        // The same service reads the mended file, so the failure was not cached.
        ASSERT_EQ(service->getStateAlertCodes("tx").size(), 1u);
        EXPECT_EQ(service->getStateAlertCodes("tx")[0].countyId, "TXC453");
    }
}

TEST(NWSCodeServiceCountyCodesTest, MissingFileIsReportedAndReadOnceItExists) {
    testsupport::TempDir dir;
    auto service = NWSCodeServiceTestAccess::create(dir.path());
    // The message names the full path: the folder plus /countyCodes.txt.
    EXPECT_EQ(testsupport::exceptionText<>([&] { service->getStateAlertCodes("tx"); }),
              "Could not open " + dir.path() + "/countyCodes.txt for reading.");
    dir.writeFile("countyCodes.txt", "Texas ---\nTravis, TXC453\n");
    // No new service is needed: the next lookup opens the file now that it exists.
    EXPECT_EQ(service->getStateAlertCodes("tx").size(), 1u);
}

TEST(NWSCodeServiceCountyCodesTest, AbbreviationsInAnyCaseAndUnsupportedStates) {
    auto service = NWSCodeServiceTestAccess::create(kFixtureResources);
    // A reference into the service's own table; its address is compared below.
    const std::vector<County>& upper = service->getStateAlertCodes("TX");
    // Any letter case maps to the same stored vector, not to a copy.
    EXPECT_EQ(&service->getStateAlertCodes("tx"), &upper);
    EXPECT_EQ(&service->getStateAlertCodes("Tx"), &upper);

    struct Case {
        std::string abbrev;
        std::string message;
    };
    // Abbreviations outside the state table report the text as given, untrimmed, so "tx " fails;
    // abbreviations in the table with no block in countyCodes.txt report the full state name
    // instead.
    const std::vector<Case> cases = {
        {"ZZ", "Unrecognized state abbreviation ZZ"},
        {"", "Unrecognized state abbreviation "},
        {"tx ", "Unrecognized state abbreviation tx "},
        {"MH", "Unrecognized state Marshall Islands"},  // in the table, no block in the file
        {"ak", "Unrecognized state Alaska"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abbrev);
        // Placeholder, so a call that does not throw fails the comparison with a readable value.
        std::string message = "<no exception>";
        try {
            service->getStateAlertCodes(c.abbrev);
        } catch (const UnsupportedStateException& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
    }
}

TEST(NWSCodeServiceCountyCodesTest, LoadsOnceAndLogsBeginAndEnd) {
    auto service = NWSCodeServiceTestAccess::create(kFixtureResources);
    // Capture starts after create, so only the two lookups are logged.
    testsupport::LogCapture log;
    service->getStateAlertCodes("tx");
    service->getStateAlertCodes("va");
    EXPECT_EQ(log.count("INFO: NWSCodeService::loadCodes begin ..."), 1);
    EXPECT_EQ(log.count("INFO: NWSCodeService::loadCodes end ..."), 1);
    // Exactly two lines: the second lookup, for another state, reads nothing and logs nothing.
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(NWSCodeServiceLoadTest, LoadingALoadedTableAgainOnlyWarns) {
    auto service = NWSCodeServiceTestAccess::create(kFixtureResources);
    // Kept to prove below that the Texas vector is neither rebuilt nor moved.
    const std::vector<County>& texas = service->getStateAlertCodes("tx");
    float distance = 0;
    // Loads the station table as well, so both tables are full before the reload attempts.
    service->getClosestStation({30.0f, -97.0f}, distance);
    const NWSCodeService::Station_t* const first = service->getStationIds().front().get();

    // Mended or not, the files are not read again.
    testsupport::TempDir empty;
    // An empty folder: a reload that truly read the files would now fail or empty the tables.
    service->setBasePath(empty.path());
    testsupport::LogCapture log;
    // Calls the private loaders directly through the access class, which lookups never do once
    // loaded.
    NWSCodeServiceTestAccess::loadCodes(*service);
    NWSCodeServiceTestAccess::loadStations(*service);
    const std::vector<std::string> lines = log.lines();
    // loadCodes warns at once, while loadStations logs its begin line before it finds the stations
    // already there.
    const std::vector<std::string> expected = {
        "WARN: NWSCodeService::loadCodes Codes are already loaded!",
        "INFO: NWSCodeService::loadStations begin ...",
        "WARN: NWSCodeService::loadStations stations are already loaded!"};
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
    }
    // Nothing changed: three states, the same vector address, nine stations and the same first
    // station object.
    EXPECT_EQ(service->getCodes().size(), 3u);
    EXPECT_EQ(&service->getStateAlertCodes("tx"), &texas);
    EXPECT_EQ(service->getStationIds().size(), 9u);
    EXPECT_EQ(service->getStationIds().front().get(), first);
}

// --- indexOf -----------------------------------------------------------------------------

TEST(NWSCodeServiceIndexOfTest, FindsCountiesSpelledTheOtherWay) {
    // indexOf is static and takes any county list; it returns an index into that list, or -1 when
    // no attempt matches.
    const std::vector<County> counties = {
        {"City of Bristol", "VAC520"}, {"City of Carson", "NVC510"},
        {"De Witt", "TXC123"},         {"Lower Keys in Monroe", "FLC087"},
        {"McKean", "PAC083"},          {"O'Brien", "IAC141"},
        {"St. Clair", "MIC147"},       {"St. Johns", "FLC109"},
        {"St.Lucie", "FLC111"},        {"Ste. Genevieve", "MOC186"},
        {"Travis", "TXC453"},          {"travis", "TXC999"},
        {"Valdez-Cordova", "AKC261"},
    };
    struct Case {
        std::string name;
        int expected;
    };
    // Attempts run in order and the first match wins, which is why TRAVIS stops at index 10 even
    // though a case-blind match would also fit the entry at 11.
    const std::vector<Case> cases = {
        {"Travis", 10},           // 1: exact, not the later lower-case entry
        {"TRAVIS", 10},           // 2: letter case, first match
        {"Carson City", 1},       // 3: "X City" is listed as "City of X"
        {"Saint Clair", 6},       // 4: "Saint" becomes "St."
        {"St Johns", 7},          // 4: "St" becomes "St."
        {"Stlucie", 8},           // 4: "St" becomes "St.", found by letter case
        {"Mc Kean", 4},           // 5: two words become one
        {"Sainte Genevieve", 9},  // 6: attempt 4 makes "St.e Genevieve", the name table fixes it
        {"Obrien", 5},            // 6
        {"Dewitt", 2},            // 6
        {"Monroe", 3},            // 6
        {"Bristol", 0},           // 6
        {"Valdez Cordova", 12},   // 6
        {"Nowhere", -1},         {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NWSCodeService::indexOf(c.name, counties), c.expected);
    }
    // An empty list gives -1 rather than failing.
    EXPECT_EQ(NWSCodeService::indexOf("Travis", {}), -1);
    // A county listed under its own name wins over the name table.
    const std::vector<County> withMonroe = {{"Lower Keys in Monroe", "FLC087"},
                                            {"Monroe", "FLC999"}};
    // Monroe gives 1, its own entry, though the name table would lead to Lower Keys in Monroe at
    // 0.
    EXPECT_EQ(NWSCodeService::indexOf("Monroe", withMonroe), 1);
}

// --- zipcodes.csv ------------------------------------------------------------------------

TEST(NWSCodeServiceZipCodesTest, ExactZipCodesGiveCopiesOfTrimmedRecords) {
    auto service = NWSCodeServiceTestAccess::create(kFixtureResources);
    testsupport::LogCapture log;
    // An owned copy of the record; nullptr means the zip code is not in the table.
    std::unique_ptr<NWSCodeService::LocationInfo_t> info = service->getLocationInfo("78205");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->zipCode, "78205");
    EXPECT_EQ(info->city, "San Antonio");
    EXPECT_EQ(info->stateAbbrev, "TX");
    EXPECT_EQ(info->countyName, "Bexar");
    // Changing the copy must leave the cached record alone.
    info->city = "changed";
    EXPECT_EQ(service->getLocationInfo("78205")->city, "San Antonio");

    // Keys match exactly: a leading blank, a short code or an unknown code gives nullptr.
    EXPECT_EQ(service->getLocationInfo(" 78701"), nullptr);
    EXPECT_EQ(service->getLocationInfo("7870"), nullptr);
    EXPECT_EQ(service->getLocationInfo("00000"), nullptr);
    // The zip table lists 96960 under MH, a state with no county block, so a location can resolve
    // while its county lookup throws.
    EXPECT_EQ(service->getLocationInfo("96960")->stateAbbrev, "MH");
    // Neither the load nor the misses write to the log.
    EXPECT_TRUE(log.text().empty());
}

TEST(NWSCodeServiceZipCodesTest, LaterLineOfTheSameZipCodeWins) {
    testsupport::TempDir dir;
    // CRLF endings and a blank line are accepted; of the two rows for 78701, the later one stays
    // in the table.
    dir.writeFile("zipcodes.csv", "78701,Austin,TX,Travis\r\n\r\n78701,Austin City,TX,Travis\r\n");
    auto service = NWSCodeServiceTestAccess::create(dir.path());
    EXPECT_EQ(service->getLocationInfo("78701")->city, "Austin City");
}

TEST(NWSCodeServiceZipCodesTest, BadLinesFailWithTwoLineMessageAndLeaveNothingBehind) {
    const std::vector<std::string> badLines = {
        "78701,,TX,Travis",  // an empty field drops out, leaving three pieces
        "78701,Austin,TX",
        "78701,Austin,TX,Travis,Extra",
        "78701 Austin TX Travis",
    };
    for (const std::string& bad : badLines) {
        SCOPED_TRACE(bad);
        testsupport::TempDir dir;
        // A good row comes first, so the test shows the whole load fails, not just the bad row.
        dir.writeFile("zipcodes.csv", "78205,San Antonio,TX,Bexar\n" + bad + "\n");
        auto service = NWSCodeServiceTestAccess::create(dir.path());
        // The message spans two lines: the offending row, then the expected fields.
        EXPECT_EQ(
            testsupport::exceptionText<>([&] { service->getLocationInfo("78205"); }),
            "Error parsing line " + bad + "\nExpecting zipcode, city, state abbrev, county name");

        // After mending, the same service reloads, so the failed load left nothing cached.
        dir.writeFile("zipcodes.csv", "78205,San Antonio,TX,Bexar\n");
        EXPECT_NE(service->getLocationInfo("78205"), nullptr);
    }
}

TEST(NWSCodeServiceZipCodesTest, MissingFileIsReported) {
    testsupport::TempDir dir;
    auto service = NWSCodeServiceTestAccess::create(dir.path());
    // Same form as the county file's message, with no system error text.
    EXPECT_EQ(testsupport::exceptionText<>([&] { service->getLocationInfo("78701"); }),
              "Could not open " + dir.path() + "/zipcodes.csv for reading.");
}

// --- NWS_Current_Conditions_Codes.xml ----------------------------------------------------

TEST(NWSCodeServiceStationsTest, ReadsStationsAtAnyDepthAndSkipsNumberedEntries) {
    testsupport::TempDir dir;
    // Stations sit both under the root and nested under region and state, with padded values, an
    // entry without station_id, a missing longitude, and name bytes in the ISO-8859-1 encoding the
    // declaration names.
    dir.writeFile("NWS_Current_Conditions_Codes.xml",
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                  "<wx_station_index>\r\n"
                  " <station><station_id> KAUS </station_id>\n"
                  "  <station_name>Austin - Bergstrom</station_name>\n"
                  "  <latitude> 30.19444 </latitude><longitude>-97.67</longitude></station>\n"
                  " <station><station_id>B1</station_id><station_name>42001 - Buoy"
                  "</station_name><latitude>25.9</latitude><longitude>-89.7</longitude></station>\n"
                  " <station><station_id>B2</station_id><station_name> - Nameless"
                  "</station_name><latitude>1</latitude><longitude>1</longitude></station>\n"
                  " <region><state><station><station_id>TJSJ</station_id>"
                  "<station_name>San Juan, Luis Mu\xF1oz Mar\xEDn</station_name>"
                  "<latitude>NA</latitude></station></state></region>\n"
                  " <station><station_name>No id</station_name><latitude>40</latitude>"
                  "<longitude>-100</longitude></station>\n"
                  "</wx_station_index>\n");
    // No lookup has run yet; the stations load on the first closest-station search.
    auto service = NWSCodeServiceTestAccess::create(dir.path());
    testsupport::LogCapture log;
    float distance = -1;
    service->getClosestStation({30.0f, -97.0f}, distance);

    const NWSCodeService::StationList& stations = service->getStationIds();
    // Five station elements give three stations: B1 and B2 are skipped, and the entry without an
    // id is kept with an empty id.
    ASSERT_EQ(stations.size(), 3u);
    EXPECT_EQ(stations[0]->id, "KAUS");
    EXPECT_EQ(stations[0]->name, "Austin - Bergstrom");
    // The padded id and latitude are trimmed before use.
    EXPECT_EQ(stations[0]->position, Position(30.19444f, -97.67f));
    EXPECT_EQ(stations[1]->id, "TJSJ");
    EXPECT_EQ(stations[1]->name, "San Juan, Luis Mu\u00F1oz Mar\u00EDn");
    EXPECT_EQ(stations[1]->position, Position(0.0f, 0.0f));  // "NA" and a missing longitude
    EXPECT_EQ(stations[2]->id, "");
    EXPECT_EQ(stations[2]->position, Position(40.0f, -100.0f));

    // The count line sits between begin and end and counts only the kept stations.
    const std::vector<std::string> expectedLog = {"INFO: NWSCodeService::loadStations begin ...",
                                                  "INFO: 3 stations loaded.",
                                                  "INFO: NWSCodeService::loadStations end ..."};
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), expectedLog.size());
    // Matched by containment, so extra text around the message in a captured line is allowed.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(expectedLog[i]), std::string::npos) << lines[i];
    }
}

TEST(NWSCodeServiceStationsTest, UnreadableOrEmptyStationFilesAreClearErrors) {
    struct Case {
        const char* content;  // null: no file
        std::string message;  // % stands for the folder
        bool readable;
    };
    // Files that cannot be opened or parsed fail with the file path. A well-formed file with no
    // usable station fails only when a single search is made, and that message names the position
    // and the file.
    const std::vector<Case> cases = {
        {nullptr, "Could not open %/NWS_Current_Conditions_Codes.xml for reading.", false},
        {"<wx_station_index><station>",
         "Could not set XML content from file %/NWS_Current_Conditions_Codes.xml", false},
        {"", "Could not set XML content from file %/NWS_Current_Conditions_Codes.xml", false},
        {"<wx_station_index/>",
         "No observation station near 30, -97 in %/NWS_Current_Conditions_Codes.xml", true},
        {"<wx_station_index><station><station_name>1 - Buoy</station_name></station>"
         "</wx_station_index>",
         "No observation station near 30, -97 in %/NWS_Current_Conditions_Codes.xml", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        testsupport::TempDir dir;
        if (c.content != nullptr) {
            dir.writeFile("NWS_Current_Conditions_Codes.xml", c.content);
        }
        std::string expected = c.message;
        // Puts the temp folder in place of the one % in the message.
        expected.replace(expected.find('%'), 1, dir.path());
        auto service = NWSCodeServiceTestAccess::create(dir.path());
        float distance = -1;
        EXPECT_EQ(testsupport::exceptionText<>([&] {
                      service->getClosestStation({30.0f, -97.0f}, distance);
                  }),
                  expected);
        // A failed search leaves the out parameter untouched.
        EXPECT_EQ(distance, -1);
        // When the file parses, the multi-station search returns nothing instead of throwing.
        if (c.readable) {
            std::vector<NWSCodeService::Station_t*> stations;
            std::vector<float> distances;
            service->getClosestStations({30.0f, -97.0f}, 5, stations, distances);
            EXPECT_TRUE(stations.empty());
            EXPECT_TRUE(distances.empty());
        }
    }
}

// --- closest stations --------------------------------------------------------------------

TEST(NWSCodeServiceClosestStationsTest, ClosestFirstInMilesAppendedToTheLists) {
    auto service = NWSCodeServiceTestAccess::create(kFixtureResources);
    const Position capitol(30.2747f, -97.7404f);
    // Both lists start with a sentinel entry to show that results are appended, not assigned.
    std::vector<NWSCodeService::Station_t*> stations = {nullptr};
    std::vector<float> distances = {-1.0f};
    service->getClosestStations(capitol, 5, stations, distances);

    // The sentinel plus the five stations asked for.
    ASSERT_EQ(stations.size(), 6u);
    ASSERT_EQ(distances.size(), 6u);
    EXPECT_EQ(stations[0], nullptr);
    EXPECT_EQ(distances[0], -1.0f);
    stations.erase(stations.begin());
    distances.erase(distances.begin());
    const std::vector<std::string> expected = {"KATT", "KAUS", "KEDC", "KHYI", "KGTU"};
    EXPECT_EQ(idsOf(stations), expected);
    for (std::size_t i = 0; i < stations.size(); ++i) {
        SCOPED_TRACE(stations[i]->id);
        // Each distance matches the double-precision great-circle reference to a hundredth of a
        // mile, and the distances rise strictly.
        EXPECT_NEAR(distances[i], referenceMiles(capitol, stations[i]->position), 0.01);
        if (i > 0) {
            EXPECT_LT(distances[i - 1], distances[i]);
        }
    }

    float distance = -1;
    // The single search returns a reference into the same station list, so its address equals the
    // first pointer found above.
    const NWSCodeService::Station_t& closest = service->getClosestStation(capitol, distance);
    EXPECT_EQ(&closest, stations[0]);
    EXPECT_EQ(distance, distances[0]);
}

TEST(NWSCodeServiceClosestStationsTest, StationPositionGivesDistanceZero) {
    auto service = NWSCodeServiceTestAccess::create(kFixtureResources);
    float distance = -1;
    // Searching at a station's own coordinates gives exactly zero, not a tiny rounding residue.
    EXPECT_EQ(service->getClosestStation({29.54417f, -98.48389f}, distance).id, "KSAT");
    EXPECT_EQ(distance, 0.0f);
}

TEST(NWSCodeServiceClosestStationsTest, AStationAtTheDistanceOfAnEarlierOneIsNeverReturned) {
    auto service = NWSCodeServiceTestAccess::create(kFixtureResources);
    // Whatever the position, asking for up to 100 stations yields 8 of the 9 in the fixture,
    // always with KDUP and never with KTWN.
    for (const Position& position :
         {Position(31.0f, -97.0f), Position(31.5f, -97.0f), Position(30.2747f, -97.7404f)}) {
        SCOPED_TRACE(position.first);
        std::vector<NWSCodeService::Station_t*> stations;
        std::vector<float> distances;
        service->getClosestStations(position, 100, stations, distances);
        const std::vector<std::string> ids = idsOf(stations);
        EXPECT_EQ(ids.size(), 8u);
        EXPECT_NE(std::find(ids.begin(), ids.end(), "KDUP"), ids.end());
        EXPECT_EQ(std::find(ids.begin(), ids.end(), "KTWN"), ids.end());
    }
    float distance = -1;
    // The single search resolves the same tie in KDUP's favour.
    EXPECT_EQ(service->getClosestStation({31.0f, -97.0f}, distance).id, "KDUP");
}

TEST(NWSCodeServiceClosestStationsTest, CountBelowOneStillGivesTheClosest) {
    auto service = NWSCodeServiceTestAccess::create(kFixtureResources);
    for (int count : {0, -3}) {
        SCOPED_TRACE(count);
        std::vector<NWSCodeService::Station_t*> stations;
        std::vector<float> distances;
        // A count of zero or below acts like one: the single closest station is still appended.
        service->getClosestStations({29.6f, -95.3f}, count, stations, distances);
        EXPECT_EQ(idsOf(stations), std::vector<std::string>{"KHOU"});
        EXPECT_EQ(distances.size(), 1u);
    }
}

TEST(NWSCodeServiceClosestStationsTest, PositionThatIsNotANumberFindsNoStation) {
    auto service = NWSCodeServiceTestAccess::create(kFixtureResources);
    float distance = -1;
    const std::string message = testsupport::exceptionText<>([&] {
        // A NaN latitude finds no station, and the search throws instead of returning one.
        service->getClosestStation({std::nanf(""), -97.0f}, distance);
    });
    // rfind at offset 0 checks a prefix: the message begins with the position printed as nan, then
    // names the file.
    EXPECT_EQ(message.rfind("No observation station near nan, -97", 0), 0u) << message;
}

// --- radar_ids.xml -----------------------------------------------------------------------

TEST(NWSCodeServiceRadarTest, SitesOfAStateAreAppendedInFileOrder) {
    // The fixture root holds resources/radar_ids.xml.
    InstallPath install(kFixtureInstall);
    testsupport::LogCapture log;
    // Earlier entries stay; the sites for the mixed-case "tX" are appended as (id, name) pairs in
    // file order.
    Sites sites = {{"old", "entry"}};
    NWSCodeService::localRadarStations("tX", sites);
    const Sites expected = {
        {"old", "entry"}, {"EWX", "Austin/San Antonio"}, {"FWS", "Dallas/Fort Worth"}};
    EXPECT_EQ(sites, expected);

    Sites virginia;
    NWSCodeService::localRadarStations("VA", virginia);
    EXPECT_EQ(virginia, (Sites{{"AKQ", "Norfolk - Richmond"}}));

    Sites samoa;
    // "as" gives no sites and no log line, unlike the failing cases in the next test.
    NWSCodeService::localRadarStations("as", samoa);
    EXPECT_TRUE(samoa.empty());
    EXPECT_TRUE(log.text().empty());
}

TEST(NWSCodeServiceRadarTest, MissingStatesAndBadOptionsAreLogged) {
    struct Case {
        std::string install;
        std::string abbrev;
        Sites expected;
        std::string logLine;
    };
    // Unknown abbreviations are logged lower-cased. A state with no group in the file, a missing
    // install folder, or a folder without resources/radar_ids.xml all report the full state name.
    // In the GU case one option is logged and skipped, while another with the id GUA is kept.
    const std::vector<Case> cases = {
        {kFixtureInstall,
         "ZZ",
         {},
         "ERROR: NWSCodeService::localRadarStations - could not find state abbrev zz"},
        {kFixtureInstall,
         "me",
         {},
         "ERROR: NWSCodeService::localRadarStations - could not find state node for state Maine"},
        {kFixtureInstall,
         "GU",
         {{"GUA", "Andersen AFB"}},
         "ERROR: NWSCodeService::localRadarStations - skipping radar option 'GUA' of state Guam"},
        {"/nonexistent",
         "TX",
         {},
         "ERROR: NWSCodeService::localRadarStations - could not find state node for state Texas"},
        {kFixtureResources,
         "TX",
         {},  // a folder with no resources/radar_ids.xml
         "ERROR: NWSCodeService::localRadarStations - could not find state node for state Texas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abbrev + " in " + c.install);
        InstallPath install(c.install);
        testsupport::LogCapture log;
        Sites sites;
        NWSCodeService::localRadarStations(c.abbrev, sites);
        EXPECT_EQ(sites, c.expected);
        // Each case logs exactly one error line.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(c.logLine), std::string::npos) << log.lines()[0];
    }
}

TEST(NWSCodeServiceRadarTest, UnparseableFileIsAMissingState) {
    testsupport::TempDir dir;
    // radar_ids.xml is read from resources under the install path, so the folder must exist first.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.filePath("resources"))));
    // The XML is cut off, and the parse failure is reported like a state with no node.
    dir.writeFile("resources/radar_ids.xml", "<select><optgroup label=\"Texas\">");
    InstallPath install(dir.path());
    testsupport::LogCapture log;
    Sites sites;
    NWSCodeService::localRadarStations("tx", sites);
    EXPECT_TRUE(sites.empty());
    EXPECT_TRUE(log.contains("could not find state node for state Texas"));
}

// --- first loads from several threads ----------------------------------------------------

TEST(NWSCodeServiceConcurrencyTest, ThreadsThatStartTheFirstLoadsTogetherLoadEachTableOnce) {
    auto service = NWSCodeServiceTestAccess::create(kRealResources);
    testsupport::LogCapture log;
    const int threadCount = 4;
    std::atomic<int> ready{0};
    std::vector<const void*> codeLists(threadCount);
    std::vector<std::string> counties(threadCount);
    std::vector<std::string> stationIds(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Spin until every thread has started, so the first calls land close together.
            ++ready;
            while (ready.load() < threadCount) {
                std::this_thread::yield();
            }
            // Each thread takes the tables in a different order, so that every table sees
            // first loads from several threads at once.
            std::vector<std::function<void()>> calls = {
                [&] { codeLists[t] = &service->getStateAlertCodes("tx"); },
                [&] { counties[t] = service->getLocationInfo("78701")->countyName; },
                [&] {
                    float distance = 0;
                    stationIds[t] = service->getClosestStation({30.2747f, -97.7404f}, distance).id;
                },
            };
            for (int i = 0; i < 3; ++i) {
                // (i + t) % 3 picks the call: thread 1 runs location, stations, codes, and thread
                // 3 repeats thread 0's order.
                calls[(i + t) % 3]();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < threadCount; ++t) {
        // Every thread got the same vector address, so only one code table was built.
        EXPECT_EQ(codeLists[t], codeLists[0]);
        EXPECT_EQ(counties[t], "Travis");
        EXPECT_EQ(stationIds[t], "KATT");
    }
    EXPECT_EQ(log.count("NWSCodeService::loadCodes begin ..."), 1);
    // One count line means the station file was parsed once.
    EXPECT_EQ(log.count(" stations loaded."), 1);
    // A thread that waited for another's load finds the table ready: no second load begins.
    EXPECT_EQ(log.count("NWSCodeService::loadStations begin ..."), 1);
    // No WARN: no thread reached a loader and found its table already loaded.
    EXPECT_EQ(log.count("WARN"), 0) << log.text();
    // The full shipped station list, loaded once and intact despite the concurrent first calls.
    EXPECT_EQ(service->getStationIds().size(), 1740u);
}

// --- the installed data files --------------------------------------------------------------

TEST(NWSCodeServiceRealDataTest, ZipCodesResolveToCountyAlertCodes) {
    auto service = NWSCodeServiceTestAccess::create(kRealResources);
    struct Case {
        std::string zip;
        std::string city;
        std::string state;
        std::string county;
        std::string alertCode;
    };
    const std::vector<Case> cases = {
        {"78701", "Austin", "TX", "Travis", "TXC453"},
        {"10001", "New York", "NY", "New York", "NYC061"},
        {"90210", "Beverly Hills", "CA", "Los Angeles", "CAC037"},
        {"23219", "Richmond", "VA", "Richmond City", "VAC760"},
        {"21201", "Baltimore", "MD", "Baltimore City", "MDC510"},
        {"63101", "Saint Louis", "MO", "St. Louis City", "MOC510"},
        {"88001", "Las Cruces", "NM", "Dona Ana", "NMC013"},
        {"06103", "Hartford", "CT", "Hartford", "CTC003"},
        {"06901", "Stamford", "CT", "Fairfield", "CTC001"},
        {"99686", "Valdez", "AK", "Chugach", "AKC063"},
        {"99689", "Yakutat", "AK", "Yakutat", "AKC282"},
        {"20001", "Washington", "DC", "District of Columbia", "DCC001"},
        {"00601", "Adjuntas", "PR", "Adjuntas", "PRC001"},
        {"00802", "St Thomas", "VI", "St. Thomas", "VIC030"},
        {"96910", "Hagatna", "GU", "Guam", "GUC010"},
        {"96799", "Pago Pago", "AS", "Western", "ASC050"},
        {"96813", "Honolulu", "HI", "Honolulu", "HIC003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zip);
        std::unique_ptr<NWSCodeService::LocationInfo_t> info = service->getLocationInfo(c.zip);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->city, c.city);
        EXPECT_EQ(info->stateAbbrev, c.state);
        EXPECT_EQ(info->countyName, c.county);
        // The zip record's state and county feed straight into the alert-code lookup, the path a
        // zip code takes to its alert code.
        const std::vector<County>& codes = service->getStateAlertCodes(info->stateAbbrev);
        const int index = NWSCodeService::indexOf(info->countyName, codes);
        ASSERT_GE(index, 0);
        EXPECT_EQ(codes[index].countyId, c.alertCode);
    }
    // A zip code absent from zipcodes.csv gives nullptr even with the real data.
    EXPECT_EQ(service->getLocationInfo("09001"), nullptr);  // military mail is not a place
}

// --- zipcodePositions.txt -------------------------------------------------------------------

TEST(NWSCodeServiceZipPositionTest, FindsEveryListedZipCodeAndNothingElse) {
    testsupport::TempDir dir;
    // Each record is 25 bytes: five digits, a blank, an eight-character latitude, a blank, a
    // nine-character longitude, and a newline.
    dir.writeFile("zipcodePositions.txt",
                  "00601 +18.1803 -066.7527\n"
                  "78701 +30.2713 -097.7426\n"
                  "78711 +30.3264 -097.7713\n"
                  "96799 -14.2198 -170.3700\n"
                  "96910 +13.4547 +144.7513\n");
    auto service = NWSCodeServiceTestAccess::create(dir.path());
    const std::vector<std::pair<std::string, Position>> listed = {{"00601", {18.1803f, -66.7527f}},
                                                                  {"78701", {30.2713f, -97.7426f}},
                                                                  {"78711", {30.3264f, -97.7713f}},
                                                                  {"96799", {-14.2198f, -170.37f}},
                                                                  {"96910", {13.4547f, 144.7513f}}};
    for (const auto& zip : listed) {
        SCOPED_TRACE(zip.first);
        const auto position = service->getZipCodePosition(zip.first);
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(*position, zip.second);
    }
    // Neighbours of listed codes, an empty key, keys of the wrong length, a letter, and a trailing
    // blank all miss.
    for (const std::string zip :
         {"00000", "00602", "78700", "78702", "99999", "", "7870", "787011", "7870a", "78701 "}) {
        SCOPED_TRACE("\"" + zip + "\"");
        EXPECT_EQ(service->getZipCodePosition(zip), nullptr);
    }
}

TEST(NWSCodeServiceZipPositionTest, AFileThatIsNotWholeRecordsIsAnErrorNotAPosition) {
    struct Case {
        const char* name;
        std::string content;
        std::string error;  // after "Error reading <path>: "
    };
    // A last record cut short fails on total length. The 25 bytes "78701,30.2713,-97.7426,x\n"
    // pass the length check but fail as record 1. Numbers that do not parse, or a latitude of 95,
    // fail with the zip code of the record.
    const std::vector<Case> cases = {
        {"torn last record", "78701 +30.2713 -097.7426\n78711 +30.3264",
         "its length is not a multiple of 25 bytes"},
        {"records of another width", "78701,30.2713,-97.7426,x\n", "record 1 is not whole"},
        {"not a number", "78701 +30.2713 -097.7426\n78711 +30.32x4 -097.7713\n",
         "the record of 78711 holds no position"},
        {"out of range", "78701 +30.2713 -097.7426\n78711 +95.3264 -097.7713\n",
         "the record of 78711 holds no position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string path = dir.writeFile("zipcodePositions.txt", c.content);
        auto service = NWSCodeServiceTestAccess::create(dir.path());
        EXPECT_EQ(testsupport::exceptionText<>([&] { service->getZipCodePosition("78711"); }),
                  "Error reading " + path + ": " + c.error);
    }
    testsupport::TempDir empty;
    auto service = NWSCodeServiceTestAccess::create(empty.path());
    // Unlike the other tables, this message ends with the system error text.
    EXPECT_EQ(testsupport::exceptionText<>([&] { service->getZipCodePosition("78711"); }),
              "Could not open " + empty.path() +
                  "/zipcodePositions.txt for reading: No such file or directory");
}

TEST(NWSCodeServiceRealDataTest, EveryCountyOfTheZipTableIsFoundInItsState) {
    auto service = NWSCodeServiceTestAccess::create(kRealResources);
    std::ifstream in(kRealResources + "/zipcodes.csv");
    ASSERT_TRUE(in.is_open());
    std::set<std::pair<std::string, std::string>> counties;  // state, county
    std::string line;
    int zips = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream fieldStream(line);
        // A plain comma split; each row must yield exactly four fields.
        for (std::string field; std::getline(fieldStream, field, ',');) {
            fields.push_back(field);
        }
        ASSERT_EQ(fields.size(), 4u) << line;
        // Every row of the file must be found by the service's own lookup.
        ASSERT_NE(service->getLocationInfo(fields[0]), nullptr) << line;
        // Every zip code the location page accepts has its position without the network.
        EXPECT_NE(service->getZipCodePosition(fields[0]), nullptr) << line;
        // Pairs are (state, county), so each county is checked once per state.
        counties.insert({fields[2], fields[3]});
        ++zips;
    }

    int notFound = 0;
    std::set<std::string> statesWithoutCodes;
    for (const auto& county : counties) {
        try {
            const std::vector<County>& codes = service->getStateAlertCodes(county.first);
            const int index = NWSCodeService::indexOf(county.second, codes);
            // indexOf must land on an entry spelled exactly as in the zip table, not merely on
            // some match.
            if (index < 0 || codes[index].county != county.second) {
                ++notFound;
                ADD_FAILURE() << county.first << " " << county.second;
            }
        } catch (const UnsupportedStateException&) {
            // A throwing state is noted, not counted as a missing county.
            statesWithoutCodes.insert(county.first);
        }
    }
    std::cout << zips << " zip codes, " << counties.size() << " counties, " << notFound
              << " not found in countyCodes.txt\n";
    EXPECT_GT(zips, 41000);
    EXPECT_EQ(notFound, 0);
    // The Marshall Islands stand in the state table without counties; the Northern Mariana
    // Islands have counties but no row in the state table.
    EXPECT_EQ(statesWithoutCodes, (std::set<std::string>{"MH", "MP"}));
}

TEST(NWSCodeServiceRealDataTest, CountyTableCoversStatesAndTerritories) {
    auto service = NWSCodeServiceTestAccess::create(kRealResources);
    service->getStateAlertCodes("tx");
    const NWSCodeService::CodeTable& codes = service->getCodes();
    // States and territories with county blocks; none of them may be empty.
    EXPECT_EQ(codes.size(), 56u);
    std::size_t total = 0;
    for (const auto& state : codes) {
        EXPECT_FALSE(state.second.empty()) << state.first;
        total += state.second.size();
    }
    EXPECT_EQ(total, 3232u);
    EXPECT_EQ(service->getStateAlertCodes("tx").size(), 254u);

    std::vector<std::string> connecticut;
    for (const County& county : service->getStateAlertCodes("ct")) {
        connecticut.push_back(county.countyId);
    }
    EXPECT_EQ(connecticut, (std::vector<std::string>{"CTC001", "CTC003", "CTC005", "CTC007",
                                                     "CTC009", "CTC011", "CTC013", "CTC015"}));
    const std::vector<County>& alaska = service->getStateAlertCodes("ak");
    EXPECT_GE(NWSCodeService::indexOf("Copper River", alaska), 0);
    // Valdez-Cordova finds nothing in the real Alaska list: no entry has that name, and no attempt
    // maps it to another.
    EXPECT_EQ(NWSCodeService::indexOf("Valdez-Cordova", alaska), -1);
}

TEST(NWSCodeServiceRealDataTest, NearestStationsOfKnownPlaces) {
    auto service = NWSCodeServiceTestAccess::create(kRealResources);
    struct Case {
        const char* place;
        Position position;
        std::string station;
        float miles;
    };
    const std::vector<Case> cases = {
        {"Texas Capitol", {30.2747f, -97.7404f}, "KATT", 3.3f},
        {"Times Square", {40.758f, -73.9855f}, "KNYC", 2.0f},
        {"Downtown Anchorage", {61.2181f, -149.9003f}, "PAMR", 1.7f},
        {"Downtown Boise", {43.615f, -116.2023f}, "KBOI", 3.9f},
        {"Old San Juan", {18.4655f, -66.1057f}, "TJSJ", 7.0f},
        {"Hagatna", {13.4757f, 144.7489f}, "PGUM", 3.5f},
        {"Pago Pago", {-14.2756f, -170.702f}, "NSTU", 4.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        float distance = -1;
        EXPECT_EQ(service->getClosestStation(c.position, distance).id, c.station);
        // Distances are checked to a tenth of a mile against known figures.
        EXPECT_NEAR(distance, c.miles, 0.1);
    }
}

TEST(NWSCodeServiceRealDataTest, RadarSitesOfEveryStateAndTerritory) {
    // The source tree holds resources/radar_ids.xml, so it serves as the install path.
    InstallPath install(OMBRIX_SOURCE_DIR);
    const std::vector<std::string> states = {
        "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "DC", "FL", "GA", "HI", "ID", "IL",
        "IN", "IA", "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE",
        "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "RI", "SC", "SD",
        "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY", "PR", "GU", "VI"};
    testsupport::LogCapture log;
    for (const std::string& state : states) {
        SCOPED_TRACE(state);
        Sites sites;
        NWSCodeService::localRadarStations(state, sites);
        EXPECT_FALSE(sites.empty());
        for (const auto& site : sites) {
            // Every radar id has three characters, and every name is non-empty.
            EXPECT_EQ(site.first.size(), 3u) << site.first;
            EXPECT_FALSE(site.second.empty());
        }
    }
    // No state logs an error.
    EXPECT_TRUE(log.text().empty()) << log.text();
    Sites texas;
    NWSCodeService::localRadarStations("tx", texas);
    // Texas lists thirteen sites, among them the fixture's EWX entry.
    EXPECT_EQ(texas.size(), 13u);
    EXPECT_NE(std::find(texas.begin(), texas.end(),
                        std::make_pair(std::string("EWX"), std::string("Austin/San Antonio"))),
              texas.end());
}

TEST(NWSCodeServiceTest, InstanceIsOnePerProcess) {
    // Two calls return the same object.
    EXPECT_EQ(&NWSCodeService::Instance(), &NWSCodeService::Instance());
}
