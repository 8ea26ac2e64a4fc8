// Tick geometry of the real gauge faces, against numbers computed independently by
// gauge_geometry.py (its output pasted below).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "display/BarometerEngViewModel.h"
#include "display/BarometerMetricViewModel.h"
#include "display/TempEngViewModel.h"
#include "display/TempMetricViewModel.h"
#include "display/WindViewModel.h"
#include "services/NotificationService.h"

using namespace vpcore;

namespace {

// One expected tick, traced through the face named by face (the key that makeFace reads): index
// selects the entry in getTicks(), and label, x and y are what that entry must hold.
// EXPECT_FLOAT_EQ allows only four ULPs, so near-zero entries such as -1.22464685e-16f must be
// reproduced almost exactly, not merely be close to zero.
struct TickCase {
    const char* face;
    std::size_t index;
    const char* label;
    // x and y are in gauge units; the test separately requires z to be exactly 0.
    float x;
    float y;
};

// Output of tests/display/gauge_geometry.py.
const TickCase kTickCases[] = {
    // fahrenheit: 201 ticks
    {"fahrenheit", 0, "80", 0.5f, -1.22464685e-16f},
    {"fahrenheit", 20, "100", 0.405425221f, -0.292626709f},
    {"fahrenheit", 40, "120", 0.157478422f, -0.474552989f},
    {"fahrenheit", 61, "-60", -0.164876059f, -0.472033769f},
    {"fahrenheit", 62, "-59", -0.179548711f, -0.466650039f},
    {"fahrenheit", 81, "-40", -0.409949213f, -0.286254495f},
    {"fahrenheit", 101, "-20", -0.499938935f, 0.00781458896f},
    {"fahrenheit", 121, "0", -0.400802195f, 0.298927426f},
    {"fahrenheit", 141, "20", -0.15004231f, 0.476956278f},
    {"fahrenheit", 161, "40", 0.157478422f, 0.474552989f},
    {"fahrenheit", 181, "60", 0.405425221f, 0.292626709f},
    {"fahrenheit", 189, "68", 0.465232641f, 0.183190018f},
    {"fahrenheit", 200, "79", 0.49975574f, 0.0156272687f},
    // celsius: 111 ticks
    {"celsius", 0, "-28", 0.5f, -1.22464685e-16f},
    {"celsius", 2, "-30", 0.49679926f, -0.0564844348f},
    {"celsius", 12, "-40", 0.38901788f, -0.314110011f},
    {"celsius", 22, "-50", 0.159881964f, -0.473748624f},
    {"celsius", 33, "50", -0.146411389f, -0.478083372f},
    {"celsius", 43, "40", -0.379973114f, -0.324992955f},
    {"celsius", 53, "30", -0.495001853f, -0.0705206692f},
    {"celsius", 58, "25", -0.495001853f, 0.0705206692f},
    {"celsius", 59, "24", -0.490219325f, 0.098412469f},
    {"celsius", 63, "20", -0.455614239f, 0.205950618f},
    {"celsius", 73, "10", -0.274097294f, 0.418175399f},
    {"celsius", 83, "0", -0.00707542291f, 0.499949932f},
    {"celsius", 93, "-10", 0.262153655f, 0.425764561f},
    {"celsius", 103, "-20", 0.449603617f, 0.218761504f},
    {"celsius", 110, "-27", 0.499199182f, 0.0282875244f},
    // millibars: 71 ticks
    {"millibars", 0, "964", 0.5f, -1.22464685e-16f},
    {"millibars", 2, "960", 0.49218896f, -0.0880342573f},
    {"millibars", 7, "950", 0.407093436f, -0.290301442f},
    {"millibars", 12, "940", 0.243586421f, -0.43665278f},
    {"millibars", 23, "1060", -0.224033386f, -0.447000057f},
    {"millibars", 28, "1050", -0.393853992f, -0.308024406f},
    {"millibars", 33, "1040", -0.487813175f, -0.109719254f},
    {"millibars", 38, "1030", -0.487813175f, 0.109719254f},
    {"millibars", 43, "1020", -0.393853992f, 0.308024406f},
    {"millibars", 46, "1014", -0.299236149f, 0.400571734f},
    {"millibars", 48, "1010", -0.224033386f, 0.447000057f},
    {"millibars", 53, "1000", -0.0110610435f, 0.499877632f},
    {"millibars", 58, "990", 0.204041809f, 0.456472278f},
    {"millibars", 63, "980", 0.379843533f, 0.32514441f},
    {"millibars", 68, "970", 0.482482463f, 0.13118948f},
    {"millibars", 70, "966", 0.498043418f, 0.0441900529f},
    // inches: 40 ticks
    {"inches", 0, "30.5", 0.5f, -1.22464685e-16f},
    {"inches", 1, "30.6", 0.493844181f, -0.0782172307f},
    {"inches", 2, "30.7", 0.47552827f, -0.154508501f},
    {"inches", 3, "30.8", 0.445503265f, -0.226995245f},
    {"inches", 4, "30.9", 0.404508501f, -0.293892622f},
    {"inches", 5, "31", 0.353553385f, -0.353553385f},
    {"inches", 6, "31.1", 0.293892622f, -0.404508501f},
    {"inches", 7, "31.2", 0.226995245f, -0.445503265f},
    {"inches", 8, "31.3", 0.154508501f, -0.47552827f},
    {"inches", 9, "31.4", 0.0782172307f, -0.493844181f},
    {"inches", 10, "27.5", -9.18485073e-17f, -0.5f},
    {"inches", 11, "27.6", -0.0782172307f, -0.493844181f},
    {"inches", 12, "27.7", -0.154508501f, -0.47552827f},
    {"inches", 13, "27.8", -0.226995245f, -0.445503265f},
    {"inches", 14, "27.9", -0.293892622f, -0.404508501f},
    {"inches", 15, "28", -0.353553385f, -0.353553385f},
    {"inches", 16, "28.1", -0.404508501f, -0.293892622f},
    {"inches", 17, "28.2", -0.445503265f, -0.226995245f},
    {"inches", 18, "28.3", -0.47552827f, -0.154508501f},
    {"inches", 19, "28.4", -0.493844181f, -0.0782172307f},
    {"inches", 20, "28.5", -0.5f, 6.12323426e-17f},
    {"inches", 21, "28.6", -0.493844181f, 0.0782172307f},
    {"inches", 22, "28.7", -0.47552827f, 0.154508501f},
    {"inches", 23, "28.8", -0.445503265f, 0.226995245f},
    {"inches", 24, "28.9", -0.404508501f, 0.293892622f},
    {"inches", 25, "29", -0.353553385f, 0.353553385f},
    {"inches", 26, "29.1", -0.293892622f, 0.404508501f},
    {"inches", 27, "29.2", -0.226995245f, 0.445503265f},
    {"inches", 28, "29.3", -0.154508501f, 0.47552827f},
    {"inches", 29, "29.4", -0.0782172307f, 0.493844181f},
    {"inches", 30, "29.5", 3.06161713e-17f, 0.5f},
    {"inches", 31, "29.6", 0.0782172307f, 0.493844181f},
    {"inches", 32, "29.7", 0.154508501f, 0.47552827f},
    {"inches", 33, "29.8", 0.226995245f, 0.445503265f},
    {"inches", 34, "29.9", 0.293892622f, 0.404508501f},
    {"inches", 35, "30", 0.353553385f, 0.353553385f},
    {"inches", 36, "30.1", 0.404508501f, 0.293892622f},
    {"inches", 37, "30.2", 0.445503265f, 0.226995245f},
    {"inches", 38, "30.3", 0.47552827f, 0.154508501f},
    {"inches", 39, "30.4", 0.493844181f, 0.0782172307f},
    // windMph: 8 ticks
    {"windMph", 0, "E", 0.5f, -1.22464685e-16f},
    {"windMph", 1, "SE", 0.353553385f, -0.353553385f},
    {"windMph", 2, "S", -9.18485073e-17f, -0.5f},
    {"windMph", 3, "SW", -0.353553385f, -0.353553385f},
    {"windMph", 4, "W", -0.5f, 6.12323426e-17f},
    {"windMph", 5, "NW", -0.353553385f, 0.353553385f},
    {"windMph", 6, "N", 3.06161713e-17f, 0.5f},
    {"windMph", 7, "NE", 0.353553385f, 0.353553385f},
    // windKmh: 8 ticks
    {"windKmh", 0, "W", 0.5f, -1.22464685e-16f},
    {"windKmh", 1, "SW", 0.353553385f, -0.353553385f},
    {"windKmh", 2, "S", -9.18485073e-17f, -0.5f},
    {"windKmh", 3, "SE", -0.353553385f, -0.353553385f},
    {"windKmh", 4, "E", -0.5f, 6.12323426e-17f},
    {"windKmh", 5, "NE", -0.353553385f, 0.353553385f},
    {"windKmh", 6, "N", 3.06161713e-17f, 0.5f},
    {"windKmh", 7, "NW", 0.353553385f, 0.353553385f},
};

// One face of each kind with its view built, and a way to send it a value by label.
struct Face {
    // The model is owned through a unique_ptr, so a Face can be moved but not copied; makeFace
    // returns it by value and the map stores it with emplace.
    std::unique_ptr<IGaugeViewModel> model;
    // This is the exact size that getTicks() must report; it is asserted before any tick is
    // indexed.
    std::size_t tickCount;
    // This is how many ticks have visible set, checked only by
    // OnlyTheLabelledTicksOfTheNumericFacesAreDrawn; 0 means the face must flag no tick as
    // visible.
    std::size_t visibleCount;
    // This drives the model to the value a tick's label names; it is chosen per face because
    // numeric faces take a float and wind faces take the direction text.
    void (*moveTo)(IGaugeViewModel*, const std::string&);
};

// Parses the label with atof and sets it as a float, so "30.5" becomes 30.5f and "-59" becomes
// -59.0f. The static_cast is unchecked, so only faces built on AbstractGaugeViewModelFloat may use
// it; atof reads text such as "E" as 0.
void moveFloat(IGaugeViewModel* model, const std::string& label) {
    static_cast<AbstractGaugeViewModelFloat*>(model)->setValue(
        static_cast<float>(std::atof(label.c_str())));
}

// Passes the label through unchanged as the wind direction, for example "SW".
void moveWind(IGaugeViewModel* model, const std::string& label) {
    static_cast<WindViewModel*>(model)->setValue(label);
}

// Any name not matched by an earlier branch builds the km/h wind face, so a misspelled face name
// still yields a face, with 8 ticks. The view is constructed before returning, so every caller
// reads ticks from a built face.
Face makeFace(const std::string& name) {
    Face face;
    if (name == "fahrenheit") {
        face = {std::make_unique<TempEngViewModel>(), 201, 10, moveFloat};
    } else if (name == "celsius") {
        face = {std::make_unique<TempMetricViewModel>(), 111, 11, moveFloat};
    } else if (name == "millibars") {
        face = {std::make_unique<BarometerMetricViewModel>(), 71, 0, moveFloat};
    } else if (name == "inches") {
        face = {std::make_unique<BarometerEngViewModel>(), 40, 0, moveFloat};
    } else if (name == "windMph") {
        face = {std::make_unique<WindViewModel>(WindViewModel::UNITS_MPH), 8, 8, moveWind};
    } else {
        face = {std::make_unique<WindViewModel>(WindViewModel::UNITS_KMH), 8, 8, moveWind};
    }
    face.model->constructView();
    return face;
}

class GaugeGeometryTest : public ::testing::Test {
protected:
    void SetUp() override { NotificationService::Instance().reset(); }
    void TearDown() override { NotificationService::Instance().reset(); }
};

// Cases run in table order, and each face is built once on first use and then kept in the map.
// Later cases of a face therefore start from the needle position left by the previous case. For
// each tick the test checks the label and the point, then moves the value to that label and
// requires the needle to land exactly on the tick.
TEST_F(GaugeGeometryTest, RealFacesPlaceEveryTickAndMoveTheNeedleToItsLabel) {
    std::map<std::string, Face> faces;
    for (const TickCase& c : kTickCases) {
        // A failure then names its case, for example "celsius tick 58 '25'".
        SCOPED_TRACE(std::string(c.face) + " tick " + std::to_string(c.index) + " '" + c.label +
                     "'");
        auto found = faces.find(c.face);
        if (found == faces.end()) {
            // emplace returns a pair whose first member is the iterator to the newly stored face.
            found = faces.emplace(c.face, makeFace(c.face)).first;
        }
        Face& face = found->second;
        const std::vector<TickDisplay*>& ticks = *face.model->getTicks();
        // The size is asserted, which stops the test before ticks[c.index] can index a vector of
        // the wrong length.
        ASSERT_EQ(ticks.size(), face.tickCount);
        ASSERT_LT(c.index, ticks.size());
        const TickDisplay* tick = ticks[c.index];
        EXPECT_EQ(tick->label, c.label);
        // The position is checked for null before the next lines dereference it.
        ASSERT_NE(tick->position, nullptr);
        EXPECT_FLOAT_EQ(tick->position->x, c.x);
        EXPECT_FLOAT_EQ(tick->position->y, c.y);
        EXPECT_EQ(tick->position->z, 0.0f);
        // A tick with an empty label has no value to move to; without this guard, moveFloat would
        // read "" as 0.
        if (*c.label != '\0') {
            face.moveTo(face.model.get(), c.label);
            // This is exact Vector3D equality: the needle endpoint must be the tick's own point,
            // not merely a nearby one.
            EXPECT_EQ(face.model->getNeedleEndpoint(), *tick->position);
        }
    }
    // There are six distinct face names in kTickCases, so a misspelled name (which makeFace turns
    // into a windKmh face) changes this count.
    EXPECT_EQ(faces.size(), 6u);
}

// Each listed face is built fresh, every tick must be a MajorTickDisplay, and every visible tick
// must carry a label. The visible ticks are then counted, for example 10 of the 201 on the
// fahrenheit face and none on either barometer face.
TEST_F(GaugeGeometryTest, OnlyTheLabelledTicksOfTheNumericFacesAreDrawn) {
    for (const char* name : {"fahrenheit", "celsius", "millibars", "inches", "windMph"}) {
        SCOPED_TRACE(name);
        Face face = makeFace(name);
        std::size_t visible = 0;
        for (const TickDisplay* tick : *face.model->getTicks()) {
            // dynamic_cast yields nullptr for a tick of any other type, which fails this
            // expectation.
            EXPECT_NE(dynamic_cast<const MajorTickDisplay*>(tick), nullptr);
            if (tick->visible) {
                ++visible;
                EXPECT_FALSE(tick->label.empty());
            }
        }
        EXPECT_EQ(visible, face.visibleCount);
    }
}

// Every tick of both temperature faces is checked against the table. A label listed there must
// carry exactly that colour, and any other label, such as fahrenheit "80", must have a null
// colour.
TEST_F(GaugeGeometryTest, TemperatureLabelsCarryTheirColours) {
    // The colours are RGB components, so (1, 0, 0) is red.
    const Vector3D red(1, 0, 0);
    const Vector3D blue(0, 0, 1);
    struct ColourCase {
        const char* face;
        std::map<std::string, Vector3D> colours;  // labels not listed have none
    };
    const ColourCase cases[] = {
        {"fahrenheit",
         {{"100", red},
          {"120", red},
          {"-60", blue},
          {"-40", blue},
          {"-20", blue},
          {"0", blue},
          {"20", blue}}},
        {"celsius",
         {{"40", red},
          {"50", red},
          {"0", blue},
          {"-10", blue},
          {"-20", blue},
          {"-30", blue},
          {"-40", blue},
          {"-50", blue}}},
    };
    for (const ColourCase& c : cases) {
        Face face = makeFace(c.face);
        for (const TickDisplay* tick : *face.model->getTicks()) {
            SCOPED_TRACE(std::string(c.face) + " '" + tick->label + "'");
            // The lookup uses the tick's label text, so two ticks with the same label get the same
            // expectation.
            const auto colour = c.colours.find(tick->label);
            if (colour == c.colours.end()) {
                EXPECT_EQ(tick->colour, nullptr);
            } else {
                // The null check is an ASSERT so the test stops before the next line dereferences
                // a missing colour.
                ASSERT_NE(tick->colour, nullptr);
                EXPECT_EQ(*tick->colour, colour->second);
            }
        }
    }
}

}  // namespace
