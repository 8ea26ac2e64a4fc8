// The real program against the fixture NWS, with a saved Austin profile: it reads the alerts of
// the place from today's alert service and announces the two in force, and neither the test
// message nor the alert that has expired that the same feed carries; on the screen, the alert
// indicator and the tray icon blink.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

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

// A window of the display as `xwininfo -root -tree` lists it.
struct ListedWindow {
    int depth;     // indentation: the tree's level
    QString name;  // empty for "(has no name)"
    QRect place;   // on the screen
    int parent;    // index of the parent in the list, -1 for the root's children
};

std::vector<ListedWindow> listWindows(const QString& display) {
    QProcess query;
    query.start("xwininfo", {"-display", display, "-root", "-tree"});
    std::vector<ListedWindow> windows;
    if (!query.waitForFinished(10000)) {
        return windows;
    }
    const QRegularExpression line(
        "^(\\s*)0x[0-9a-f]+ (?:\"([^\"]*)\"|\\(has no "
        "name\\)).*\\s(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+"
        "\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$");
    for (const QString& text : QString::fromUtf8(query.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch()) {
            continue;
        }
        ListedWindow window{static_cast<int>(match.captured(1).size()), match.captured(2),
                            QRect(match.captured(5).toInt(), match.captured(6).toInt(),
                                  match.captured(3).toInt(), match.captured(4).toInt()),
                            -1};
        for (int i = static_cast<int>(windows.size()) - 1; i >= 0; --i) {
            if (windows[static_cast<std::size_t>(i)].depth < window.depth) {
                window.parent = i;
                break;
            }
        }
        windows.push_back(window);
    }
    return windows;
}

// The screen places of the windows the program shows its blinking pictures in: a child window
// without a name of one of its own windows (the main window, and the tray icon's).
std::vector<QRect> blinkingPlaces(const QString& display) {
    const std::vector<ListedWindow> windows = listWindows(display);
    std::vector<QRect> places;
    for (const ListedWindow& window : windows) {
        if (window.parent >= 0 && window.name.isEmpty() &&
            windows[static_cast<std::size_t>(window.parent)].name == "Ombrix") {
            places.push_back(window.place);
        }
    }
    return places;
}

