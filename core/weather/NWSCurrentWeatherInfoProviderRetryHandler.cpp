/*
 * Turns a location's position into a short list of nearby alternate station ids and hands them out
 * one at a time. hasMoreRetries fills stationIds from the station table's nearest stations within
 * maxDistance, then compares index with the list's size. nextStationId returns the entry at index
 * and advances it, and reset moves index back to 1. Entry 0 is never handed out, so a caller asks
 * hasMoreRetries before each nextStationId.
 */
#include "weather/NWSCurrentWeatherInfoProviderRetryHandler.h"

#include <exception>

#include "services/Logger.h"
#include "weather/GlobalPositionService.h"
#include "weather/NWSCodeService.h"

namespace vpcore {

NWSCurrentWeatherInfoProviderRetryHandler::NWSCurrentWeatherInfoProviderRetryHandler(
    const Location_t* location, float maxDistance)
    : NWSCurrentWeatherInfoProviderRetryHandler(location, maxDistance, NWSCodeService::Instance()) {
}

NWSCurrentWeatherInfoProviderRetryHandler::NWSCurrentWeatherInfoProviderRetryHandler(
    const Location_t* location, float maxDistance, NWSCodeService& codes)
    : CurrentWeatherInfoProviderRetryHandler(location),
      maxDistance(maxDistance),
      index(1),
      codes(codes) {}

NWSCurrentWeatherInfoProviderRetryHandler::~NWSCurrentWeatherInfoProviderRetryHandler() = default;

bool NWSCurrentWeatherInfoProviderRetryHandler::hasMoreRetries() {
    // Once any id is kept, the table is not searched again. A search that kept none is repeated on
    // the next call.
    if (!stationIds.empty()) {
        return index < static_cast<int>(stationIds.size());
    }
    if (location == nullptr) {
        Logger::Instance().log("ERROR", "No alternate stations: the location has no position.");
        return false;
    }
    // A location restored at start has no position when its station failed the start's
    // check; the position is then looked up here, from the coordinates cache first, and
    // kept for the passes that follow.
    if (!location->position && !position && !location->zipCode.empty()) {
        position = GlobalPositionService::lookupPosition(location->zipCode);
    }
    const std::pair<float, float>* const known =
        location->position ? location->position.get() : position.get();
    if (known == nullptr) {
        Logger::Instance().log("ERROR", "No alternate stations: the location has no position.");
        return false;
    }

    std::vector<NWSCodeService::Station_t*> stations;
    std::vector<float> distances;
    try {
        codes.getClosestStations(*known, kStationCount, stations, distances);
    } catch (const std::exception& e) {
        Logger::Instance().log("ERROR", std::string("No alternate stations: ") + e.what());
        return false;
    }
    // The break keeps only the leading stations within range. For example, with distances 0, 3,
    // 12, 4 and maxDistance 10, two ids are kept, so index 1 offers one alternate and the 4-mile
    // station is never reached.
    for (std::size_t i = 0; i < stations.size(); ++i) {
        if (distances[i] > maxDistance) {
            break;
        }
        stationIds.push_back(stations[i]->id);
    }
    return index < static_cast<int>(stationIds.size());
}

std::string NWSCurrentWeatherInfoProviderRetryHandler::nextStationId() {
    // at() throws std::out_of_range if called after hasMoreRetries has returned false.
    const std::string id = stationIds.at(index);
    ++index;
    return id;
}

void NWSCurrentWeatherInfoProviderRetryHandler::reset() {
    index = 1;
}

}  // namespace vpcore
