// The hub of the weather data: the saved locations, the current one, and the three shared
// weather models. Choosing a current location gives the models new providers for it and
// restarts the task scheduler with their schedules. Called on the GUI thread only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/VpCoreExport.h"
#include "weather/Location_t.h"

namespace vpcore {

class AlertModel;
class CurrentWeatherInfoModel;
class ForecastModel;

class VPCORE_EXPORT LocationService {
public:
    // The start of the error text of a selection that cannot be made: no position is known for
    // the location's zip code, by the cache, the service or the installed data.
    static const char* const SELECTION_ERROR;

    // Created on first use with the three models; registers PROP_CURRENT_LOCATION.
    static LocationService& Instance();

    LocationService(const LocationService&) = delete;
    LocationService& operator=(const LocationService&) = delete;

    // A location whose display name is listed already is dropped; the listed one stays.
    void addLocation(const Location_t& location);
    // Replaces the list; of equal display names the first wins. The current location stays.
    void setLocations(const std::vector<Location_t>& newLocations);
    // True when a location of that name was removed. Removing the current location ends its
    // updates: the scheduler stops, the models lose their providers and are emptied, and an
    // empty name is announced (PROP_CURRENT_LOCATION); no location is current until the next
    // selection.
    bool deleteLocation(const std::string& displayName);
    // Replaces out's content with every location, in display name order.
    void getLocations(std::vector<Location_t>& out) const;
    // A copy, or null when no location has that name.
    std::unique_ptr<Location_t> getLocation(const std::string& displayName) const;
    // Null before the first selection.
    const Location_t* getCurrentLocation() const { return currentLocation.get(); }

    // Makes the listed location of that name current: its station is tested and its position
    // looked up first, and only then is the scheduler stopped, the providers replaced, the
    // location announced (PROP_CURRENT_LOCATION) and every model run at once and scheduled
    // (current conditions at minute 17, the forecast at minute 46, alerts every 120 s). A
    // station that does not answer now (the network is down, the station refused or sent
    // something else) does not stop the choice: the location becomes current all the same,
    // its position then taken without the network, and notice says so (the scheduler's
    // retries fetch the weather once the station answers); notice is empty otherwise. Only a
    // location whose position is not known anywhere is refused: false with an error text
    // that starts with SELECTION_ERROR, and the previous location and its providers stay as
    // they were. Selecting the current location again does nothing. Throws
    // std::invalid_argument("Location does not exist") for a name not listed.
    bool setCurrentLocation(const std::string& displayName, std::string& error,
                            std::string& notice);
    // The same, for a caller that shows no notice.
    bool setCurrentLocation(const std::string& displayName, std::string& error);

    // Makes the saved current location current again when the program starts. Unlike a new
    // choice it is kept when a check fails (the network may be down or slow at start): its
    // providers are installed and scheduled all the same, and the scheduler's retries fetch its
    // weather once the service answers; without a known position the forecast looks the
    // position up at each of its runs. False, with what happened in error, when a check
    // failed, so the caller can say why the weather is late (a refused answer is told by the
    // updates). Throws like setCurrentLocation.
    bool restoreCurrentLocation(const std::string& displayName, std::string& error);

    // The models are created once and never replaced; share them freely.
    const std::shared_ptr<ForecastModel> getForecastModel() const { return forecastModel; }
    const std::shared_ptr<AlertModel> getAlertModel() const { return alertModel; }
    const std::shared_ptr<CurrentWeatherInfoModel> getCurrentConditionsModel() const {
        return currentConditionsModel;
    }

private:
    LocationService();
    ~LocationService();

    // Stops the current location's updates and forgets it, as described at deleteLocation.
    void forgetCurrentLocation();
    // Whether that location is current with its providers installed.
    bool isProvided(const std::string& displayName) const;
    // A copy of the listed location; throws std::invalid_argument when it is not listed.
    std::shared_ptr<Location_t> listedCopy(const std::string& displayName) const;

    enum class Check {
        Passed,         // the station answered and the position is known
        StationSilent,  // the station did not answer now
        NoPosition      // the station answered, or did not with the location not kept; the
                        // position is not known
    };
    // Checks the candidate (station, then position) and, unless its position is unknown,
    // installs its providers and restarts the scheduler; with keepWithoutPosition it installs
    // them then too (the forecast looks for the position at its runs). Nothing is changed when
    // they are not installed.
    Check updateProviders(const std::shared_ptr<Location_t>& candidate, bool keepWithoutPosition);
    // What a failed check means for the user.
    static std::string checkText(Check check, const Location_t& location);

    std::set<Location_t> locations;
    std::shared_ptr<Location_t> currentLocation;
    // The copy the installed providers read (the retry handler holds a pointer into it). It is
    // replaced only once the scheduler has stopped and the providers that read it are gone, so
    // a failed selection never frees it under a running task. Usually the current location;
    // it differs only after a failed selection left its candidate current.
    std::shared_ptr<Location_t> providedLocation;
    std::shared_ptr<ForecastModel> forecastModel;
    std::shared_ptr<AlertModel> alertModel;
    std::shared_ptr<CurrentWeatherInfoModel> currentConditionsModel;
};

}  // namespace vpcore
