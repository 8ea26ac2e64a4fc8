/*
 * Each pressure face listens for one float pressure property. On a change, the handler records a
 * trend word, moves the needle, stores the read-out, notifies the widget, then passes the change
 * on to the float base. A conditions reset puts the face back to no reading: NaN value, the
 * no-reading text, no trend and the needle home. It then passes a change to NaN on to the base.
 * The text fields are read under textMutex.
 */
#include "display/AbstractBarometerViewModel.h"

#include <cmath>
#include <limits>

#include "services/NotificationService.h"

namespace vpcore {

AbstractBarometerViewModel::AbstractBarometerViewModel(PropId heardProperty, std::string unitText)
    : heardProperty(heardProperty), unitText(std::move(unitText)), resetListener([this] {
          // Back to no reading, as before the first one: the needle home.
          const float old = getValue();
          // NaN marks a missing reading, and pressureTrend gives "" for it, so the first reading
          // after a reset shows no trend.
          const float none = std::numeric_limits<float>::quiet_NaN();
          {
              // The lock covers only the two texts and is released before the value is set and
              // listeners are told.
              std::lock_guard<std::mutex> lock(textMutex);
              trend.clear();
              digitalValue = NO_READING_TEXT;
          }
          AbstractGaugeViewModelFloat::setValue(none);
          resetNeedle();
          notifyChanged();
          AbstractGaugeViewModelFloat::handlePropertyChange(this->heardProperty, &old, &none);
      }) {
    NotificationService::Instance().addPropertyChangeListener<float>(this, {heardProperty});
}

AbstractBarometerViewModel::~AbstractBarometerViewModel() {
    // Uses the same single property the constructor registered for.
    NotificationService::Instance().removePropertyChangeListener<float>(this, {heardProperty});
}

void AbstractBarometerViewModel::setDigitalValue(const std::string& newValue) {
    std::lock_guard<std::mutex> lock(textMutex);
    digitalValue = newValue;
}

std::string AbstractBarometerViewModel::getDigitalValue() const {
    std::lock_guard<std::mutex> lock(textMutex);
    return digitalValue;
}

std::string AbstractBarometerViewModel::getTrend() const {
    std::lock_guard<std::mutex> lock(textMutex);
    return trend;
}

std::string AbstractBarometerViewModel::getToolTip() const {
    const std::string readout = getDigitalValue();
    if (readout == NO_READING_TEXT) {
        return std::string("Barometric pressure\n") + NO_READING_WORDS;
    }
    return "Barometric pressure\n" + readout + unitText + getTrend();
}

std::unique_ptr<QImage> AbstractBarometerViewModel::getBackPlateImage() {
    return std::make_unique<QImage>(QStringLiteral(":/barometer_bg_1.png"));
}

// Example: 29.90 to 29.92 gives "Rising"; 0 to 29.92 gives "".
std::string AbstractBarometerViewModel::pressureTrend(float oldValue, float newValue) {
    // The publisher holds 0 before its first reading, which gives no trend; nor does a
    // missing reading (NaN) on either side.
    if (oldValue == 0.0f || std::isnan(oldValue) || std::isnan(newValue)) {
        return std::string();
    }
    // The comparison is exact float equality, so the smallest difference counts as rising or
    // falling.
    if (oldValue == newValue) {
        return "Steady";
    }
    return oldValue < newValue ? "Rising" : "Falling";
}

void AbstractBarometerViewModel::handlePropertyChange(short propId, const float* const oldValue,
                                                      const float* const newValue) {
    // Other properties return here and never reach the base handler.
    if (propId != heardProperty) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(textMutex);
        trend = pressureTrend(*oldValue, *newValue);
    }
    setValue(*newValue);
    setDigitalValue(readout(*newValue));
    notifyChanged();
    AbstractGaugeViewModelFloat::handlePropertyChange(propId, oldValue, newValue);
}

}  // namespace vpcore
