// What every gauge model inherits: the defaults of the interface, the background image it
// holds for its widget, and the delegates of the float base.
#include <gtest/gtest.h>

#include <cmath>

#include <QImage>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/AbstractGaugeViewModelFloat.h"

using namespace vpcore;

namespace {

// The least a float model must add.
class PlainFloatModel : public AbstractGaugeViewModelFloat {
public:
    // The view build does nothing, so this model has no ticks and its needle stays at the default
    // Vector3D.
    void constructView() override {}
    const std::vector<TickDisplay*>* getTicks() const override { return &ticks; }
    Vector3D getNeedleEndpoint() const override { return needle; }
    std::vector<std::string> getMajorTickDisplayValues() const override { return {}; }
    void setDigitalValue(const std::string& value) override { digital = value; }
    std::string getDigitalValue() const override { return digital; }
    // This reports whether the protected image pointer inherited from the base is still set, which
    // lets the tests see who owns the image.
    bool holdsBackgroundImage() const { return backgroundImage != nullptr; }

private:
    std::vector<TickDisplay*> ticks;
    Vector3D needle;
    std::string digital;
};

// Collects each delegate call in arrival order; properties keeps the id together with the value
// passed.
class Recorder {
public:
    void onProperty(short propId, float value) { properties.emplace_back(propId, value); }
    void onActive(bool active) { actives.push_back(active); }
    std::vector<std::pair<short, float>> properties;
    std::vector<bool> actives;
};

// A fresh model is active, has an empty tooltip and holds NaN. A property change and
// setActive(false) with no delegates bound must go through without effect on the value.
TEST(GaugeViewModelBaseTest, FreshFloatModelIsActiveWithoutToolTipAndIgnoresUnboundDelegates) {
    PlainFloatModel model;
    EXPECT_TRUE(model.isActive());
    EXPECT_EQ(model.getToolTip(), "");
    EXPECT_TRUE(std::isnan(model.getValue())) << "no reading yet";

    const float oldValue = 1.0f, newValue = 2.0f;
    model.handlePropertyChange(0, &oldValue, &newValue);
    model.setActive(false);
    EXPECT_FALSE(model.isActive());
    EXPECT_TRUE(std::isnan(model.getValue()));  // the base stores no heard value
}

// Binding a second property delegate replaces the first, so only second hears the change. It
// receives the id and the new value (7, 51.5), not the old 50.
TEST(GaugeViewModelBaseTest, DelegatesHearNewValuesAndActiveStateAndTheLastBindingWins) {
    PlainFloatModel model;
    Recorder first, second;
    model.setPropertyChangeDelegate(
        fastdelegate::FastDelegate2<short, float>(&first, &Recorder::onProperty));
    model.setPropertyChangeDelegate(
        fastdelegate::FastDelegate2<short, float>(&second, &Recorder::onProperty));
    model.setActiveDelegate(fastdelegate::FastDelegate1<bool>(&second, &Recorder::onActive));

    const float oldValue = 50.0f, newValue = 51.5f;
    model.handlePropertyChange(7, &oldValue, &newValue);
    model.setActive(false);

    EXPECT_TRUE(first.properties.empty());
    ASSERT_EQ(second.properties.size(), 1u);
    EXPECT_EQ(second.properties[0], std::make_pair(short(7), 51.5f));
    EXPECT_EQ(second.actives, std::vector<bool>{false});
}

// The copy takes over the active flag, the value and the active delegate. Its setActive(true)
// therefore reaches the recorder bound on the original, after the original's false. The image
// stays with the original only.
TEST(GaugeViewModelBaseTest, CopiesCarryStateAndDelegatesButNotTheBackgroundImage) {
    PlainFloatModel model;
    Recorder recorder;
    model.setActiveDelegate(fastdelegate::FastDelegate1<bool>(&recorder, &Recorder::onActive));
    model.setValue(12.0f);
    model.setActive(false);
    model.setBackgroundImage(new QImage(4, 4, QImage::Format_ARGB32));

    PlainFloatModel copy(model);
    EXPECT_FALSE(copy.isActive());
    EXPECT_FLOAT_EQ(copy.getValue(), 12.0f);
    EXPECT_FALSE(copy.holdsBackgroundImage());
    copy.setActive(true);
    EXPECT_EQ(recorder.actives, (std::vector<bool>{false, true}));
    EXPECT_TRUE(model.holdsBackgroundImage());
}

// takeBackgroundImage hands the image out as a unique_ptr and clears the model's pointer, so a
// second take returns nullptr. Setting the same pointer twice must not free it.
TEST(GaugeViewModelBaseTest, BackgroundImageIsHandedOutOnce) {
    PlainFloatModel model;
    EXPECT_EQ(model.takeBackgroundImage(), nullptr);
    QImage* snapshot = new QImage(256, 256, QImage::Format_ARGB32);
    model.setBackgroundImage(snapshot);
    model.setBackgroundImage(snapshot);  // the same image again is no replacement

    std::unique_ptr<QImage> taken = model.takeBackgroundImage();
    EXPECT_EQ(taken.get(), snapshot);
    EXPECT_EQ(model.takeBackgroundImage(), nullptr);

    // An image nobody took, or one replaced, is freed by the model (checked by the
    // sanitizer builds).
    model.setBackgroundImage(new QImage(8, 8, QImage::Format_ARGB32));
    // Replacing the image must free the previous one, and the last one is freed when the model is
    // destroyed.
    model.setBackgroundImage(new QImage(8, 8, QImage::Format_ARGB32));
}

// Each call to getBackPlateImage returns a new image owned by the caller, never a shared one.
TEST(GaugeViewModelBaseTest, EveryBackPlateIsAFreshImage) {
    PlainFloatModel model;
    std::unique_ptr<QImage> first = model.getBackPlateImage();
    std::unique_ptr<QImage> second = model.getBackPlateImage();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
}

}  // namespace