// Pixels of place on the screen that are of a colour.
int countPixels(const QImage& screen, const QRect& place,
                const std::function<bool(const QColor&)>& ofColour) {
    int count = 0;
    for (int y = place.top(); y <= place.bottom(); ++y) {
        for (int x = place.left(); x <= place.right(); ++x) {
            count += ofColour(screen.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// The alert text's pale yellow (anti-aliased: bright, more red than blue), the tray icon's red.
bool paleYellow(const QColor& c) {
    return c.red() > 180 && c.green() > 180 && c.red() - c.blue() > 25 && c.blue() > 110;
}

bool red(const QColor& c) {
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}

// The names of a process's threads.
QStringList threadNames(qint64 pid) {
    QStringList names;
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        if (comm.open(QIODevice::ReadOnly)) {
            names << QString::fromUtf8(comm.readAll().trimmed());
        }
    }
    return names;
}

// With a system tray on the display, new alerts make the indicator and the tray icon blink: the
// X server shows the pictures of each step in windows of its own over them (nothing is
// repainted for a step; a thread of the program's own sends the steps), the screen shows the
// text and the red come and go, and a click on the indicator still opens the alert page.
TEST(AlertProgramTest, TheIndicatorAndTheTrayIconBlinkOnTheScreen) {
    SKIP_FETCH_TESTS_UNDER_TSAN();
    const QString trayer = QStandardPaths::findExecutable("trayer");
    ASSERT_FALSE(trayer.isEmpty())
        << "trayer (a system tray) is installed by tools/install-deps.sh";
    apptest::FixtureNwsProcess fixture;
    ASSERT_TRUE(fixture.start(0)) << fixture.output.toStdString();
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    apptest::saveProgramSettings(profile.filePath("Ombrix/Ombrix.ini"), apptest::austinLocation(),
                                 "Austin, TX");
    apptest::PrivateDisplay display(1024, 768);
    ASSERT_TRUE(display.isRunning());
    QProcess tray;
    QProcessEnvironment trayEnvironment = QProcessEnvironment::systemEnvironment();
    trayEnvironment.insert("DISPLAY", display.name());
    tray.setProcessEnvironment(trayEnvironment);
    tray.start(trayer, {"--edge", "top", "--align", "right"});
    ASSERT_TRUE(tray.waitForStarted(10000));
    // The program asks for a tray once, at start: the tray must be there first.
    ASSERT_TRUE(display.waitForWindow("panel", 20000));

    QProcess program;
    program.setProcessEnvironment(
        apptest::programEnvironment(profile.path(), fixture.host, display.name()));
    program.start(OMBRIX_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray output;
    const bool announced = readUntil(
        program, output, [&] { return output.contains("INFO: New weather alert!!!"); }, 60000);

    // Two places blink: the indicator in the main window, the icon in the tray.
    std::vector<QRect> places;
    QElapsedTimer clock;
    clock.start();
    while (announced && places.size() < 2 && clock.elapsed() < 20000) {
        places = blinkingPlaces(display.name());
        QThread::msleep(100);
    }
    const bool blinkThread = threadNames(program.processId()).contains("blink");
    // Over some seconds, each shows both of its pictures.
    int textShown = 0;
    int textHidden = 0;
    int iconRed = 0;
    int iconWhite = 0;
    if (places.size() == 2) {
        // The tray icon is the small one.
        const QRect icon = places[0].width() < places[1].width() ? places[0] : places[1];
        const QRect indicator = places[0].width() < places[1].width() ? places[1] : places[0];
        clock.restart();
        while (clock.elapsed() < 15000 &&
               (textShown == 0 || textHidden == 0 || iconRed == 0 || iconWhite == 0)) {
            const QImage screen = display.grab();
            if (!screen.isNull()) {
                const int text = countPixels(screen, indicator, paleYellow);
                textShown += text > 50 ? 1 : 0;
                textHidden += text < 10 ? 1 : 0;
                const int reds = countPixels(screen, icon, red);
                iconRed += reds > icon.width() * icon.height() / 4 ? 1 : 0;
                iconWhite += reds == 0 ? 1 : 0;
            }
            QThread::msleep(100);
        }
    }

    // The pictures take no input: a click on them reaches the indicator, which opens the alert
    // page, and the indicator's pictures go with the page it stood on.
    bool clickedThrough = false;
    if (places.size() == 2) {
        const QRect indicator = places[0].width() < places[1].width() ? places[1] : places[0];
        QProcess click;
        click.setProcessEnvironment(trayEnvironment);
        click.start("xdotool", {"mousemove", QString::number(indicator.center().x()),
                                QString::number(indicator.center().y()), "click", "1"});
        click.waitForFinished(10000);
        clock.restart();
        while (!clickedThrough && clock.elapsed() < 10000) {
            clickedThrough = blinkingPlaces(display.name()).size() == 1;
            QThread::msleep(100);
        }
    }

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(30000));
    // Ended by the signal as a program is asked to end, cleanly, its tray icon blinking.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    output += program.readAllStandardOutput();
    tray.terminate();
    tray.waitForFinished(10000);
    ASSERT_TRUE(announced) << output.toStdString();
    ASSERT_EQ(places.size(), 2u) << output.toStdString();
    EXPECT_TRUE(blinkThread);
    EXPECT_GT(textShown, 0);
    EXPECT_GT(textHidden, 0);
    EXPECT_GT(iconRed, 0);
    EXPECT_GT(iconWhite, 0);
    EXPECT_TRUE(clickedThrough);
}

}  // namespace
