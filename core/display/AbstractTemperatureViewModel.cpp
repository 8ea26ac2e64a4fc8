/*
 * Feeds one temperature face: the constructor registers for the face's property, and each change
 * goes through handlePropertyChange into the stored value, the whole-degree needle and the
 * one-decimal read-out, then to the widget through notifyChanged and to the value delegate. A
 * conditions reset takes the same path with NaN. Until constructView has run, only the value and
 * the read-out change.
 */
#include "display/AbstractTemperatureViewModel.h"

#include <cmath>
#include <limits>
#include <optional>

#include "display/NumericScaleViewModelHelper.h"
#include "services/Converter.h"
#include "services/NotificationService.h"

namespace vpcore {

AbstractTemperatureViewModel::AbstractTemperatureViewModel(
    PropId heardProperty, std::vector<std::string> majorLabels,
    std::map<std::string, Vector3D> labelColours, NumericScale<int> scale,
    DrawDirection_t drawDirection, float rotationDivisor, std::string unitLetter)
    : heardProperty(heardProperty),
      majorLabels(std::move(majorLabels)),
      scale(scale),
      drawDirection(drawDirection),
      rotationDivisor(rotationDivisor),
      unitLetter(std::move(unitLetter)),
      labelColours(std::move(labelColours)),
      resetListener([this] {
          // Back to no reading, as before the first one: the needle home, not at zero degrees.
          const float old = getValue();
          const float none = std::numeric_limits<float>::quiet_NaN();
          setValue(none);
          setDigitalValue(NO_READING_TEXT);
          notifyChanged();
          // The value read before the reset goes out as old and NaN as new, the same pair a
          // no-reading change would send.
          AbstractGaugeViewModelFloat::handlePropertyChange(this->heardProperty, &old, &none);
      }) {
    // Registration here and removal in the destructor bound when the model hears its property; a
    // change may arrive on the notifying thread as soon as this line has run.
    NotificationService::Instance().addPropertyChangeListener<float>(this, {heardProperty});
}

AbstractTemperatureViewModel::~AbstractTemperatureViewModel() {
    NotificationService::Instance().removePropertyChangeListener<float>(this, {heardProperty});
}

void AbstractTemperatureViewModel::constructView() {
    std::vector<std::unique_ptr<MajorTickDisplay>> labelled;
    std::vector<MajorTickDisplay*> ticks;
    for (const std::string& label : getMajorTickDisplayValues()) {
        labelled.push_back(std::make_unique<MajorTickDisplay>(label));
        // The colours stay in this model's map, which outlives the geometry.
        const auto colour = labelColours.find(label);
        // Labels without an entry, such as "40", "60" and "80" on the Fahrenheit face, keep the
        // tick's default colour.
        if (colour != labelColours.end()) {
            labelled.back()->colour = &colour->second;
        }
        ticks.push_back(labelled.back().get());
    }
    gaugeModel.reset(NumericScaleViewModelHelper::createGaugeViewModel(
        scale, ticks, 0.5f, false, Vector3D(0.0f, 0.0f, 0.0f), drawDirection, true,
        rotationDivisor));
    // The ticks stay in unique_ptrs until createGaugeViewModel returns, so a throw there frees
    // them; once it has returned they are released and this code no longer deletes them.
    for (auto& tick : labelled) {
        tick.release();
    }
}

const std::vector<TickDisplay*>* AbstractTemperatureViewModel::getTicks() const {
    return gaugeModel ? gaugeModel->getTicks() : nullptr;
}

Vector3D AbstractTemperatureViewModel::getNeedleEndpoint() const {
    return gaugeModel ? gaugeModel->getNeedleEndpoint() : Vector3D(0.0f, 0.0f, 0.0f);
}

std::vector<std::string> AbstractTemperatureViewModel::getMajorTickDisplayValues() const {
    return majorLabels;
}

void AbstractTemperatureViewModel::setDigitalValue(const std::string& newValue) {
    std::lock_guard<std::mutex> lock(digitalMutex);
    digitalValue = newValue;
}

std::string AbstractTemperatureViewModel::getDigitalValue() const {
    std::lock_guard<std::mutex> lock(digitalMutex);
    return digitalValue;
}

std::string AbstractTemperatureViewModel::getToolTip() const {
    const std::string readout = getDigitalValue();
    // The read-out is fetched once under its lock, so the test and the text below use the same
    // value.
    if (readout == NO_READING_TEXT) {
        return std::string("Air temperature\n") + NO_READING_WORDS;
    }
    return "Air temperature\n" + readout + " \u00B0" + unitLetter;
}

void AbstractTemperatureViewModel::setValue(float newValue) {
    AbstractGaugeViewModelFloat::setValue(newValue);
    // A value heard before the widget built the view only shows in the read-out.
    const std::optional<int> degrees = Converter::roundToInt(newValue);
    if (!gaugeModel) {
        return;
    }
    // Example: 72.5 gives 73 and -2.5 gives -3; NaN or a value beyond int gives no degrees, and
    // the needle goes home.
    if (degrees) {
        gaugeModel->setValue(*degrees);
    } else {
        gaugeModel->resetNeedle();
    }
}

void AbstractTemperatureViewModel::handlePropertyChange(short propId, const float* const oldValue,
                                                        const float* const newValue) {
    if (propId != heardProperty) {
        return;
    }
    // Needle and read-out change before notifyChanged, so the widget, once told, reads both new
    // values; the value delegate hears last.
    setValue(*newValue);
    // For example 72.44 shows "72.4"; NaN or an infinite value shows NO_READING_TEXT.
    setDigitalValue(std::isfinite(*newValue) ? Converter::formatDecimalString(*newValue, 1)
                                             : std::string(NO_READING_TEXT));
    notifyChanged();
    AbstractGaugeViewModelFloat::handlePropertyChange(propId, oldValue, newValue);
}

}  // namespace vpcore
