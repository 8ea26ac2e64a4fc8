/*
 * Implements the lookups over the NWS code tables. County codes, zip records and stations are each
 * parsed once through NWSCodeFileParser into members, guarded by loadOnce, and kept for the life
 * of the process. Zip positions are never loaded: each call binary-searches the fixed-width file
 * on disk. The closest-station search runs the haversine formula over radians that were
 * precomputed when the stations were loaded. Radar sites are parsed again from the install folder
 * on every call. setBasePath must come first, because every table except the radar file is found
 * through it.
 */
#include "weather/NWSCodeService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "services/FileService.h"
#include "services/Logger.h"
#include "services/PlainFile.h"
#include "services/StringUtils.h"
#include "weather/NWSCodeFileParser.h"
#include "weather/UnsupportedStateException.h"

namespace vpcore {

namespace {

using StringUtils::toLower;

// Linear scan for a county name equal byte for byte; returns the first matching index, or -1.
int findExact(const std::string& name, const std::vector<NWSCodeService::CountyAlertCode_t>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].county == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The same scan with a case-insensitive compare, so "de soto" matches "De Soto"; the first match
// in list order wins.
int findNoCase(const std::string& name,
               const std::vector<NWSCodeService::CountyAlertCode_t>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (StringUtils::compareNoCase(list[i].county, name) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const char* const kZipPositionsFile = "zipcodePositions.txt";

// Single-precision constants, because the whole distance computation is done in float.
const float kPi = 3.1415927f;
const float kEarthRadiusKm = 6371.0f;
// Distances come out in miles by dividing kilometres by this; for example 63.71 km / 1.609344 ≈
// 39.6 miles.
const float kKmPerMile = 1.609344f;

// For example, 180 degrees gives kPi, and 90 gives kPi / 2.
float toRadians(float degrees) {
    return degrees * kPi / 180.0f;
}

}  // namespace

NWSCodeService::Station_t::Station_t() : position(0.0f, 0.0f) {}

NWSCodeService::LocationInfo_t::LocationInfo_t(const std::string& zipCode, const std::string& city,
                                               const std::string& stateAbbrev,
                                               const std::string& countyName)
    : zipCode(zipCode), city(city), stateAbbrev(stateAbbrev), countyName(countyName) {}

NWSCodeService::CountyAlertCode_t::CountyAlertCode_t(const std::string& county,
                                                     const std::string& countyId)
    : county(county), countyId(countyId) {}

NWSCodeService::NWSCodeService() = default;

NWSCodeService::~NWSCodeService() = default;

NWSCodeService& NWSCodeService::Instance() {
    static NWSCodeService instance;
    return instance;
}

void NWSCodeService::setBasePath(const std::string& path) {
    basePath = path;
}

std::string NWSCodeService::buildResourcePath(const std::string& fileName) const {
    return basePath + "/" + fileName;
}

// Keys are lower-case abbreviations, so callers lower-case first. The values must equal the state
// block names in countyCodes.txt and the group names in radar_ids.xml exactly, because both
// lookups compare by full name.
const std::map<std::string, std::string>& NWSCodeService::getStateAbbrevMap() {
    static const std::map<std::string, std::string> states = {
        {"ak", "Alaska"},
        {"al", "Alabama"},
        {"ar", "Arkansas"},
        {"as", "American Samoa"},
        {"az", "Arizona"},
        {"ca", "California"},
        {"co", "Colorado"},
        {"ct", "Connecticut"},
        {"de", "Delaware"},
        {"dc", "District of Columbia"},
        {"fm", "Federated States of Micronesia"},
        {"fl", "Florida"},
        {"ga", "Georgia"},
        {"gu", "Guam"},
        {"hi", "Hawaii"},
        {"ia", "Iowa"},
        {"id", "Idaho"},
        {"il", "Illinois"},
        {"in", "Indiana"},
        {"ks", "Kansas"},
        {"ky", "Kentucky"},
        {"la", "Louisiana"},
        {"mh", "Marshall Islands"},
        {"ma", "Massachusetts"},
        {"md", "Maryland"},
        {"me", "Maine"},
        {"mi", "Michigan"},
        {"mn", "Minnesota"},
        {"mo", "Missouri"},
        {"ms", "Mississippi"},
        {"mt", "Montana"},
        {"nc", "North Carolina"},
        {"nd", "North Dakota"},
        {"ne", "Nebraska"},
        {"nh", "New Hampshire"},
        {"nj", "New Jersey"},
        {"nm", "New Mexico"},
        {"nv", "Nevada"},
        {"ny", "New York"},
        {"oh", "Ohio"},
        {"ok", "Oklahoma"},
        {"or", "Oregon"},
        {"pw", "Palau"},
        {"pa", "Pennsylvania"},
        {"pr", "Puerto Rico"},
        {"ri", "Rhode Island"},
        {"sc", "South Carolina"},
        {"sd", "South Dakota"},
        {"tn", "Tennessee"},
        {"tx", "Texas"},
        {"ut", "Utah"},
        {"va", "Virginia"},
        {"vi", "Virgin Islands"},
        {"vt", "Vermont"},
        {"wa", "Washington"},
        {"wi", "Wisconsin"},
        {"wv", "West Virginia"},
        {"wy", "Wyoming"},
    };
    return states;
}

// Double-checked locking. The acquire load pairs with the release store, so a thread that sees
// true also sees the filled table without taking the lock. When load returns false or throws, the
// flag stays false and the next caller runs the load again.
void NWSCodeService::loadOnce(std::atomic<bool>& loaded, std::mutex& mutex,
                              const std::function<bool()>& load) {
    if (loaded.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Another thread may have loaded the table while this one waited for the lock.
    if (loaded.load(std::memory_order_relaxed)) {
        return;
    }
    loaded.store(load(), std::memory_order_release);
}

// --- countyCodes.txt ---------------------------------------------------------------------

void NWSCodeService::ensureCodesLoaded() {
    // Success means the table is non-empty. A file that parses to nothing leaves the flag false,
    // so the parse is retried on later calls.
    loadOnce(codesLoaded, codesMutex, [this] {
        loadCodes();
        return !codes.empty();
    });
}

void NWSCodeService::loadCodes() {
    // Guards against overwriting a filled table. In practice loadOnce only calls this while the
    // flag is false.
    if (!codes.empty()) {
        Logger::Instance().log("WARN", "NWSCodeService::loadCodes Codes are already loaded!");
        return;
    }
    Logger::Instance().log("INFO", "NWSCodeService::loadCodes begin ...");
    // Built aside and put in place only when the whole file parsed, so that a bad line
    // never leaves half a table behind.
    CodeTable table = NWSCodeFileParser::parseCountyCodes(buildResourcePath("countyCodes.txt"));
    // The swap installs the complete table at once; the empty table it replaces is discarded with
    // the local.
    codes.swap(table);
    Logger::Instance().log("INFO", "NWSCodeService::loadCodes end ...");
}

// Returns a reference into codes. It stays valid because codes is only swapped while it is empty.
const std::vector<NWSCodeService::CountyAlertCode_t>& NWSCodeService::getStateAlertCodes(
    const std::string& stateAbbrev) {
    ensureCodesLoaded();
    const std::map<std::string, std::string>& states = getStateAbbrevMap();
    // Any case is accepted: "TX" becomes "tx" and maps to "Texas", which is then looked up as a
    // block name.
    const auto state = states.find(toLower(stateAbbrev));
    if (state == states.end()) {
        throw UnsupportedStateException("Unrecognized state abbreviation " + stateAbbrev);
    }
    // Linear search over the state blocks in file order; the first block whose name matches is
    // returned.
    for (const CodeTable::value_type& entry : codes) {
        if (entry.first == state->second) {
            return entry.second;
        }
    }
    // Reached when the abbreviation is known but countyCodes.txt has no block with that full name.
    throw UnsupportedStateException("Unrecognized state " + state->second);
}

// Tries the spellings from most to least exact and returns at the first hit. The order is exact,
// case-insensitive, "X City" as "City of X", Saint/St prefix, first blank removed, then the alias
// table.
int NWSCodeService::indexOf(const std::string& countyName,
                            const std::vector<CountyAlertCode_t>& counties) {
    static const std::vector<std::pair<std::string, std::string>> prefixes = {
        {"Saint", "St."},
        {"St", "St."},
    };
    static const std::map<std::string, std::string> names = {
        {"Bristol", "City of Bristol"},
        {"Dewitt", "De Witt"},
        {"DeKalb", "De Kalb"},
        {"Leflore", "Le Flore"},
        {"Matanuska Susitna", "Matanuska-Susitna"},
        {"Monroe", "Lower Keys in Monroe"},
        {"Obrien", "O'Brien"},
        {"Queen Annes", "Queen Anne's"},
        {"Sainte Genevieve", "Ste. Genevieve"},
        {"Salem", "City of Salem"},
        {"Valdez Cordova", "Valdez-Cordova"},
        {"Yukon Koyukuk", "Yukon-Koyukuk"},
        {"Metcalfe", "Metcalf"},
    };

    int found = findExact(countyName, counties);
    if (found >= 0) {
        return found;
    }
    found = findNoCase(countyName, counties);
    if (found >= 0) {
        return found;
    }

    // Only the first " City" is removed (5 characters). "Carson City" becomes "City of Carson",
    // which is matched exactly.
    const std::string::size_type city = countyName.find(" City");
    if (city != std::string::npos) {
        std::string name = countyName;
        name.erase(city, 5);
        found = findExact("City of " + name, counties);
        if (found >= 0) {
            return found;
        }
    }

    std::string prefixed = countyName;
    // "Saint" is tested before "St", and the loop stops at the first match, so "Saint Louis"
    // becomes "St. Louis" and "St Clair" becomes "St. Clair".
    for (const auto& prefix : prefixes) {
        if (prefixed.compare(0, prefix.first.size(), prefix.first) == 0) {
            prefixed.replace(0, prefix.first.size(), prefix.second);
            break;
        }
    }
    found = findExact(prefixed, counties);
    if (found >= 0) {
        return found;
    }
    found = findNoCase(prefixed, counties);
    if (found >= 0) {
        return found;
    }

    // Only the first blank is removed and the match ignores case, so "De Soto" is also tried as
    // "DeSoto".
    const std::string::size_type blank = countyName.find(' ');
    if (blank != std::string::npos) {
        std::string joined = countyName;
        joined.erase(blank, 1);
        found = findNoCase(joined, counties);
        if (found >= 0) {
            return found;
        }
    }

    // The alias table is keyed by the original name and its entry is matched exactly. When an
    // alias exists, its result is final, even -1.
    const auto name = names.find(countyName);
    if (name != names.end()) {
        return findExact(name->second, counties);
    }
    return -1;
}

// --- zipcodes.csv ------------------------------------------------------------------------

void NWSCodeService::ensureLocationsLoaded() {
    loadOnce(locationsLoaded, locationsMutex, [this] {
        loadLocations();
        return !locations.empty();
    });
}

// Parsed into a local table and swapped in, as with the county codes.
void NWSCodeService::loadLocations() {
    std::map<std::string, LocationInfo_t> table =
        NWSCodeFileParser::parseLocations(buildResourcePath("zipcodes.csv"));
    locations.swap(table);
}

// The key must match exactly. The caller owns the returned copy, so it does not depend on the
// table's lifetime.
std::unique_ptr<NWSCodeService::LocationInfo_t> NWSCodeService::getLocationInfo(
    const std::string& zipCode) {
    ensureLocationsLoaded();
    const auto found = locations.find(zipCode);
    if (found == locations.end()) {
        return nullptr;
    }
    return std::make_unique<LocationInfo_t>(found->second);
}

// --- zipcodePositions.txt ----------------------------------------------------------------

std::unique_ptr<std::pair<float, float>> NWSCodeService::getZipCodePosition(
    const std::string& zipCode) const {
    // "78701 +30.2711 -097.7437\n": fixed-width records in zip order, so that a lookup is a
    // binary search of a few reads.
    const std::size_t kRecord = 25;
    const std::size_t kZip = 5;
    const std::string path = buildResourcePath(kZipPositionsFile);
    // A key that is not five characters cannot equal any record's zip field, so null is returned
    // before the file is opened.
    if (zipCode.size() != kZip) {
        return nullptr;
    }
    // The file is opened on every call and nothing is cached. pread reads at an offset without
    // moving a shared file position.
    const int fd = PlainFile::openRegular(path.c_str(), O_RDONLY);
    if (fd < 0) {
        throw std::runtime_error("Could not open " + path +
                                 " for reading: " + PlainFile::reasonOf(errno));
    }
    // Closes the descriptor before throwing, so no error path leaks it; every structural failure
    // below goes through here.
    const auto fail = [&](const std::string& reason) {
        ::close(fd);
        throw std::runtime_error("Error reading " + path + ": " + reason);
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        fail(std::strerror(errno));
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // A trailing partial record would misalign every offset, so such a file is rejected before
    // searching.
    if (size % kRecord != 0) {
        fail("its length is not a multiple of " + std::to_string(kRecord) + " bytes");
    }
    // Half-open range [low, high) of record indexes. With 10 records the first probe is record 5,
    // then the search continues in [0,5) or [6,10).
    std::size_t low = 0;
    std::size_t high = size / kRecord;
    char record[kRecord];
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const ssize_t got = ::pread(fd, record, kRecord, static_cast<off_t>(middle * kRecord));
        // Byte 5 must be the separator and byte 24 the newline, otherwise the record is not laid
        // out as expected.
        if (got != static_cast<ssize_t>(kRecord) || record[kZip] != ' ' ||
            record[kRecord - 1] != '\n') {
            fail("record " + std::to_string(middle + 1) + " is not whole");
        }
        // Plain byte comparison of the five zip characters, so the file must be sorted as text by
        // zip.
        const int order = zipCode.compare(0, kZip, record, kZip);
        if (order == 0) {
            ::close(fd);
            // Takes the 18 characters between the separator and the newline (25 − 5 − 2), which
            // hold the latitude and longitude.
            const std::string text(record + kZip + 1, kRecord - kZip - 2);
            std::istringstream numbers(text);
            // The classic locale makes '.' the decimal point whatever the global locale is.
            numbers.imbue(std::locale::classic());
            float latitude = 0.0f;
            float longitude = 0.0f;
            // Rejects text that does not parse, values that are not finite, and latitudes beyond
            // ±90 or longitudes beyond ±180.
            if (!(numbers >> latitude >> longitude) || !std::isfinite(latitude) ||
                !std::isfinite(longitude) || std::fabs(latitude) > 90.0f ||
                std::fabs(longitude) > 180.0f) {
                throw std::runtime_error("Error reading " + path + ": the record of " + zipCode +
                                         " holds no position");
            }
            return std::make_unique<std::pair<float, float>>(latitude, longitude);
        }
        // A negative order means the wanted zip sorts before the middle record, so the upper half
        // is dropped.
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    ::close(fd);
    // The range closed without a match, so the zip code is not listed.
    return nullptr;
}

// --- NWS_Current_Conditions_Codes.xml ----------------------------------------------------

void NWSCodeService::ensureStationsLoaded() {
    loadOnce(stationsLoaded, stationsMutex, [this] {
        loadStations();
        return !stations.empty();
    });
}

void NWSCodeService::loadStations() {
    Logger::Instance().log("INFO", "NWSCodeService::loadStations begin ...");
    if (!stations.empty()) {
        Logger::Instance().log("WARN", "NWSCodeService::loadStations stations are already loaded!");
        return;
    }
    StationList list =
        NWSCodeFileParser::parseStations(buildResourcePath("NWS_Current_Conditions_Codes.xml"));
    // stationRadians[i] belongs to stations[i]. Both vectors are built from the same list, in the
    // same order.
    std::vector<StationRadians> radians;
    radians.reserve(list.size());
    for (const auto& station : list) {
        const float latitude = toRadians(station->position.first);
        radians.push_back({latitude, toRadians(station->position.second), std::cos(latitude)});
    }
    // Both vectors are swapped together so their indexes stay paired.
    stations.swap(list);
    stationRadians.swap(radians);
    Logger::Instance().log("INFO", std::to_string(stations.size()) + " stations loaded.");
    Logger::Instance().log("INFO", "NWSCodeService::loadStations end ...");
}

const NWSCodeService::Station_t& NWSCodeService::getClosestStation(
    const std::pair<float, float>& position, float& distance) {
    std::vector<Station_t*> closest;
    std::vector<float> distances;
    // Asks for a single station; the empty case is handled below.
    doGetClosestStations(position, 1, closest, distances);
    if (closest.empty()) {
        // Only an empty station file, or a position that is not a number, gets here.
        std::ostringstream message;
        message << "No observation station near " << position.first << ", " << position.second
                << " in " << buildResourcePath("NWS_Current_Conditions_Codes.xml");
        throw std::runtime_error(message.str());
    }
    distance = distances.front();
    return *closest.front();
}

void NWSCodeService::getClosestStations(const std::pair<float, float>& position, int count,
                                        std::vector<Station_t*>& closest,
                                        std::vector<float>& distances) {
    doGetClosestStations(position, count, closest, distances);
}

void NWSCodeService::doGetClosestStations(const std::pair<float, float>& position, int count,
                                          std::vector<Station_t*>& closest,
                                          std::vector<float>& distances) {
    ensureStationsLoaded();

    // The nearest `wanted` distinct distances in ascending order, each with the first
    // station in file order that has it: a station whose distance equals, as a float, that of
    // an earlier one is never returned. Kept in a small sorted array instead of a set of all
    // stations, which gives the same result.
    const std::size_t wanted = static_cast<std::size_t>(std::max(count, 1));
    // Sorted ascending (distance, station index) pairs, at most wanted long. One slot is reserved
    // beyond that because an insert comes before the pop.
    std::vector<std::pair<float, std::size_t>> best;
    best.reserve(wanted + 1);

    const float latitude1 = toRadians(position.first);
    const float longitude1 = toRadians(position.second);
    const float cosLatitude1 = std::cos(latitude1);
    for (std::size_t i = 0; i < stations.size(); ++i) {
        float distance = 0.0f;
        // A station at exactly the query position keeps distance 0 and skips the trigonometry.
        if (stations[i]->position != position) {
            const StationRadians& station = stationRadians[i];
            // Haversine formula: a = sin²(Δlat/2) + cos lat1 · cos lat2 · sin²(Δlon/2). c is the
            // central angle in radians, and the distance is R · c converted to miles.
            const float sinHalfLat = std::sin((station.latitude - latitude1) / 2.0f);
            const float sinHalfLon = std::sin((station.longitude - longitude1) / 2.0f);
            float a = sinHalfLat * sinHalfLat +
                      cosLatitude1 * station.cosLatitude * sinHalfLon * sinHalfLon;
            // Rounding can push a past 1 for nearly opposite points; the root of a
            // negative number would make the distance not a number.
            a = std::min(a, 1.0f);
            const float c = 2.0f * std::atan2(std::sqrt(a), std::sqrt(1.0f - a));
            distance = kEarthRadiusKm * c / kKmPerMile;
        }
        // A NaN distance is dropped. Once best is full, a distance no smaller than its largest
        // entry cannot enter.
        if (std::isnan(distance) || (best.size() == wanted && distance >= best.back().first)) {
            continue;
        }
        const auto at = std::lower_bound(
            best.begin(), best.end(), distance,
            [](const std::pair<float, std::size_t>& entry, float d) { return entry.first < d; });
        // An equal distance already present was set by an earlier station in file order, so this
        // later station is skipped.
        if (at != best.end() && at->first == distance) {
            continue;
        }
        // Insertion keeps the array sorted. If it grew past wanted, the farthest entry is dropped.
        best.insert(at, std::make_pair(distance, i));
        if (best.size() > wanted) {
            best.pop_back();
        }
    }

    // The outputs are appended to, not cleared. The pointers point into the unique_ptrs held by
    // stations.
    closest.reserve(closest.size() + best.size());
    distances.reserve(distances.size() + best.size());
    for (const auto& entry : best) {
        closest.push_back(stations[entry.second].get());
        distances.push_back(entry.first);
    }
}

// --- radar_ids.xml -----------------------------------------------------------------------

void NWSCodeService::localRadarStations(const std::string& stateAbbrev,
                                        std::vector<std::pair<std::string, std::string>>& sites) {
    const std::string abbrev = toLower(stateAbbrev);
    const std::map<std::string, std::string>& states = getStateAbbrevMap();
    const auto state = states.find(abbrev);
    if (state == states.end()) {
        Logger::Instance().log(
            "ERROR", "NWSCodeService::localRadarStations - could not find state abbrev " + abbrev);
        return;
    }
    // Read from the install folder, not basePath, and parsed again on every call; nothing is kept.
    const std::string path = FileService::Instance().getInstallPath() + "/resources/radar_ids.xml";
    if (!NWSCodeFileParser::parseRadarSites(path, state->second, sites)) {
        Logger::Instance().log(
            "ERROR", "NWSCodeService::localRadarStations - could not find state node for state " +
                         state->second);
    }
}

}  // namespace vpcore
