#include "display/TempMetricViewModel.h"

namespace vpcore {

namespace {
const Vector3D red(1.0f, 0.0f, 0.0f);
const Vector3D blue(0.0f, 0.0f, 1.0f);
}  // namespace

// Laid out counter-clockwise, as the face is seen from the gauge's back (left and right
// swapped): there it rises clockwise from -50 at the lower left, 0 at the top, to 50 at the lower
// right, like the Fahrenheit face.
TempMetricViewModel::TempMetricViewModel()
    : AbstractTemperatureViewModel(
          PROP_TEMP_C, {"-50", "-40", "-30", "-20", "-10", "0", "10", "20", "30", "40", "50"},
          {{"40", red},
           {"50", red},
           {"0", blue},
           {"-10", blue},
           {"-20", blue},
           {"-30", blue},
           {"-40", blue},
           {"-50", blue}},
          NumericScale<int>(-50, 50, 1, 10), DRAW_DIRECTION_NORMAL, 4.5f, "C") {}

}  // namespace vpcore
