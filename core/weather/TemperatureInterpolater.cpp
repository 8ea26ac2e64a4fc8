/*
 * Nudges the published Fahrenheit temperature one, two or three degrees toward the forecast high
 * or low at three chosen minutes, between real readings. handlePropertyChange keeps the last two
 * temperatures and the last three pressures. HiLoTempHandler stores the forecast extreme, and
 * DataResetHandler clears all of it. The scheduler runs performTask every 60 seconds: it reads the
 * minute, computes the new value under mutex, then publishes Fahrenheit and Celsius without the
 * lock. mutex guards the readings, hiLo and the publishing flag, and clockMutex guards the
 * settable clock.
 */
#include "weather/TemperatureInterpolater.h"

#include <cmath>
#include <set>

#include "services/Converter.h"
#include "services/LocalClock.h"
#include "services/Logger.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "services/TaskScheduler.h"

namespace vpcore {

namespace {

// This marks a temperature not yet known. It is tested with == and !=, so it is only ever
// assigned, never computed.
const float NO_VALUE = -999.9f;
const unsigned short INTERVAL_SECONDS = 60;
// pressures holds at most this many of the latest readings, and the oldest is dropped first.
const std::size_t PRESSURE_READINGS = 3;

// These are the ids this object hears as a float listener. The same set is used to subscribe and
// to unsubscribe.
const std::set<short>& ownIds() {
    static const std::set<short> ids{PROP_PRESSURE_MB, PROP_TEMP_F};
    return ids;
}

// Clears the flag however the publication ends, a throwing listener included.
class PublishingScope {
public:
    PublishingScope(bool& flag, std::mutex& mutex) : flag(flag), mutex(mutex) {
        std::lock_guard<std::mutex> lock(mutex);
        flag = true;
    }
    ~PublishingScope() {
        std::lock_guard<std::mutex> lock(mutex);
        flag = false;
    }
    PublishingScope(const PublishingScope&) = delete;
    PublishingScope& operator=(const PublishingScope&) = delete;

private:
    bool& flag;
    std::mutex& mutex;
};

}  // namespace

TemperatureInterpolater::DataResetHandler::DataResetHandler(TemperatureInterpolater* owner)
    : owner(owner) {
    NotificationService::Instance().addPropertyChangeListener<int>(this, {PROP_CONDITIONS_RESET});
}

TemperatureInterpolater::DataResetHandler::~DataResetHandler() {
    NotificationService::Instance().removePropertyChangeListener<int>(this,
                                                                      {PROP_CONDITIONS_RESET});
}

void TemperatureInterpolater::DataResetHandler::handlePropertyChange(short propId, const int* const,
                                                                     const int* const) {
    if (propId != PROP_CONDITIONS_RESET || owner == nullptr) {
        return;
    }
    Logger::Instance().log("INFO", "TemperatureInterpolater::DataResetHandler reset internal data");
    owner->resetData();
}

TemperatureInterpolater::HiLoTempHandler::HiLoTempHandler(TemperatureInterpolater* owner)
    : owner(owner) {
    NotificationService::Instance().addPropertyChangeListener<std::pair<int, std::string>>(
        this, {PROP_FORECAST_HI_LO});
}

TemperatureInterpolater::HiLoTempHandler::~HiLoTempHandler() {
    NotificationService::Instance().removePropertyChangeListener<std::pair<int, std::string>>(
        this, {PROP_FORECAST_HI_LO});
}

void TemperatureInterpolater::HiLoTempHandler::handlePropertyChange(
    short propId, const std::pair<int, std::string>* const,
    const std::pair<int, std::string>* const newValue) {
    if (propId != PROP_FORECAST_HI_LO || owner == nullptr) {
        return;
    }
    Logger::Instance().log("INFO", "TemperatureInterpolater::HiLoTempHandler received " +
                                       std::to_string(newValue->first) + " " + newValue->second);
    owner->setHiLo(*newValue);
}

TemperatureInterpolater::TemperatureInterpolater(int firstMinute, int secondMinute, int thirdMinute)
    : publishing(false),
      previousTemp(NO_VALUE),
      currentTemp(NO_VALUE),
      firstMinute(firstMinute),
      secondMinute(secondMinute),
      thirdMinute(thirdMinute) {
    // Registered once every member exists: a notification may reach them at once.
    dataResetHandler = std::make_unique<DataResetHandler>(this);
    hiLoTempHandler = std::make_unique<HiLoTempHandler>(this);
    NotificationService::Instance().addPropertyChangeListener<float>(this, ownIds());
    TaskScheduler::instance().scheduleAtInterval(this, INTERVAL_SECONDS, false);
}

// The listeners and the scheduled task are removed first. The handlers, which call back into this
// object, are destroyed after them.
TemperatureInterpolater::~TemperatureInterpolater() {
    NotificationService::Instance().removePropertyChangeListener<float>(this, ownIds());
    TaskScheduler::instance().removeTask(this);
    dataResetHandler.reset();
    hiLoTempHandler.reset();
}

void TemperatureInterpolater::handlePropertyChange(short propId, const float* const,
                                                   const float* const newValue) {
    // No reading (NaN) teaches nothing: it would carry into every interpolated value.
    if (std::isnan(*newValue)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (propId == PROP_PRESSURE_MB) {
        pressures.push_back(*newValue);
        if (pressures.size() > PRESSURE_READINGS) {
            pressures.pop_front();
        }
    } else if (propId == PROP_TEMP_F && !publishing) {
        // The first reading only fills currentTemp. previousTemp gets a value from the second
        // reading on, and isTimeForUpdate needs it.
        if (currentTemp != NO_VALUE) {
            previousTemp = currentTemp;
        }
        currentTemp = *newValue;
    }
}

bool TemperatureInterpolater::performTask() {
    // One reading of the clock, so that the minute that allows the update also gives the step.
    const int minute = currentMinute();
    float oldF = 0.0f;
    float newF = 0.0f;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // With minutes 15, 30 and 45 and the clock at 30, the update runs with a step of 2. At any
        // other minute nothing is published. Every path returns true.
        if (!isTimeForUpdate(minute) || !calculateTemp(minute, newF)) {
            return true;
        }
        // currentTemp is not changed by the publication, so each update steps from the same
        // reading. With a high of 80, a previous reading of 68 and a current one of 70, the three
        // minutes publish 71, 72 and 73, not a running sum.
        oldF = currentTemp;
    }
    // Listeners run without the lock: this object hears its own PROP_TEMP_F.
    PublishingScope scope(publishing, mutex);
    NotificationService& notifications = NotificationService::Instance();
    notifications.notify<float>(PROP_TEMP_F, &oldF, &newF);
    const float oldC = Converter::fahrenheitToCelsius(oldF);
    const float newC = Converter::fahrenheitToCelsius(newF);
    notifications.notify<float>(PROP_TEMP_C, &oldC, &newC);
    return true;
}

std::string TemperatureInterpolater::getTaskName() const {
    return "TemperatureInterpolater";
}

bool TemperatureInterpolater::contributesToProgressBar() const {
    return false;
}

std::string TemperatureInterpolater::getDescription() const {
    return "";
}

bool TemperatureInterpolater::canLiveForever() const {
    return true;
}

void TemperatureInterpolater::setClock(Clock newClock) {
    std::lock_guard<std::mutex> lock(clockMutex);
    clock = std::move(newClock);
}

int TemperatureInterpolater::currentMinute() const {
    std::lock_guard<std::mutex> lock(clockMutex);
    // A clock given to setClock takes the place of LocalClock::now().
    return (clock ? clock() : LocalClock::now().time()).minute();
}

bool TemperatureInterpolater::isTimeForUpdate(int minute) const {
    if (previousTemp == NO_VALUE || !hiLo) {
        return false;
    }
    return minute == firstMinute || minute == secondMinute || minute == thirdMinute;
}

// The first matching minute wins when two of them are equal. Zero only comes back for a minute
// that isTimeForUpdate would refuse.
int TemperatureInterpolater::getIncrdecrValueForCurTime(int minute) const {
    if (minute == firstMinute) {
        return 1;
    }
    if (minute == secondMinute) {
        return 2;
    }
    if (minute == thirdMinute) {
        return 3;
    }
    return 0;
}

bool TemperatureInterpolater::calculateTemp(int minute, float& result) const {
    if (previousTemp == NO_VALUE || currentTemp == NO_VALUE || !hiLo) {
        return false;
    }
    // Three strictly rising pressures stop the update.
    if (isBarometricPressureFalling()) {
        return false;
    }
    const float extreme = static_cast<float>(hiLo->first);
    const float step = static_cast<float>(getIncrdecrValueForCurTime(minute));
    if (hiLo->second == "Hi") {
        // With Hi 80, a previous 68 and a current 70 at step 2, the temperature is rising and 72 <
        // 80, so the result is 72. With a current 79, 81 is not below 80, so nothing is published.
        if (currentTemp < extreme && previousTemp < currentTemp && currentTemp + step < extreme) {
            result = currentTemp + step;
            return true;
        }
    } else if (hiLo->second == "Lo") {
        // This mirrors the Hi case for a falling temperature. Any second value other than "Hi" or
        // "Lo" publishes nothing.
        if (currentTemp > extreme && previousTemp > currentTemp && currentTemp - step > extreme) {
            result = currentTemp - step;
            return true;
        }
    }
    return false;
}

bool TemperatureInterpolater::isBarometricPressureFalling() const {
    // True when the three readings strictly rise; a 0.0 reading does not count as a
    // predecessor.
    if (pressures.size() != PRESSURE_READINGS) {
        return false;
    }
    float previous = 0.0f;
    for (float reading : pressures) {
        // For example, 1010, 1012, 1015 gives true and 1010, 1010, 1015 gives false. 0, 1010, 1012
        // gives true, because the 0.0 sets no bar for the next reading.
        if (previous != 0.0f && reading <= previous) {
            return false;
        }
        previous = reading;
    }
    return true;
}

void TemperatureInterpolater::resetData() {
    // After a reset, an update needs two new temperatures and a new forecast extreme.
    std::lock_guard<std::mutex> lock(mutex);
    previousTemp = NO_VALUE;
    currentTemp = NO_VALUE;
    pressures.clear();
    hiLo.reset();
}

void TemperatureInterpolater::setHiLo(const std::pair<int, std::string>& value) {
    std::lock_guard<std::mutex> lock(mutex);
    // The previous extreme is replaced by an owned copy of value.
    hiLo = std::make_unique<std::pair<int, std::string>>(value);
}

}  // namespace vpcore
