/*
 * Tests the barometer view models in inches and millibars. Readings arrive as float property
 * changes of the NotificationService singleton, carrying old and new values, and each model turns
 * them into a readout, a trend word, a tooltip and a needle endpoint, compared against pointOf for
 * a tick label. The fixture resets the service and registers both pressure ids before each test
 * and resets it again after, so neither listeners nor ids carry over between tests. constructView
 * runs before ticks or the needle are read, and NaN stands for no reading throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "GaugeTestSupport.h"
#include "display/BarometerEngViewModel.h"
#include "display/BarometerMetricViewModel.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"

using gaugetest::pointOf;
using namespace vpcore;

namespace {

// Published as a reading, NaN reads as a dash, gives no trend and sends the needle home.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class BarometerViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        NotificationService::Instance().reset();
        NotificationService::Instance().registerPropertyIds({PROP_PRESSURE_MB, PROP_PRESSURE_IN});
    }
    void TearDown() override { NotificationService::Instance().reset(); }

    // The values are copies held here, so notify can be handed their addresses.
    static void publish(short id, float oldValue, float newValue) {
        NotificationService::Instance().notify<float>(id, &oldValue, &newValue);
    }
};

// A first reading after 0 has no trend, and the tooltip then ends in a bare space; 29.80 moves the
// needle to the 29.8 tick and 29.92 to 29.9.
TEST_F(BarometerViewModelTest, InchesFollowReadingsWithTrendReadoutAndNeedle) {
    BarometerEngViewModel model;
    model.constructView();

    publish(PROP_PRESSURE_IN, 0.0f, 29.80f);
    EXPECT_EQ(model.getTrend(), "");
    EXPECT_EQ(model.getDigitalValue(), "29.80");
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "29.8"));
    EXPECT_EQ(model.getToolTip(), "Barometric pressure\n29.80 inHg ");

    publish(PROP_PRESSURE_IN, 29.80f, 29.92f);
    EXPECT_EQ(model.getDigitalValue(), "29.92");
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "29.9"));
    EXPECT_EQ(model.getToolTip(), "Barometric pressure\n29.92 inHg Rising");
}

// A reset of the conditions brings the face back to where a fresh model starts: no reading,
// no trend; the next reading has no trend either.
TEST_F(BarometerViewModelTest, AResetOfTheConditionsBringsTheFaceBackToItsStart) {
    // The reset id is registered besides the pressure ids the fixture sets up.
    NotificationService::Instance().registerPropertyIds({PROP_CONDITIONS_RESET});
    BarometerEngViewModel model;
    model.constructView();
    const Vector3D home = model.getNeedleEndpoint();
    const std::string freshReadout = model.getDigitalValue();
    const std::string freshTip = model.getToolTip();
    publish(PROP_PRESSURE_IN, 0.0f, 29.80f);
    publish(PROP_PRESSURE_IN, 29.80f, 30.02f);
    ASSERT_EQ(model.getTrend(), "Rising");

    NotificationService::Instance().notify(PROP_CONDITIONS_RESET);
    EXPECT_EQ(model.getDigitalValue(), freshReadout);
    EXPECT_EQ(model.getTrend(), "");
    EXPECT_EQ(model.getToolTip(), freshTip);
    EXPECT_EQ(model.getNeedleEndpoint(), home);
    // Home is not the 30 tick, so a needle back home is told apart from one left at the last
    // reading.
    EXPECT_NE(home, pointOf(model, "30"));
    EXPECT_EQ(model.getDigitalValue(), "--");
    EXPECT_EQ(model.getToolTip(), "Barometric pressure\nNo reading");
    EXPECT_TRUE(std::isnan(model.getValue()));

    // After a reset there is no previous reading, so even a change gives no trend.
    publish(PROP_PRESSURE_IN, 0.0f, 29.92f);
    EXPECT_EQ(model.getTrend(), "");
}

TEST_F(BarometerViewModelTest, InchesNeedleTakesTenthsFrom27Point5To31Point4Only) {
    BarometerEngViewModel model;
    model.constructView();
    // Forty ticks are the tenths 27.5 to 31.4: 314 less 275, plus one.
    ASSERT_EQ(model.getTicks()->size(), 40u);

    // 27.46 rounds to 27.5 and 31.44 to 31.4; 31.5 and 27.4 have no tick, so the needle stays at
    // 31.4.
    model.setValue(27.46f);  // one decimal: 27.5
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "27.5"));
    model.setValue(31.44f);
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "31.4"));
    model.setValue(31.5f);  // no such label
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "31.4"));
    model.setValue(27.44f);
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "31.4"));
    // Every tenth the readings produce must find its label, however the float sum drifted:
    // each one moves the needle on.
    Vector3D previous = model.getNeedleEndpoint();
    // tenths / 10.0f is rarely an exact tenth, yet each of the 40 values must find its tick and
    // move the needle.
    for (int tenths = 275; tenths <= 314; ++tenths) {
        SCOPED_TRACE(tenths);
        model.setValue(tenths / 10.0f);
        EXPECT_NE(model.getNeedleEndpoint(), previous);
        previous = model.getNeedleEndpoint();
    }
}

TEST_F(BarometerViewModelTest, MillibarsRoundTheReadoutAndMoveTheNeedleToEvenValues) {
    BarometerMetricViewModel model;
    model.constructView();

    publish(PROP_PRESSURE_MB, 0.0f, 1013.2f);
    EXPECT_EQ(model.getDigitalValue(), "1013");
    // The readout rounds 1013.2 to 1013, while the needle goes to the even 1014.
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "1014"));
    EXPECT_EQ(model.getTrend(), "");

    publish(PROP_PRESSURE_MB, 1013.2f, 1012.6f);
    EXPECT_EQ(model.getDigitalValue(), "1013");
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "1014"));
    EXPECT_EQ(model.getToolTip(), "Barometric pressure\n1013 mb Falling");
    // The model keeps the raw reading, not the rounded readout.
    EXPECT_FLOAT_EQ(model.getValue(), 1012.6f);

    // 1061 makes the needle value 1062, beyond the last tick, so the needle keeps its place.
    publish(PROP_PRESSURE_MB, 1012.6f, 1061.0f);  // 1062 is off the scale
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "1014"));
    publish(PROP_PRESSURE_MB, 1061.0f, 939.4f);  // 939 goes up to 940
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "940"));
}

// The value is rounded to a whole number and an odd one goes up to the next even: 1012.5 gives
// 1013 and then 1014, 1012.4 gives 1012 and stays, -1.2 gives -1 and then 0.
TEST_F(BarometerViewModelTest, NeedleMillibarsAreTheNearestEvenWholeNumberUpwards) {
    const std::pair<float, int> cases[] = {
        {1013.2f, 1014}, {1012.6f, 1014}, {1012.4f, 1012}, {1012.5f, 1014},
        {1011.5f, 1012}, {0.0f, 0},       {-1.2f, 0},      {-2.5f, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(BarometerMetricViewModel::needleMillibars(c.first), c.second);
    }
    // What no int holds gives no needle position: the conversion would be undefined.
    for (float value : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f,
                        -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(BarometerMetricViewModel::needleMillibars(value).has_value());
    }
    EXPECT_EQ(BarometerMetricViewModel::needleMillibars(2147483647.0f), std::nullopt)
        << "2^31 as a float";
}

TEST_F(BarometerViewModelTest, TrendComparesThePreviousReading) {
    struct Case {
        float oldValue, newValue;
        const char* trend;
    };
    // An old value of 0 counts as no previous reading; equal readings are Steady.
    const Case cases[] = {{0.0f, 29.9f, ""},        {29.9f, 29.9f, "Steady"},
                          {29.8f, 29.9f, "Rising"}, {1013.0f, 1009.0f, "Falling"},
                          {29.9f, kNaN, ""},  // no reading gives no trend, either way
                          {kNaN, 29.9f, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trend);
        EXPECT_EQ(AbstractBarometerViewModel::pressureTrend(c.oldValue, c.newValue), c.trend);
    }
}

TEST_F(BarometerViewModelTest, NoReadingReadsADashAndSendsTheNeedleHome) {
    BarometerEngViewModel inches;
    BarometerMetricViewModel millibars;
    inches.constructView();
    millibars.constructView();
    // The inch model's fresh endpoint is the home both faces must return to.
    const Vector3D home = inches.getNeedleEndpoint();
    publish(PROP_PRESSURE_IN, 0.0f, 29.92f);
    publish(PROP_PRESSURE_MB, 0.0f, 1013.2f);
    ASSERT_NE(inches.getNeedleEndpoint(), home);
    ASSERT_NE(millibars.getNeedleEndpoint(), home);

    publish(PROP_PRESSURE_IN, 29.92f, kNaN);
    publish(PROP_PRESSURE_MB, 1013.2f, kNaN);

    EXPECT_EQ(inches.getDigitalValue(), "--");
    EXPECT_EQ(millibars.getDigitalValue(), "--");
    EXPECT_EQ(millibars.getToolTip(), "Barometric pressure\nNo reading");
    EXPECT_EQ(inches.getTrend(), "");
    EXPECT_EQ(inches.getNeedleEndpoint(), home);
    EXPECT_EQ(millibars.getNeedleEndpoint(), home);
}

TEST_F(BarometerViewModelTest, EachFaceIgnoresTheOtherUnit) {
    BarometerEngViewModel inches;
    BarometerMetricViewModel millibars;
    inches.constructView();
    millibars.constructView();

    publish(PROP_PRESSURE_MB, 1000.0f, 1010.0f);
    EXPECT_EQ(inches.getDigitalValue(), "--");
    EXPECT_EQ(inches.getTrend(), "");
    // The inch face keeps its fresh state: a dash, no trend, the needle at the origin.
    EXPECT_EQ(inches.getNeedleEndpoint(), Vector3D(0, 0, 0));
    EXPECT_EQ(millibars.getDigitalValue(), "1010");
    EXPECT_EQ(millibars.getTrend(), "Rising");
}

TEST_F(BarometerViewModelTest, PressureFacesShowNoLabelsOfTheirOwn) {
    BarometerEngViewModel inches;
    BarometerMetricViewModel millibars;
    EXPECT_TRUE(inches.getMajorTickDisplayValues().empty());
    // The millibar face labels 940 to 1060 in tens: 120 / 10 + 1 = 13 values.
    EXPECT_EQ(millibars.getMajorTickDisplayValues().size(), 13u);
    EXPECT_EQ(millibars.getMajorTickDisplayValues().front(), "940");
    EXPECT_EQ(millibars.getMajorTickDisplayValues().back(), "1060");
    EXPECT_EQ(millibars.getToolTip(), "Barometric pressure\nNo reading");
    std::unique_ptr<QImage> first = inches.getBackPlateImage();
    std::unique_ptr<QImage> second = inches.getBackPlateImage();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each call builds a new image, owned by the caller.
    EXPECT_NE(first.get(), second.get());
}

}  // namespace
