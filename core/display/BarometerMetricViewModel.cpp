/*
 * Drives the millibar face: constructView builds 13 hidden labelled ticks on a scale from 940 to
 * 1060 in steps of 2, setValue stores the reading and moves the needle to the even millibar from
 * needleMillibars, and readout gives the rounded whole number without that even step. Until
 * constructView has run, only the stored value changes.
 */
#include "display/BarometerMetricViewModel.h"

#include <climits>

#include "display/NumericScaleViewModelHelper.h"
#include "services/Converter.h"

namespace vpcore {

BarometerMetricViewModel::BarometerMetricViewModel()
    : AbstractBarometerViewModel(PROP_PRESSURE_MB, " mb ") {}

BarometerMetricViewModel::~BarometerMetricViewModel() = default;

void BarometerMetricViewModel::constructView() {
    std::vector<std::unique_ptr<MajorTickDisplay>> labelled;
    std::vector<MajorTickDisplay*> ticks;
    for (const std::string& label : getMajorTickDisplayValues()) {
        labelled.push_back(std::make_unique<MajorTickDisplay>(label));
        // Hidden, since the plate prints the numbers, as the comment below places them.
        labelled.back()->visible = false;
        ticks.push_back(labelled.back().get());
    }
    // Listed downwards: the back face is seen turned over, so the scale rises clockwise. The
    // turn by 13 places puts 1000 at the top and the empty places after 1060 at the bottom,
    // where the plate prints them.
    gaugeModel.reset(NumericScaleViewModelHelper::createGaugeViewModel(
        NumericScale<int>(940, 1060, 2, 10), ticks, 0.5f, false, Vector3D(0.0f, 0.0f, 0.0f),
        DRAW_DIRECTION_NORMAL, true, 5.0f));
    // Released only after creation has returned, so a throw frees the ticks here; afterwards this
    // code no longer deletes them.
    for (auto& tick : labelled) {
        tick.release();
    }
}

const std::vector<TickDisplay*>* BarometerMetricViewModel::getTicks() const {
    return gaugeModel ? gaugeModel->getTicks() : nullptr;
}

Vector3D BarometerMetricViewModel::getNeedleEndpoint() const {
    return gaugeModel ? gaugeModel->getNeedleEndpoint() : Vector3D(0.0f, 0.0f, 0.0f);
}

std::vector<std::string> BarometerMetricViewModel::getMajorTickDisplayValues() const {
    return {"940",  "950",  "960",  "970",  "980",  "990", "1000",
            "1010", "1020", "1030", "1040", "1050", "1060"};
}

std::optional<int> BarometerMetricViewModel::needleMillibars(float value) {
    std::optional<int> millibars = Converter::roundToInt(value);
    // Example: 1012.6 rounds to 1013, which is odd and becomes 1014; -3 becomes -2, since -3 % 2
    // is -1, still non-zero.
    if (millibars && *millibars % 2 != 0) {
        // INT_MAX is odd: there the even neighbour lies below.
        *millibars += *millibars < INT_MAX ? 1 : -1;
    }
    return millibars;
}

void BarometerMetricViewModel::setValue(float newValue) {
    AbstractGaugeViewModelFloat::setValue(newValue);
    const std::optional<int> millibars = needleMillibars(newValue);
    if (!gaugeModel) {
        return;
    }
    if (millibars) {
        gaugeModel->setValue(*millibars);
    } else {
        gaugeModel->resetNeedle();
    }
}

std::string BarometerMetricViewModel::readout(float newValue) const {
    const std::optional<int> millibars = Converter::roundToInt(newValue);
    // The read-out is not made even: 1012.6 shows "1013" while the needle sits at 1014.
    return millibars ? std::to_string(*millibars) : std::string(NO_READING_TEXT);
}

void BarometerMetricViewModel::resetNeedle() {
    if (gaugeModel) {
        gaugeModel->resetNeedle();
    }
}

}  // namespace vpcore
