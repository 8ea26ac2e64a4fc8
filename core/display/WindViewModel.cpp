/*
 * Builds a wind face from three listeners that share one model: WindViewModel hears the direction
 * and moves the needle, WindSpeedUpdater hears the speed in the face's unit and sets the read-out,
 * and CurrentConditionsDataResetHandler clears both on a conditions reset. Each writes under
 * textMutex or through the gauge model, then calls notifyChanged so the widget redraws. The
 * helpers are members built in the model's initializer list, so they register before the model's
 * own direction listener and unregister after it.
 */
#include "display/WindViewModel.h"

#include <cmath>

#include "services/Converter.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"

namespace vpcore {

WindSpeedUpdater::WindSpeedUpdater(WindViewModel* owner) : owner(owner) {
    // heardProperty reads owner->units, which is declared before speedUpdater and so is already
    // set when this runs inside the owner's constructor.
    NotificationService::Instance().addPropertyChangeListener<float>(this, {heardProperty()});
}

WindSpeedUpdater::~WindSpeedUpdater() {
    NotificationService::Instance().removePropertyChangeListener<float>(this, {heardProperty()});
}

short WindSpeedUpdater::heardProperty() const {
    return owner->getUnits() == WindViewModel::UNITS_MPH ? PROP_WIND_MPH : PROP_WIND_KMH;
}

void WindSpeedUpdater::handlePropertyChange(short propId, const float* const,
                                            const float* const newValue) {
    // The guard accepts either speed id, not only heardProperty(); any other id is dropped.
    if (propId != PROP_WIND_MPH && propId != PROP_WIND_KMH) {
        return;
    }
    // One decimal, as the temperature read-out has.
    owner->setDigitalValue(std::isfinite(*newValue)
                               ? Converter::formatDecimalString(*newValue, 1)
                               : std::string(IGaugeViewModel::NO_READING_TEXT));
    owner->notifyChanged();
}

CurrentConditionsDataResetHandler::CurrentConditionsDataResetHandler(WindViewModel* owner)
    : owner(owner) {
    NotificationService::Instance().addPropertyChangeListener<int>(this, {PROP_CONDITIONS_RESET});
}

CurrentConditionsDataResetHandler::~CurrentConditionsDataResetHandler() {
    NotificationService::Instance().removePropertyChangeListener<int>(this,
                                                                      {PROP_CONDITIONS_RESET});
}

void CurrentConditionsDataResetHandler::handlePropertyChange(short propId, const int* const,
                                                             const int* const) {
    if (propId != PROP_CONDITIONS_RESET) {
        return;
    }
    owner->clearReading();
    owner->notifyChanged();
}

// speedUpdater and resetHandler register before this body runs, so a speed or a reset may arrive
// now; digitalValue, variableWind and textMutex are declared before them and are already built.
WindViewModel::WindViewModel(Units_t units) : units(units), speedUpdater(this), resetHandler(this) {
    NotificationService::Instance().addPropertyChangeListener<std::string>(this, {PROP_WIND_DIR});
}

WindViewModel::~WindViewModel() {
    NotificationService::Instance().removePropertyChangeListener<std::string>(this,
                                                                              {PROP_WIND_DIR});
}

void WindViewModel::constructView() {
    std::vector<TickDisplay*> ticks;
    for (const std::string& label : getMajorTickDisplayValues()) {
        ticks.push_back(new MajorTickDisplay(label));
    }
    // Eight ticks turned right by six: the fourth label, E, lies first, on the right, and the
    // rest follow clockwise, which puts N at the top.
    gaugeModel = std::make_unique<GaugeViewModel<std::string>>(
        ticks, 0.5f, false, Vector3D(0.0f, 0.0f, 0.0f), DRAW_DIRECTION_NORMAL, 1.125f);
}

const std::vector<TickDisplay*>* WindViewModel::getTicks() const {
    return gaugeModel ? gaugeModel->getTicks() : nullptr;
}

Vector3D WindViewModel::getNeedleEndpoint() const {
    return gaugeModel ? gaugeModel->getNeedleEndpoint() : Vector3D(0.0f, 0.0f, 0.0f);
}

std::vector<std::string> WindViewModel::getMajorTickDisplayValues() const {
    // The km/h face is drawn on the gauge's back and seen turned over, left and right swapped:
    // it runs the other way round so that both read as a compass.
    if (units == UNITS_KMH) {
        return {"N", "NW", "W", "SW", "S", "SE", "E", "NE"};
    }
    return {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
}

void WindViewModel::setDigitalValue(const std::string& value) {
    std::lock_guard<std::mutex> lock(textMutex);
    digitalValue = value;
}

std::string WindViewModel::getDigitalValue() const {
    std::lock_guard<std::mutex> lock(textMutex);
    return digitalValue;
}

std::string WindViewModel::getToolTip() const {
    const std::string speed = getDigitalValue();
    if (speed == NO_READING_TEXT) {
        return std::string("Wind\n") + NO_READING_WORDS;
    }
    // A "Calm" direction puts "Calm" in the read-out, so it is tested there like a speed; a later
    // speed change replaces it.
    if (speed == "Calm") {
        return "Wind\nCalm";
    }
    const std::string unitText = units == UNITS_KMH ? " km/h " : " mph ";
    if (isVariableWind()) {
        return "Wind\nVariable at " + speed + unitText;
    }
    // Example: read-out "12.0", direction "NE", mph face, not variable, gives "Wind\nComing from
    // the NE at 12.0 mph ", trailing space included.
    const std::string direction = gaugeModel ? gaugeModel->getValue() : std::string();
    if (direction.empty()) {
        return "Wind\n" + speed + unitText;
    }
    return "Wind\nComing from the " + direction + " at " + speed + unitText;
}

void WindViewModel::clearReading() {
    setVariableWind(false);
    setDigitalValue(NO_READING_TEXT);
    if (gaugeModel) {
        // The stored direction is cleared too, so the tool tip names no old direction.
        gaugeModel->setValue(std::string());
        gaugeModel->resetNeedle();
    }
}

void WindViewModel::setValue(const std::string& direction) {
    // Any new direction ends a variable wind; only "Var" sets it again below.
    setVariableWind(false);
    if (direction.empty()) {
        // No direction given: the needle rests and the speed, if any, stays.
        if (gaugeModel) {
            // Storing the empty direction makes the tool tip drop the last one.
            gaugeModel->setValue(direction);
            gaugeModel->resetNeedle();
        }
    } else if (direction == "Calm") {
        // Calm and Var keep the stored direction, but the tool tip returns before reading it in
        // both cases.
        if (gaugeModel) {
            gaugeModel->resetNeedle();
        }
        setDigitalValue(direction);
    } else if (direction == "Var") {
        if (gaugeModel) {
            gaugeModel->resetNeedle();
        }
        setVariableWind(true);
    } else if (gaugeModel) {
        gaugeModel->setValue(direction);
    }
}

WindViewModel::Units_t WindViewModel::getUnits() const {
    return units;
}

bool WindViewModel::isVariableWind() const {
    std::lock_guard<std::mutex> lock(textMutex);
    return variableWind;
}

void WindViewModel::setVariableWind(bool variable) {
    std::lock_guard<std::mutex> lock(textMutex);
    variableWind = variable;
}

GaugeViewModel<std::string>* WindViewModel::getWindModelImpl() {
    return gaugeModel.get();
}

void WindViewModel::handlePropertyChange(short propId, const std::string* const,
                                         const std::string* const newValue) {
    if (propId == PROP_WIND_DIR) {
        setValue(*newValue);
        // The widget is told only after the needle has moved.
        notifyChanged();
    }
}

}  // namespace vpcore
