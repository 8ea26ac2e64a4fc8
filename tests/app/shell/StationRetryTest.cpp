// The real program restarted on a saved location whose station answers with a web page: the
// refusal is told as one, the position comes from the coordinates cache the first run left,
// and the nearest other station gives the weather, as on the first run.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <csignal>

#include "AppTestSupport.h"
#include "PrivateDisplay.h"

#include "HttpTestServer.h"

namespace {

using apptest::readUntil;

class StationRetryTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            program.waitForFinished(10000);
        }
    }

    QTemporaryDir profile;
    apptest::PrivateDisplay display{1280, 1024};
    apptest::FixtureNwsProcess fixture;
    QProcess program;
    QByteArray output;
};

TEST_F(StationRetryTest, AfterARestartTheAlternateStationGivesTheWeather) {
    SKIP_FETCH_TESTS_UNDER_TSAN();
    ASSERT_TRUE(profile.isValid());
    ASSERT_TRUE(display.isRunning());
    ASSERT_TRUE(
        fixture.start(0, {"--hostile", "html", "--hostile-path", "/xml/current_obs/KATT.xml"}))
        << fixture.output.toStdString();
    const QString host = fixture.host;

    // What the first run left: the location saved and its position cached.
    apptest::saveProgramSettings(profile.filePath("Ombrix/Ombrix.ini"), apptest::austinLocation(),
                                 "Austin, TX");
    QFile cache(profile.filePath("Ombrix/CoordsCache.db"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write("78701,30.2711 -97.7437\n");
    cache.close();

    program.setProcessEnvironment(
        apptest::programEnvironment(profile.path(), host, display.name()));
    program.setWorkingDirectory(profile.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(OMBRIX_PROGRAM, {});

    const bool alternateAsked = fixture.heard("GET /xml/current_obs/KAUS\\.xml 200", 60000);
    const bool updated = readUntil(
        program, output,
        [&] { return output.contains("INFO: Current conditions update complete."); }, 20000);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    program.waitForFinished(10000);
    output += program.readAll();
    const std::string log = output.toStdString();

    EXPECT_TRUE(fixture.output.contains("/xml/current_obs/KATT.xml html"))
        << fixture.output.toStdString();
    EXPECT_TRUE(alternateAsked) << fixture.output.toStdString() << log;
    EXPECT_TRUE(updated) << log;
    EXPECT_FALSE(output.contains("No alternate stations")) << log;
    // The own station answered, with something refused: told as such, never as silence.
    EXPECT_TRUE(
        output.contains("Status update-> Could not update current weather. Document "
                        "unsupported.\nThe service answered with a web page (text/html)"))
        << log;
    EXPECT_FALSE(output.contains("did not answer")) << log;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << log;
}

}  // namespace
