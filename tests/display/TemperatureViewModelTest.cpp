/*
 * Checks the Fahrenheit and Celsius temperature view models against readings published through the
 * NotificationService singleton. The fixture clears the service before and after each test and
 * registers the two temperature ids before any model is made. Each test builds a model and usually
 * calls constructView so the needle has ticks to move on. It then publishes values and compares
 * the read-out, needle endpoint, tooltip and delegate calls. DelegateRecorder stands in for a
 * follower of the gauge and keeps what each delegate hears, in order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GaugeTestSupport.h"
#include "display/TempEngViewModel.h"
#include "display/TempMetricViewModel.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"

using gaugetest::pointOf;
using namespace vpcore;

namespace {

// What a tray-like follower of the gauge hears through its delegates.
class DelegateRecorder {
public:
    // Keeps each property change in arrival order, so a test can check how many calls came and
    // which id and value each carried.
    void onProperty(short propId, float value) { properties.emplace_back(propId, value); }
    void onActive(bool active) { actives.push_back(active); }
    std::vector<std::pair<short, float>> properties;
    std::vector<bool> actives;
};

// Resets the singleton around each test so that state left in the service by one test is gone
// before the next. SetUp registers only the Fahrenheit and Celsius ids, which the publishes below
// use.
class TemperatureViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        NotificationService::Instance().reset();
        NotificationService::Instance().registerPropertyIds({PROP_TEMP_F, PROP_TEMP_C});
    }
    void TearDown() override { NotificationService::Instance().reset(); }

    // Hands notify the addresses of the two parameter copies as old and new value. The values
    // therefore only need to live for the call.
    static void publish(short id, float oldValue, float newValue) {
        NotificationService::Instance().notify<float>(id, &oldValue, &newValue);
    }
};

// A reading of 68.26 shows one decimal, "68.3", while the needle goes to the whole degree 68.
// getValue keeps the unrounded value, and the delegate hears it exactly once, with the Fahrenheit
// id.
TEST_F(TemperatureViewModelTest, AReadingMovesTheNeedleToTheNearestDegreeAndReachesTheDelegate) {
    TempEngViewModel model;
    model.constructView();
    DelegateRecorder recorder;
    model.setPropertyChangeDelegate(
        fastdelegate::FastDelegate2<short, float>(&recorder, &DelegateRecorder::onProperty));

    publish(PROP_TEMP_F, 0.0f, 68.26f);

    EXPECT_EQ(model.getDigitalValue(), "68.3");
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "68"));
    EXPECT_FLOAT_EQ(model.getValue(), 68.26f);
    ASSERT_EQ(recorder.properties.size(), 1u);
    EXPECT_EQ(recorder.properties[0].first, PROP_TEMP_F);
    EXPECT_FLOAT_EQ(recorder.properties[0].second, 68.26f);
    EXPECT_EQ(model.getToolTip(), "Air temperature\n68.3 \u00B0F");
}

// A reset of the conditions (a new place, or none) brings both faces back to where a fresh
// model starts, and the follower hears it.
TEST_F(TemperatureViewModelTest, AResetOfTheConditionsBringsTheFacesBackToTheirStart) {
    // The reset id is registered here only, because the fixture registers just the two temperature
    // ids.
    NotificationService::Instance().registerPropertyIds({PROP_CONDITIONS_RESET});
    TempEngViewModel fahrenheit;
    TempMetricViewModel celsius;
    fahrenheit.constructView();
    celsius.constructView();
    // The endpoint right after constructView is the rest position that the reset must bring the
    // needle back to.
    const Vector3D home = fahrenheit.getNeedleEndpoint();
    DelegateRecorder recorder;
    fahrenheit.setPropertyChangeDelegate(
        fastdelegate::FastDelegate2<short, float>(&recorder, &DelegateRecorder::onProperty));
    publish(PROP_TEMP_F, 0.0f, 64.0f);
    publish(PROP_TEMP_C, 0.0f, 17.8f);
    ASSERT_EQ(fahrenheit.getDigitalValue(), "64.0");

    // Sent without values. Both faces must react to it even though each listens to a different
    // temperature id.
    NotificationService::Instance().notify(PROP_CONDITIONS_RESET);
    for (AbstractTemperatureViewModel* model :
         {static_cast<AbstractTemperatureViewModel*>(&fahrenheit),
          static_cast<AbstractTemperatureViewModel*>(&celsius)}) {
        EXPECT_EQ(model->getDigitalValue(), "--");
        EXPECT_EQ(model->getToolTip(), "Air temperature\nNo reading");
        EXPECT_TRUE(std::isnan(model->getValue()));
        EXPECT_EQ(model->getNeedleEndpoint(), home) << "home, not at zero degrees";
    }
    // Guards against a reset being shown as a reading of zero degrees.
    EXPECT_NE(fahrenheit.getNeedleEndpoint(), pointOf(fahrenheit, "0"));
    // The first recorded call is the 64.0 reading; the second is the reset, which reaches the
    // delegate as NaN.
    ASSERT_EQ(recorder.properties.size(), 2u);
    EXPECT_EQ(recorder.properties[1].first, PROP_TEMP_F);
    EXPECT_TRUE(std::isnan(recorder.properties[1].second)) << "the tray hears no reading";
}

// -3.5 lies halfway between -3 and -4. Rounding away from zero puts the needle at -4, whereas
// rounding toward positive infinity would give -3.
TEST_F(TemperatureViewModelTest, WholeDegreesRoundHalvesAwayFromZero) {
    TempMetricViewModel model;
    model.constructView();
    model.setValue(-3.5f);
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "-4"));
}

// No reading (a missing element) is shown as none: the needle at rest, a dash, never the last
// reading or 0.
TEST_F(TemperatureViewModelTest, NoReadingOrAValueNoIntHoldsSendsTheNeedleHome) {
    TempEngViewModel model;
    model.constructView();
    const Vector3D home = model.getNeedleEndpoint();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only NaN is published (providers check the range), but the conversion to the needle's
    // whole degrees must stay defined whatever arrives.
    for (float value : {nan, 1e30f, -std::numeric_limits<float>::infinity(), 3e9f}) {
        SCOPED_TRACE(value);
        // Each round first moves the needle off home with a good reading, so that a return to home
        // is really seen and not left over from the round before.
        publish(PROP_TEMP_F, 0.0f, 68.26f);
        ASSERT_NE(model.getNeedleEndpoint(), home);
        publish(PROP_TEMP_F, 68.26f, value);
        EXPECT_EQ(model.getNeedleEndpoint(), home);
    }
    publish(PROP_TEMP_F, 0.0f, nan);
    EXPECT_EQ(model.getDigitalValue(), "--");
    EXPECT_EQ(model.getToolTip(), "Air temperature\nNo reading");
}

// A Celsius reading leaves the Fahrenheit face as it was, with a dash and the needle at the
// origin, while the Celsius face shows 21.04 as "21.0" on the 21 tick.
TEST_F(TemperatureViewModelTest, EachFaceHearsOnlyItsOwnUnit) {
    TempEngViewModel fahrenheit;
    TempMetricViewModel celsius;
    fahrenheit.constructView();
    celsius.constructView();

    publish(PROP_TEMP_C, 0.0f, 21.04f);

    EXPECT_EQ(fahrenheit.getDigitalValue(), "--");
    EXPECT_EQ(fahrenheit.getNeedleEndpoint(), Vector3D(0, 0, 0));
    EXPECT_EQ(celsius.getDigitalValue(), "21.0");
    EXPECT_EQ(celsius.getNeedleEndpoint(), pointOf(celsius, "21"));
    // A property the model hears nothing of, delivered directly, is ignored as well.
    const float old = 1.0f, now = 2.0f;
    // Calling handlePropertyChange directly with the Fahrenheit id, without the service, checks
    // that the Celsius model itself filters by id.
    celsius.handlePropertyChange(PROP_TEMP_F, &old, &now);
    EXPECT_EQ(celsius.getDigitalValue(), "21.0");
}

// For each unit, one reading just inside the end of the scale and one beyond it. 99.7 rounds to
// the 100 tick; 130.0 then leaves the needle at 100 while the read-out shows "130.0". Celsius does
// the same at -50 with -55.6.
TEST_F(TemperatureViewModelTest, AReadingOffTheScaleKeepsTheNeedleButUpdatesTheReadout) {
    struct Case {
        std::function<std::unique_ptr<AbstractTemperatureViewModel>()> make;
        short id;
        float onScale;
        const char* onScaleLabel;
        float offScale;
        const char* readout;
    };
    const Case cases[] = {
        {[] { return std::make_unique<TempEngViewModel>(); }, PROP_TEMP_F, 99.7f, "100", 130.0f,
         "130.0"},
        {[] { return std::make_unique<TempMetricViewModel>(); }, PROP_TEMP_C, -49.8f, "-50", -55.6f,
         "-55.6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readout);
        auto model = c.make();
        model->constructView();
        publish(c.id, 0.0f, c.onScale);
        publish(c.id, c.onScale, c.offScale);
        EXPECT_EQ(model->getNeedleEndpoint(), pointOf(*model, c.onScaleLabel));
        EXPECT_EQ(model->getDigitalValue(), c.readout);
    }
}

// Before constructView the models already report active and no reading, and Celsius already has
// its tick labels from -50 to 50 in steps of ten.
TEST_F(TemperatureViewModelTest, FreshModelsAreActiveAndHaveNoReadingYet) {
    TempEngViewModel fahrenheit;
    TempMetricViewModel celsius;
    EXPECT_TRUE(fahrenheit.isActive());
    EXPECT_EQ(fahrenheit.getDigitalValue(), "--");
    EXPECT_EQ(fahrenheit.getToolTip(), "Air temperature\nNo reading");
    EXPECT_EQ(celsius.getToolTip(), "Air temperature\nNo reading");
    EXPECT_TRUE(std::isnan(celsius.getValue()));
    EXPECT_EQ(celsius.getMajorTickDisplayValues(),
              (std::vector<std::string>{"-50", "-40", "-30", "-20", "-10", "0", "10", "20", "30",
                                        "40", "50"}));
    // A reading before the widget built the view only reaches the read-out.
    publish(PROP_TEMP_F, 0.0f, 50.0f);
    EXPECT_EQ(fahrenheit.getDigitalValue(), "50.0");
    // getTicks stays null because constructView was never called, so the reading moves no needle.
    EXPECT_EQ(fahrenheit.getTicks(), nullptr);
}

// setActive calls the delegate on every call, repeats included, so three calls give three recorded
// values.
TEST_F(TemperatureViewModelTest, ActiveDelegateHearsEverySetActive) {
    TempMetricViewModel model;
    model.setActive(false);  // no delegate yet: only the flag changes
    EXPECT_FALSE(model.isActive());
    DelegateRecorder recorder;
    model.setActiveDelegate(
        fastdelegate::FastDelegate1<bool>(&recorder, &DelegateRecorder::onActive));
    model.setActive(true);
    model.setActive(true);
    model.setActive(false);
    EXPECT_EQ(recorder.actives, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(model.isActive());
}

// A built model goes out of scope before the publish. The test passes simply by not crashing.
TEST_F(TemperatureViewModelTest, ADestroyedModelHearsNothingMore) {
    {
        TempEngViewModel model;
        model.constructView();
    }
    publish(PROP_TEMP_F, 0.0f, 70.0f);  // would reach freed memory if still registered
    SUCCEED();
}

}  // namespace
