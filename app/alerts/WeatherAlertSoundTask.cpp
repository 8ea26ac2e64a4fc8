#include "alerts/WeatherAlertSoundTask.h"

#include <QThread>
#include <atomic>
#include <utility>

#include "base/SoundPlayer.h"
#include "services/Logger.h"
#include "services/QSleeper.h"

const char* const WeatherAlertSoundTask::SOUND_FILE = "resources/6_beeps.wav";

namespace {

const int CANCEL_CHECKS_PER_PAUSE = 3;

// The program's sound player, which plays on the GUI thread whoever asks. The device is asked
// for on the GUI thread (the multimedia back end is not to start on the runner thread), and
// only when an alert sound is first wanted.
class DefaultSoundOutput : public WeatherAlertSoundTask::SoundOutput {
public:
    void prepare(std::function<void()> ready) override {
        SoundPlayer::instance().whenAvailabilityKnown(std::move(ready));
    }
    bool isAvailable() override {
        SoundPlayer& player = SoundPlayer::instance();
        if (QThread::currentThread() == player.thread()) {
            return player.isAvailable();
        }
        // Not prepared: a worker thread cannot ask, and an unknown device plays nothing.
        return player.knownAvailability() == 1;
    }
    void play(const QString& file) override { SoundPlayer::instance().play(file); }
};

std::atomic<WeatherAlertSoundTask::SoundOutput*> installedOutput{nullptr};

}  // namespace

WeatherAlertSoundTask::WeatherAlertSoundTask() = default;

WeatherAlertSoundTask::WeatherAlertSoundTask(bool untilViewed) : untilViewed(untilViewed) {}

WeatherAlertSoundTask::~WeatherAlertSoundTask() = default;

void WeatherAlertSoundTask::setSoundOutput(SoundOutput* output) {
    installedOutput = output;
}

WeatherAlertSoundTask::SoundOutput& WeatherAlertSoundTask::soundOutput() {
    SoundOutput* output = installedOutput;
    if (output != nullptr) {
        return *output;
    }
    static DefaultSoundOutput defaultOutput;
    return defaultOutput;
}

bool WeatherAlertSoundTask::performTask() {
    SoundOutput& output = soundOutput();
    // Only the device decides here: the alert sound has a setting of its own, and the sound
    // effects' setting says that it does not affect alerts.
    if (!output.isAvailable()) {
        vpcore::Logger::Instance().log("INFO", "Sound is not available.");
        return true;
    }
    for (int i = 0; i < PLAYS; ++i) {
        if (i > 0) {
            // The pause is cut into one-second naps so that a cancellation is seen quickly.
            for (int nap = 0; nap < CANCEL_CHECKS_PER_PAUSE; ++nap) {
                if (isCancelled()) {
                    return true;
                }
                QtUtils::QSleeper::msleep(PAUSE_MS / CANCEL_CHECKS_PER_PAUSE);
            }
        }
        // Checked again after the last nap, so a cancelled run never plays once more.
        if (isCancelled()) {
            return true;
        }
        output.play(SOUND_FILE);
    }
    return true;
}

std::string WeatherAlertSoundTask::getTaskName() const {
    return "WeatherAlertSoundTask";
}

bool WeatherAlertSoundTask::contributesToProgressBar() const {
    return false;
}

std::string WeatherAlertSoundTask::getDescription() const {
    return std::string();
}

bool WeatherAlertSoundTask::canLiveForever() const {
    return untilViewed;
}
