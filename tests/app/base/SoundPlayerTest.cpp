// The sound module is loaded the first time a sound is wanted, by the real program: a run
// with no alert (or with the alert sound off) and no sound effect never maps the multimedia
// libraries; a new alert with the alert sound on loads the module and asks for the device.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <string>

#include "AppTestSupport.h"
#include "HttpTestServer.h"
#include "PrivateDisplay.h"
#include "base/ISoundBackend.h"
#include "base/SoundPlayer.h"

namespace {

QByteArray mapsOf(const QProcess& program) {
    QFile maps(QString("/proc/%1/maps").arg(program.processId()));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

TEST(SoundPlayerTest, TheModuleBesideTheLibraryMakesTheBackEnd) {
    QLibrary module(SoundPlayer::backendPath());
    ASSERT_TRUE(module.load()) << module.errorString().toStdString();
    EXPECT_NE(module.resolve(ISoundBackend::CREATE_FUNCTION), nullptr);
}

TEST(SoundPlayerTest, TheProgramLoadsTheSoundModuleOnlyWhenAnAlertSoundIsWanted) {
    SKIP_FETCH_TESTS_UNDER_TSAN();
    apptest::FixtureNwsProcess fixture;
    ASSERT_TRUE(fixture.start(0)) << fixture.output.toStdString();
    apptest::PrivateDisplay display(1280, 1024);
    ASSERT_TRUE(display.isRunning());
    const QVariantList denver = {"80202", "COC031", "KBJC",      "Broomfield, Jeffco Airport",
                                 "FTG",   "Denver", "Denver, CO"};
    const struct {
        const char* name;
        QVariantList location;
        bool alertSound;
        bool loaded;
    } cases[] = {
        {"Denver, CO", denver, true, false},
        {"Austin, TX", apptest::austinLocation(), false, false},
        {"Austin, TX", apptest::austinLocation(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.alertSound ? ", alert sound on" : ", off"));
        QTemporaryDir profile;
        ASSERT_TRUE(profile.isValid());
        const QString ini = profile.filePath("Ombrix/Ombrix.ini");
        apptest::saveProgramSettings(ini, c.location, c.name);
        QSettings(ini, QSettings::IniFormat).setValue("SOUND_ALERT", c.alertSound);
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setProcessEnvironment(
            apptest::programEnvironment(profile.path(), fixture.host, display.name()));
        program.start(OMBRIX_PROGRAM, {});
        ASSERT_TRUE(program.waitForStarted(10000));

        // The first rounds are over (the forecast's cards are shown, where the pointer may
        // rest), and with them whatever they wanted played: the module is loaded by then or,
        // within a few seconds more, not at all.
        QByteArray output;
        const bool rounded = apptest::readUntil(
            program, output,
            [&] {
                return output.contains("task <Alert Update> completed") &&
                       output.contains("task <Forecast Update> completed") &&
                       (!c.loaded || output.contains("task <WeatherAlertSoundTask> completed"));
            },
            60000);
        apptest::readUntil(
            program, output, [&] { return mapsOf(program).contains("/libombrixsound.so"); }, 3000);
        const QByteArray maps = mapsOf(program);
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        EXPECT_TRUE(program.waitForFinished(30000));
        output += program.readAll();
        const std::string log = output.toStdString();

        ASSERT_TRUE(rounded) << log;
        ASSERT_FALSE(maps.isEmpty());
        EXPECT_EQ(maps.contains("/libombrixsound.so"), c.loaded) << log;
        EXPECT_EQ(maps.contains("/libQt6Multimedia.so"), c.loaded) << log;
        EXPECT_FALSE(output.contains("the sound module could not be loaded")) << log;
        if (c.loaded) {
            // The device was asked for on the GUI thread before the task ran: without one (the
            // virtual display) the task says so; with one it plays.
            EXPECT_EQ(output.contains("INFO: No audio output device: sounds are off."),
                      output.contains("INFO: Sound is not available."))
                << log;
        }
    }
}

}  // namespace
