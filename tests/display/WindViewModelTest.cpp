/*
 * Checks WindViewModel in both units against direction strings and float speeds published through
 * the NotificationService singleton. The fixture clears the service around each test and registers
 * the speed, direction and reset ids. A direction moves the needle to the tick with the same
 * label, and the speed drives a one-decimal read-out. Together they form the tooltip, whose
 * wording changes for variable, calm, missing speed, missing direction and reset. Further tests
 * cover events before constructView, destruction, and reading the texts while another thread
 * publishes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "GaugeTestSupport.h"
#include "display/WindViewModel.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"

using gaugetest::pointOf;
using namespace vpcore;

namespace {

class WindViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        NotificationService::Instance().reset();
        NotificationService::Instance().registerPropertyIds(
            {PROP_WIND_MPH, PROP_WIND_KMH, PROP_WIND_DIR, PROP_CONDITIONS_RESET});
    }
    void TearDown() override { NotificationService::Instance().reset(); }

    // The old value is a fixed placeholder; the tests check only what the new value produces.
    static void publishSpeed(short id, float newValue) {
        const float old = -1.0f;
        NotificationService::Instance().notify<float>(id, &old, &newValue);
    }
    static void publishDirection(const std::string& direction) {
        const std::string old = "<none>";
        NotificationService::Instance().notify<std::string>(PROP_WIND_DIR, &old, &direction);
    }
};

TEST_F(WindViewModelTest, DirectionAndSpeedMakeNeedleReadoutAndToolTip) {
    WindViewModel model(WindViewModel::UNITS_MPH);
    model.constructView();

    publishDirection("SW");
    publishSpeed(PROP_WIND_MPH, 12.5f);

    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "SW"));
    EXPECT_EQ(model.getDigitalValue(), "12.5");
    EXPECT_EQ(model.getToolTip(), "Wind\nComing from the SW at 12.5 mph ");

    publishDirection("NNW");  // not a label: the needle stays
    EXPECT_EQ(model.getNeedleEndpoint(), pointOf(model, "SW"));

    // No reading of the speed is no speed, not "nan" and not calm.
    publishSpeed(PROP_WIND_MPH, std::numeric_limits<float>::quiet_NaN());
    // A NaN speed gives a dash and the short tooltip, with neither direction nor speed.
    EXPECT_EQ(model.getDigitalValue(), "--");
    EXPECT_EQ(model.getToolTip(), "Wind\nNo reading");

    // No direction given: the needle rests and the speed stays, without a direction.
    publishSpeed(PROP_WIND_MPH, 7.0f);
    // An empty direction counts as no direction: the needle goes back to the origin, while the 7.0
    // speed stays in both the read-out and the tooltip.
    publishDirection("");
    EXPECT_EQ(model.getNeedleEndpoint(), Vector3D(0, 0, 0));
    EXPECT_EQ(model.getDigitalValue(), "7.0");
    EXPECT_EQ(model.getToolTip(), "Wind\n7.0 mph ");
}

// The speed has one precision whatever the feed gave, as the temperature read-out has.
TEST_F(WindViewModelTest, TheSpeedIsReadToOneDecimal) {
    // No constructView here, so the read-out follows the speed without a built view. 3.45 gives
    // "3.5" and 16.0934 gives "16.1". Whole values keep their decimal, so 10 reads "10.0", and 0
    // reads "0.0" rather than calm.
    WindViewModel model(WindViewModel::UNITS_KMH);
    const struct {
        float speed;
        const char* readout;
    } cases[] = {{3.45f, "3.5"}, {16.0934f, "16.1"}, {10.0f, "10.0"}, {0.0f, "0.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readout);
        publishSpeed(PROP_WIND_KMH, c.speed);
        EXPECT_EQ(model.getDigitalValue(), c.readout);
    }
}

// Each case starts from a model pointing east at 5.0 km/h and then sends one event. All three send
// the needle to the origin but differ in the texts: variable keeps the speed, calm replaces it
// with the word, and reset drops both.
TEST_F(WindViewModelTest, CalmVariableAndResetSendTheNeedleHome) {
    struct Case {
        const char* name;
        std::function<void()> event;
        const char* readout;
        const char* toolTip;
    };
    const Case cases[] = {
        {"variable", [] { publishDirection("Var"); }, "5.0", "Wind\nVariable at 5.0 km/h "},
        {"calm", [] { publishDirection("Calm"); }, "Calm", "Wind\nCalm"},
        // A reset (a new place, or the last one deleted) is no reading, not a calm.
        {"reset", [] { NotificationService::Instance().notify(PROP_CONDITIONS_RESET); }, "--",
         "Wind\nNo reading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case, so that one case's state cannot carry into the next.
        WindViewModel model(WindViewModel::UNITS_KMH);
        model.constructView();
        publishDirection("E");
        publishSpeed(PROP_WIND_KMH, 5.0f);
        ASSERT_EQ(model.getNeedleEndpoint(), pointOf(model, "E"));

        c.event();

        EXPECT_EQ(model.getNeedleEndpoint(), Vector3D(0, 0, 0));
        EXPECT_EQ(model.getDigitalValue(), c.readout);
        EXPECT_EQ(model.getToolTip(), c.toolTip);
    }
}

// A speed arriving after Calm brings back the direction given before it, N, in the tooltip and
// clears the variable flag.
TEST_F(WindViewModelTest, ASpeedAfterCalmBringsBackTheDirectionForm) {
    WindViewModel model(WindViewModel::UNITS_MPH);
    model.constructView();
    publishDirection("N");
    publishDirection("Calm");
    publishSpeed(PROP_WIND_MPH, 3.0f);
    EXPECT_EQ(model.getToolTip(), "Wind\nComing from the N at 3.0 mph ");
    EXPECT_FALSE(model.isVariableWind());
}

// Even without constructView, each model follows only its own speed id; 16.0934 km/h shows as
// "16.1".
TEST_F(WindViewModelTest, EachFaceFollowsTheSpeedOfItsUnit) {
    WindViewModel mph(WindViewModel::UNITS_MPH);
    WindViewModel kmh(WindViewModel::UNITS_KMH);
    publishSpeed(PROP_WIND_MPH, 10.0f);
    publishSpeed(PROP_WIND_KMH, 16.0934f);
    EXPECT_EQ(mph.getDigitalValue(), "10.0");
    EXPECT_EQ(kmh.getDigitalValue(), "16.1");
    EXPECT_EQ(kmh.getUnits(), WindViewModel::UNITS_KMH);
}

// A direction and a reset before constructView create no implementation object and move no needle.
// setActive has no effect on this gauge, so isActive stays true.
TEST_F(WindViewModelTest, EventsBeforeTheViewIsBuiltAreSafe) {
    WindViewModel model(WindViewModel::UNITS_MPH);
    publishDirection("SW");
    NotificationService::Instance().notify(PROP_CONDITIONS_RESET);
    EXPECT_EQ(model.getWindModelImpl(), nullptr);
    EXPECT_EQ(model.getNeedleEndpoint(), Vector3D(0, 0, 0));
    EXPECT_EQ(model.getDigitalValue(), "--");
    EXPECT_TRUE(model.isActive());
    model.setActive(false);  // the wind gauge has no active state
    EXPECT_TRUE(model.isActive());
}

// Direction, speed and reset are all published after the model is gone. Nothing must reach it or
// the objects it made.
TEST_F(WindViewModelTest, ADestroyedModelAndItsHelpersHearNothingMore) {
    { WindViewModel model(WindViewModel::UNITS_MPH); }
    publishDirection("N");
    publishSpeed(PROP_WIND_MPH, 4.0f);
    NotificationService::Instance().notify(PROP_CONDITIONS_RESET);
    SUCCEED();
}

}  // namespace

namespace {

// The GUI thread reads texts while the runner thread publishes; run under ThreadSanitizer.
// (The needle's three floats are read by pointer without a lock, so they are not read here.)
TEST_F(WindViewModelTest, TextsCanBeReadWhileAnotherThreadPublishes) {
    // The runner sends 2000 rounds, each with one of the five directions in turn and a speed of i
    // % 40, plus a reset every 97 rounds. The last round, i = 1999, gives E and 39.0 with no reset
    // after it, so the final tooltip must show them.
    WindViewModel model(WindViewModel::UNITS_MPH);
    model.constructView();
    std::atomic<bool> done{false};
    std::thread runner([&] {
        const char* directions[] = {"N", "Var", "SW", "Calm", "E"};
        for (int i = 0; i < 2000; ++i) {
            publishDirection(directions[i % 5]);
            publishSpeed(PROP_WIND_MPH, static_cast<float>(i % 40));
            if (i % 97 == 0) {
                NotificationService::Instance().notify(PROP_CONDITIONS_RESET);
            }
        }
        done = true;
    });
    // Meanwhile this thread keeps reading. Every tooltip must start with the "Wind\n" heading,
    // whatever state it catches.
    while (!done) {
        EXPECT_EQ(model.getToolTip().rfind("Wind\n", 0), 0u);
        model.getDigitalValue();
    }
    runner.join();
    EXPECT_EQ(model.getToolTip(), "Wind\nComing from the E at 39.0 mph ");
}

}  // namespace
