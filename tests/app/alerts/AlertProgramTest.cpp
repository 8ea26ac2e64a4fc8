// The real program against the fixture NWS, with a saved Austin profile: it reads the alerts of
// the place from today's alert service and announces the two in force, and neither the test
// message nor the alert that has expired that the same feed carries.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <string>

#include "AppTestSupport.h"
#include "HttpTestServer.h"
#include "PrivateDisplay.h"

namespace {

using apptest::readUntil;

TEST(AlertProgramTest, TheProgramAnnouncesAustinsAlertsInForceFromTodaysService) {
    SKIP_FETCH_TESTS_UNDER_TSAN();
    apptest::FixtureNwsProcess fixture;
    ASSERT_TRUE(fixture.start(0)) << fixture.output.toStdString();
    const QString host = fixture.host;

    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    apptest::saveProgramSettings(profile.filePath("Ombrix/Ombrix.ini"), apptest::austinLocation(),
                                 "Austin, TX");
    apptest::PrivateDisplay display(1280, 1024);
    ASSERT_TRUE(display.isRunning());
    QProcess program;
    program.setProcessEnvironment(
        apptest::programEnvironment(profile.path(), host, display.name()));
    program.start(OMBRIX_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(10000));

    // The round's log: the left-out entries, then the alerts announced, one dump each.
    QByteArray output;
    const bool announced = readUntil(
        program, output,
        [&] {
            return output.contains("INFO: New or changed alert(s) available:") &&
                   output.contains("INFO: Alert 2\n") && output.contains("SUMMARY: ");
        },
        60000);
    const bool asked =
        fixture.heard("GET /alerts/active\\?(point=30\\.2711%2C-97\\.7437|zone=TXC453) 200", 10000);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(30000));
    output += program.readAllStandardOutput();
    const std::string log = output.toStdString();

    ASSERT_TRUE(announced) << log;
    EXPECT_TRUE(asked) << fixture.output.toStdString();
    EXPECT_FALSE(fixture.output.contains("/cap/wwaatmget.php")) << fixture.output.toStdString();
    EXPECT_TRUE(output.contains("INFO: New weather alert!!!")) << log;
    EXPECT_TRUE(output.contains("TITLE: Wind Advisory issued by NWS Austin/San Antonio TX")) << log;
    EXPECT_TRUE(output.contains("TITLE: Flood Watch issued by NWS Austin/San Antonio TX")) << log;
    EXPECT_TRUE(output.contains("ID: http://" + host.toUtf8() + "/alerts/urn:oid:")) << log;
    EXPECT_FALSE(output.contains("INFO: Alert 3\n")) << log;
    EXPECT_FALSE(output.contains("TITLE: Test Message")) << log;
    EXPECT_FALSE(output.contains("TITLE: Dense Fog Advisory")) << log;
    EXPECT_TRUE(
        output.contains("INFO: Left out 1 feed entries that are not actual alerts (1 Test)."))
        << log;
    EXPECT_TRUE(output.contains("INFO: Left out 1 alerts whose expiry time has passed.")) << log;
}

}  // namespace
