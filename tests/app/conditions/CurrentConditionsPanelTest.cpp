/*
 * Drives the current-conditions panel through the notification service the way the program does:
 * readings are published by id from a worker thread, and each test waits until the value widget's
 * label shows the expected text. Three fixtures share this path. The first admits the
 * comfort-level id itself and publishes hand-made values. The road fixture builds its own weather
 * model and comfort level, serves a fixture observation from a loopback server and lets the real
 * provider fetch it. The last builds the whole main window, whose own comfort level registers that
 * id; every fixture withdraws the id on teardown so the next main window can register it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "AppTestSupport.h"
#include "ConditionsPanelTestSupport.h"
#include "HttpTestServer.h"
#include "LogCapture.h"
#include "conditions/CurrentConditionsPanel.h"
#include "conditions/DewpointComfortGauge.h"
#include "display/DewpointComfortLevel.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "shell/Startup.h"
#include "shell/Vesparo.h"
#include "weather/CurrentNWSWeatherInfoProviderImpl.h"
#include "weather/CurrentWeatherInfoModel.h"
#include "weather/LocationService.h"
#include "widgets/VPLabel.h"
#include "widgets/VPLinkLabel.h"

namespace {

using vpcore::NotificationService;

// The current-conditions ids come from their publisher, the location service's model, which
// registers them once per process. The comfort level is published by a DewpointComfortLevel,
// which the main window owns; these tests admit its id themselves and withdraw it again, so
// that the next main window of the process can build its own.
void admitComfortLevelId() {
    // Instance() is called only for its side effect, so the current-conditions ids are registered
    // before the comfort-level id is added beside them.
    vpcore::LocationService::Instance();
    auto& service = NotificationService::Instance();
    // The check comes first, so the id is registered once however many times this runs.
    if (service.getRegisteredPropertyIds().count(vpcore::PROP_DEWPOINT_COMFORT_LEVEL) == 0) {
        service.registerPropertyIds({vpcore::PROP_DEWPOINT_COMFORT_LEVEL});
    }
}

void withdrawComfortLevelId() {
    auto& service = NotificationService::Instance();
    // Withdrawing only a registered id lets fixtures call this both before and after a test
    // without knowing who registered it.
    if (service.getRegisteredPropertyIds().count(vpcore::PROP_DEWPOINT_COMFORT_LEVEL) != 0) {
        service.unRegisterPropertyIds({vpcore::PROP_DEWPOINT_COMFORT_LEVEL});
    }
}

template <class T>
void notify(short id, const T& value) {
    // The old value is a value-initialised T and both objects live only on this frame, so anything
    // the panel shows later must have been taken during the call.
    const T none{};
    NotificationService::Instance().notify<T>(id, &none, &value);
}

// Runs the publishing on a worker thread, as the scheduler's runner does.
void onWorker(const std::function<void()>& publish) {
    // Joining before returning means every notify has been issued when onWorker returns; the
    // labels may still change later on the GUI thread, which is why callers poll with waitFor.
    std::thread worker(publish);
    worker.join();
}

// What a reading's value widget shows, read from its label.
QString shownText(const QWidget& panel, const char* valueName) {
    // The widget is found by object name anywhere under the panel. A missing one yields a marker
    // text instead of a crash, so a renamed widget shows up as a readable mismatch.
    QWidget* value = panel.findChild<QWidget*>(valueName);
    if (value == nullptr) {
        return "<no widget " + QString(valueName) + ">";
    }
    return value->findChild<VPLabel*>()->text();
}

// Each value label comes to show its text.
void expectShown(const QWidget& panel,
                 const std::vector<std::pair<const char*, QString>>& expected) {
    // Each expectation polls until the label matches or waitFor gives up; the text is read again
    // for the message, so a failure shows what the label held at the end.
    for (const auto& [value, text] : expected) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(apptest::waitFor([&] { return shownText(panel, value) == text; }))
            << shownText(panel, value).toStdString();
    }
}

// Object names of the eight value widgets; every test that walks all readings uses this list, so a
// reading added to the panel is checked only once it is listed here.
const char* const kAllValues[] = {"weatherValue",         "humidityValue",  "dewpointValue",
                                  "comfortValue",         "feelsLikeValue", "visibilityValue",
                                  "observationTimeValue", "locationValue"};

// Admits the comfort-level id before each test and withdraws it after, so panels built here can
// subscribe to it without a main window.
class CurrentConditionsPanelTest : public ::testing::Test {
protected:
    void SetUp() override { admitComfortLevelId(); }
    void TearDown() override { withdrawComfortLevelId(); }

    // One observation, published on a worker thread.
    static void publishObservation() {
        using namespace vpcore;
        // All eleven notifications run on one joined worker. Both units of each two-unit reading
        // are sent, so the flip tests have a back side to show: 45.5 °F beside 7.5 °C for the dew
        // point.
        onWorker([] {
            notify<std::string>(PROP_WEATHER, "Mostly Cloudy");
            notify<int>(PROP_RELATIVE_HUMIDITY, 65);
            notify<float>(PROP_DEWPOINT_F, 45.5f);
            notify<float>(PROP_DEWPOINT_C, 7.5f);
            notify<std::string>(PROP_DEWPOINT_COMFORT_LEVEL, "Dry");
            notify<float>(PROP_FEELS_LIKE_F, 64.0f);
            notify<float>(PROP_FEELS_LIKE_C, 17.7778f);
            notify<float>(PROP_VISIBILITY_MI, 10.0f);
            notify<float>(PROP_VISIBILITY_KM, 16.09344f);
            notify<std::string>(PROP_OBSERVATION_TIME, "Last Updated on Dec 10 2026, 6:51 am CST");
            notify<std::string>(PROP_LOCATION, "Austin City, Austin Camp Mabry, TX");
        });
    }
};

TEST_F(CurrentConditionsPanelTest, AnObservationFromAWorkerAppearsInEveryReading) {
    apptest::TestPanel panel;
    panel.show();
    EXPECT_EQ(panel.title(), "Current conditions");
    for (const char* value : kAllValues) {
        SCOPED_TRACE(value);
        // An empty text before any publication also proves each named widget exists, since a
        // missing one would return the marker text instead.
        EXPECT_EQ(shownText(panel, value), "");
    }

    publishObservation();
    // The expected texts drop trailing zeros: 64.0f shows as 64 and 10.0f as 10, while 45.5f keeps
    // its fraction.
    expectShown(panel, {
                           {"weatherValue", "Mostly Cloudy"},
                           {"humidityValue", "65 %"},
                           {"dewpointValue", "45.5 \u00B0F"},
                           {"comfortValue", "Dry"},
                           {"feelsLikeValue", "64 \u00B0F"},
                           {"visibilityValue", "10 mi"},
                           {"observationTimeValue", "Last Updated on Dec 10 2026, 6:51 am CST"},
                           {"locationValue", "Austin City, Austin Camp Mabry, TX"},
                       });
}

TEST_F(CurrentConditionsPanelTest, ClicksFlipTheTwoUnitReadingsOnly) {
    apptest::TestPanel panel;
    panel.show();
    publishObservation();
    // Waiting on the location, the last value published, and then draining lets every earlier
    // update land before the first text is checked.
    ASSERT_TRUE(apptest::waitFor([&] { return shownText(panel, "locationValue") != ""; }));
    apptest::drainEvents();

    // front is the text before any click and back the text after one; for readings with a single
    // unit both are the same, so a click must change nothing.
    struct Flip {
        const char* value;
        QString front;
        QString back;
    };
    // The back texts keep six significant digits: 17.7778f stays 17.7778 and 16.09344f becomes
    // 16.0934.
    const Flip flips[] = {
        {"dewpointValue", "45.5 \u00B0F", "7.5 \u00B0C"},
        {"feelsLikeValue", "64 \u00B0F", "17.7778 \u00B0C"},
        {"visibilityValue", "10 mi", "16.0934 km"},
        {"humidityValue", "65 %", "65 %"},
        {"weatherValue", "Mostly Cloudy", "Mostly Cloudy"},
        {"observationTimeValue", "Last Updated on Dec 10 2026, 6:51 am CST",
         "Last Updated on Dec 10 2026, 6:51 am CST"},
        {"locationValue", "Austin City, Austin Camp Mabry, TX",
         "Austin City, Austin Camp Mabry, TX"},
    };
    for (const Flip& flip : flips) {
        SCOPED_TRACE(flip.value);
        QWidget* widget = panel.findChild<QWidget*>(flip.value);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(shownText(panel, flip.value), flip.front);
        // Two clicks per reading, the first to reach back and the second to return to front, so
        // each reading is left on its front before the next is tried.
        QTest::mouseClick(widget, Qt::LeftButton);
        EXPECT_TRUE(apptest::waitFor([&] { return shownText(panel, flip.value) == flip.back; }));
        QTest::mouseClick(widget, Qt::LeftButton);
        EXPECT_TRUE(apptest::waitFor([&] { return shownText(panel, flip.value) == flip.front; }));
    }

    // A new value while the back is shown arrives in the back's unit.
    QTest::mouseClick(panel.findChild<QWidget*>("dewpointValue"), Qt::LeftButton);
    // Only the Celsius value is published while the dew point shows its back, so the label must
    // move from 7.5 °C to 8 °C without another click.
    onWorker([] { notify<float>(vpcore::PROP_DEWPOINT_C, 8.0f); });
    EXPECT_TRUE(apptest::waitFor([&] { return shownText(panel, "dewpointValue") == "8 \u00B0C"; }));
}

TEST_F(CurrentConditionsPanelTest, OnlyTheReadingsThatFlipOrOpenSomethingInviteAClick) {
    apptest::TestPanel panel;
    // Cursors and the playsound property already hold here although the panel is never shown.
    for (const char* value :
         {"dewpointValue", "feelsLikeValue", "visibilityValue", "comfortValue"}) {
        SCOPED_TRACE(value);
        QWidget* widget = panel.findChild<QWidget*>(value);
        EXPECT_EQ(widget->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(widget->property("playsound").toString(), "drop");
    }
    for (const char* value :
         {"humidityValue", "weatherValue", "observationTimeValue", "locationValue"}) {
        SCOPED_TRACE(value);
        QWidget* widget = panel.findChild<QWidget*>(value);
        EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);
        EXPECT_FALSE(widget->property("playsound").isValid());
    }
}

TEST_F(CurrentConditionsPanelTest, TheIconArrivesFromTheImagePathAndABrokenOneKeepsIt) {
    SKIP_FETCH_TESTS_UNDER_TSAN();
    using testsupport::HttpTestServer;
    HttpTestServer server;
    server.addRoute("/images/wtf/small/bkn.png",
                    HttpTestServer::fixture("nws/images/wtf/small/bkn.png", "image/png"));
    server.addRoute("/images/wtf/small/broken.png",
                    HttpTestServer::ok("<html><body>Not here</body></html>", "text/html"));
    const QImage expected(QString(OMBRIX_FIXTURE_DIR) + "/nws/images/wtf/small/bkn.png");
    // A null expected image would make the pixel comparison below meaningless, so a missing
    // fixture stops the test here.
    ASSERT_FALSE(expected.isNull());

    apptest::TestPanel panel;
    panel.show();
    auto* icon = panel.findChild<QLabel*>("conditionImage");
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->pixmap().isNull());
    EXPECT_EQ(icon->text(), "");

    const std::string iconUrl = server.url("/images/wtf/small/bkn.png");
    onWorker([&] { notify<std::string>(vpcore::PROP_ICON_URL, iconUrl); });
    ASSERT_TRUE(apptest::waitFor([&] { return !icon->pixmap().isNull(); }));
    // Both sides are converted to ARGB32 so the comparison is of pixels and not of whichever
    // format the loader chose.
    EXPECT_EQ(icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              expected.convertToFormat(QImage::Format_ARGB32));

    // The capture starts only now, so the message looked for must come from the broken fetch.
    testsupport::LogCapture log;
    const std::string brokenUrl = server.url("/images/wtf/small/broken.png");
    onWorker([&] { notify<std::string>(vpcore::PROP_ICON_URL, brokenUrl); });
    // There is no new state to wait for, so pending events are drained and the earlier pixmap is
    // expected to remain with its size.
    apptest::drainEvents();
    EXPECT_TRUE(log.contains("Unable to read image from URL " + brokenUrl));
    EXPECT_EQ(icon->pixmap().size(), expected.size());
}

TEST_F(CurrentConditionsPanelTest, ClickingTheComfortLevelOpensItsWindowModally) {
    apptest::TestPanel panel;
    panel.show();
    onWorker([] { notify<std::string>(vpcore::PROP_DEWPOINT_COMFORT_LEVEL, "Comfortable"); });
    ASSERT_TRUE(
        apptest::waitFor([&] { return shownText(panel, "comfortValue") == "Comfortable"; }));

    // Marker values stay put if the probe never finds the window, so a failure says what was
    // missing.
    QString framedLevel = "<no window>";
    bool wasModal = false;
    // The window runs its own event loop; this timer looks at it from there and closes it.
    QTimer probe;
    probe.setInterval(20);
    // Each tick inspects the active modal widget; once it is the gauge, the timer stops, records
    // modality and the text in the framed row, then closes the gauge, which ends its event loop
    // and lets mouseClick return.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* gauge = dynamic_cast<DewpointComfortGauge*>(QApplication::activeModalWidget());
        if (gauge != nullptr) {
            probe.stop();
            wasModal = gauge->isModal();
            QLabel* row = gauge->getCurrentRow();
            framedLevel = row == nullptr ? "<none>" : row->findChild<QLabel*>()->text();
            gauge->close();
        }
    });
    // The click blocks inside the gauge's own loop, so the probe has to be running before it.
    probe.start();
    QTest::mouseClick(panel.findChild<QWidget*>("comfortValue"), Qt::LeftButton);
    // mouseClick returns only once the window has closed.
    EXPECT_EQ(framedLevel, "Comfortable");
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(shownText(panel, "comfortValue"), "Comfortable");

    // The keyboard opens it too.
    framedLevel = "<no window>";
    // The probe stopped itself on the first window, so it is started again and framedLevel reset
    // before the keyboard path.
    probe.start();
    QWidget* comfort = panel.findChild<QWidget*>("comfortValue");
    // The widget must accept Tab focus for keyboard users to reach it; keyClick then sends Return
    // to it directly.
    EXPECT_TRUE(comfort->focusPolicy() & Qt::TabFocus);
    QTest::keyClick(comfort, Qt::Key_Return);
    EXPECT_EQ(framedLevel, "Comfortable");
}

// A level says on its tip that it opens the scale; no level beside a dew point (cool air) says
// why there is none.
TEST_F(CurrentConditionsPanelTest, TheComfortLevelsTipSaysWhyItReadsAsItDoes) {
    apptest::TestPanel panel;
    QWidget* comfort = panel.findChild<QWidget*>("comfortValue");
    onWorker([] {
        // A 22 °F dew point with level NA is the case where the tip must name 60 °F; once a real
        // level arrives that wording goes and only the scale hint stays.
        notify<float>(vpcore::PROP_DEWPOINT_F, 22.0f);
        notify<std::string>(vpcore::PROP_DEWPOINT_COMFORT_LEVEL, "NA");
    });
    ASSERT_TRUE(apptest::waitFor([&] { return shownText(panel, "comfortValue") == "NA"; }));
    EXPECT_TRUE(comfort->toolTip().contains("60 \u00B0F")) << comfort->toolTip().toStdString();
    EXPECT_TRUE(comfort->toolTip().contains("comfort scale"));

    onWorker([] { notify<std::string>(vpcore::PROP_DEWPOINT_COMFORT_LEVEL, "Comfortable"); });
    ASSERT_TRUE(
        apptest::waitFor([&] { return shownText(panel, "comfortValue") == "Comfortable"; }));
    EXPECT_FALSE(comfort->toolTip().contains("60 \u00B0F"));
    EXPECT_TRUE(comfort->toolTip().contains("comfort scale"));
}

TEST_F(CurrentConditionsPanelTest, EveryReadingFitsThePanelAtItsSizeInTheMainWindow) {
    // The style sheet is global to the process and changes label metrics, so fitting is checked
    // under it and it is cleared at the end.
    qApp->setStyleSheet(applicationStyleSheet());
    {
        // As on the main window's page: a child, which keeps the size it is given.
        QWidget page;
        page.resize(598, 560);
        // Owned by page through the parent argument, so it is deleted when page leaves this scope,
        // before the style sheet is cleared.
        auto& panel = *new apptest::TestPanel(&page);
        panel.resize(598, 208);
        page.show();
        publishObservation();
        ASSERT_TRUE(apptest::waitFor([&] { return shownText(panel, "locationValue") != ""; }));
        apptest::drainEvents();
        for (const char* value : kAllValues) {
            SCOPED_TRACE(value);
            auto* widget = panel.findChild<QWidget*>(value);
            const QRect place(widget->mapTo(&panel, QPoint(0, 0)), widget->size());
            // Each widget's rectangle, mapped into panel coordinates, must lie inside the panel's
            // own 598 by 208 area.
            EXPECT_TRUE(QRect(0, 0, 598, 208).contains(place));
            // Nothing of it is clipped by its box or covered by a neighbour.
            EXPECT_EQ(widget->visibleRegion(), QRegion(widget->rect()));
            // A box shorter than its label's size hint would cut off the text's last line even
            // when nothing covers it.
            EXPECT_GE(widget->height(), widget->findChild<VPLabel*>()->sizeHint().height());
        }
    }
    qApp->setStyleSheet(QString());
}

TEST_F(CurrentConditionsPanelTest, TheRadarLinkIsBuiltButHidden) {
    apptest::TestPanel panel;
    panel.show();
    auto* link = panel.findChild<VPLinkLabel*>("radarLink");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), "Local Radar");
    // The link exists with its text, yet stays invisible even though its panel is shown.
    EXPECT_FALSE(link->isVisible());
}

TEST(CurrentConditionsRadarUrl, EveryPlaceholderTakesTheUpperCasedRadarId) {
    struct Case {
        const char* urlTemplate;
        const char* radarId;
        const char* url;
    };
    // An empty id leaves the placeholder empty, repeated placeholders are all filled, a template
    // without one is returned unchanged, a mixed-case id is upper-cased, and in %%s% only the
    // inner %s is replaced, so a gives %A%.
    const Case cases[] = {
        {"/ridge/RadarImg/NCR/%s_NCR_0.gif", "ewx", "/ridge/RadarImg/NCR/EWX_NCR_0.gif"},
        {"/ridge/Overlays/County/Short/%s_County_Short.gif", "",
         "/ridge/Overlays/County/Short/_County_Short.gif"},
        {"/%s/%s.gif", "amx", "/AMX/AMX.gif"},
        {"/legend.gif", "amx", "/legend.gif"},
        {"%s", "Ft9", "FT9"},
        {"%%s%", "a", "%A%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.urlTemplate);
        EXPECT_EQ(CurrentConditionsPanel::expandRadarUrl(c.urlTemplate, c.radarId), c.url);
    }
}

TEST_F(CurrentConditionsPanelTest, APanelStopsListeningWhenDestroyed) {
#if defined(__SANITIZE_THREAD__)
    // The labels take the worker's texts while it still posts more: Qt hands the events over
    // under a lock that ThreadSanitizer cannot see. The removal itself is checked in the core.
    GTEST_SKIP() << "Qt's posted-event hand-off cannot be followed by ThreadSanitizer";
#endif
    auto panel = std::make_unique<apptest::TestPanel>();
    std::atomic<bool> stop{false};
    // The worker runs until stop is set, so notifications keep coming throughout the reset below.
    std::thread worker([&] {
        for (int i = 0; !stop; ++i) {
            notify<float>(vpcore::PROP_DEWPOINT_F, static_cast<float>(i));
            notify<std::string>(vpcore::PROP_WEATHER, std::to_string(i));
        }
    });
    // Once the weather label shows something, the panel is subscribed and receiving before it is
    // torn down.
    ASSERT_TRUE(apptest::waitFor([&] { return shownText(*panel, "weatherValue") != ""; }));
    panel.reset();
    // Draining after the reset delivers whatever was already posted; none of it may reach the
    // freed widgets. Only then is the worker stopped and joined.
    apptest::drainEvents();
    stop = true;
    worker.join();
}

// --- the whole road: an observation fetched by the core's provider --------------------------

const std::set<short> kCurrentConditionsIds = {
    vpcore::PROP_TEMP_F,           vpcore::PROP_TEMP_C,        vpcore::PROP_FEELS_LIKE_F,
    vpcore::PROP_FEELS_LIKE_C,     vpcore::PROP_DEWPOINT_F,    vpcore::PROP_DEWPOINT_C,
    vpcore::PROP_PRESSURE_MB,      vpcore::PROP_PRESSURE_IN,   vpcore::PROP_RELATIVE_HUMIDITY,
    vpcore::PROP_WIND_MPH,         vpcore::PROP_WIND_KMH,      vpcore::PROP_WIND_DIR,
    vpcore::PROP_OBSERVATION_TIME, vpcore::PROP_WEATHER,       vpcore::PROP_VISIBILITY_MI,
    vpcore::PROP_VISIBILITY_KM,    vpcore::PROP_LOCATION,      vpcore::PROP_ICON_URL,
    vpcore::PROP_PROVIDER_LINKS,   vpcore::PROP_PROVIDER_LOGO, vpcore::PROP_PROVIDER_LINK,
    vpcore::PROP_CONDITIONS_RESET};

// Runs the real provider against a loopback server: its own weather model publishes the fetched
// observation, and its own comfort level turns the dew point into a level, as the main window's
// would.
class CurrentConditionsRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_FETCH_TESTS_UNDER_TSAN();
        // Set before the provider is created and unset in TearDown, so the variable applies to
        // this test's fetches only.
        qputenv("OMBRIX_NWS_HOST", server.host().c_str());
        // A model of its own, so that no observation of an earlier run counts as old: its
        // ids are withdrawn from the location service's model for it, which registers them
        // again, and stay registered after it.
        vpcore::LocationService::Instance();
        NotificationService::Instance().unRegisterPropertyIds(kCurrentConditionsIds);
        model = std::make_unique<vpcore::CurrentWeatherInfoModel>();
        // The comfort-level id is withdrawn so the DewpointComfortLevel built next can register it
        // itself.
        withdrawComfortLevelId();
        comfortLevel = std::make_unique<vpcore::DewpointComfortLevel>();
    }
    void TearDown() override {
        qunsetenv("OMBRIX_NWS_HOST");
        // The comfort level is destroyed before the model, the reverse of creation.
        comfortLevel.reset();
        model.reset();
        withdrawComfortLevelId();
    }

    // The fixture observation with its icon address pointing at the loopback server.
    std::string observation() const {
        QFile file(QString(OMBRIX_FIXTURE_DIR) + "/app/obs_panel_latin1.xml");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        std::string body = file.readAll().toStdString();
        const std::string placeholder = "$FIXTURE_BASE$";
        // If find returns npos, replace throws std::out_of_range, so the fixture must contain the
        // placeholder; only its first occurrence is rewritten.
        body.replace(body.find(placeholder), placeholder.size(), server.url(""));
        return body;
    }

    // Serves the body as the station's observation and has the provider fetch it into the
    // model on a worker thread, as the scheduler's runner does.
    void fetchObservation(const std::string& body) {
        // The station in the route must match the id the provider is created with on the next
        // line.
        server.addRoute("/xml/current_obs/KPNL.xml", testsupport::HttpTestServer::ok(body));
        model->setProvider(std::make_unique<vpcore::CurrentNWSWeatherInfoProviderImpl>("KPNL"));
        bool updated = false;
        // updated is read only after the joined thread has ended, so no lock is needed.
        onWorker([&] { updated = model->performTask(); });
        ASSERT_TRUE(updated);
    }

    testsupport::HttpTestServer server;
    std::unique_ptr<vpcore::CurrentWeatherInfoModel> model;
    std::unique_ptr<vpcore::DewpointComfortLevel> comfortLevel;
};

TEST_F(CurrentConditionsRoadTest, AFetchedObservationFillsThePanelWithItsIcon) {
    server.addRoute("/images/wtf/small/few.png", testsupport::HttpTestServer::fixture(
                                                     "nws/images/wtf/small/few.png", "image/png"));
    apptest::TestPanel panel;
    panel.show();
    ASSERT_NO_FATAL_FAILURE(fetchObservation(observation()));

    expectShown(panel, {
                           {"weatherValue", "Partly Cloudy"},
                           {"humidityValue", "52 %"},
                           {"dewpointValue", "54.5 \u00B0F"},
                           {"comfortValue", "Comfortable"},
                           {"feelsLikeValue", "75 \u00B0F"},
                           {"visibilityValue", "10 mi"},
                           {"observationTimeValue", "Last Updated on Jul 2 2026, 3:53 pm MDT"},
                           {"locationValue", "Ca\u00F1on Park Test Field, CO"},
                       });
    auto* icon = panel.findChild<QLabel*>("conditionImage");
    ASSERT_TRUE(apptest::waitFor([&] { return !icon->pixmap().isNull(); }));
    // Exactly one request for the icon is expected for the one observation.
    EXPECT_EQ(server.requestCount("/images/wtf/small/few.png"), 1);

    // The back shows 12.5 °C, which matches (54.5 − 32) × 5 / 9 = 12.5.
    QTest::mouseClick(panel.findChild<QWidget*>("dewpointValue"), Qt::LeftButton);
    EXPECT_TRUE(
        apptest::waitFor([&] { return shownText(panel, "dewpointValue") == "12.5 \u00B0C"; }));
}

TEST_F(CurrentConditionsRoadTest, ReadingsTheStationDidNotGiveShowAsNAInBothUnits) {
    // No visibility, an absurd humidity, and heat, where the feels-like would need the
    // humidity: before, the panel showed 0 mi, 0 km and a heat index of a humidity of 0.
    std::string body = observation();
    // Each text must occur in the fixture, or find returns npos and replace throws; the
    // temperature is raised so the feels-like value would need the humidity.
    const std::pair<const char*, const char*> replaced[] = {
        {"<temp_f>75.0</temp_f>", "<temp_f>95.0</temp_f>"},
        {"<relative_humidity>52</relative_humidity>",
         "<relative_humidity>1e30</relative_humidity>"},
        {"<visibility_mi>10.00</visibility_mi>", "<visibility_mi>NA</visibility_mi>"},
    };
    for (const auto& [from, to] : replaced) {
        body.replace(body.find(from), std::string(from).size(), to);
    }
    apptest::TestPanel panel;
    panel.show();
    ASSERT_NO_FATAL_FAILURE(fetchObservation(body));

    expectShown(panel, {
                           {"humidityValue", "NA"},
                           {"feelsLikeValue", "NA"},
                           {"visibilityValue", "NA"},
                           {"dewpointValue", "54.5 \u00B0F"},
                       });
    // Clicking flips to the other unit, which must read NA as well.
    for (const char* value : {"visibilityValue", "feelsLikeValue"}) {
        SCOPED_TRACE(value);
        QTest::mouseClick(panel.findChild<QWidget*>(value), Qt::LeftButton);
        apptest::drainEvents();
        EXPECT_EQ(shownText(panel, value), "NA") << "the other unit has no reading either";
    }
}

// --- in the main window ---------------------------------------------------------------------

class CurrentConditionsInMainWindowTest : public ::testing::Test {
protected:
    // The main window's comfort level admits the comfort-level id itself.
    void SetUp() override { withdrawComfortLevelId(); }
    void TearDown() override { withdrawComfortLevelId(); }

    // So does the panel's alert indicator with the alert viewed event.
    apptest::PropertyIdsLease alertViewedId{{vpcore::PROP_ALERT_VIEWED}};

    testsupport::LogCapture log;
    apptest::MessageBoxRecorder boxes;
};

TEST_F(CurrentConditionsInMainWindowTest, ThePanelTopsTheConditionsPageAndShowsTheComfortLevel) {
    Vesparo window(nullptr);
    window.show();
    auto* panel = window.findChild<CurrentConditionsPanel*>();
    ASSERT_NE(panel, nullptr);
    // showPage(0) returns the page widget, which must be the panel's parent, making the panel the
    // top of the first page.
    EXPECT_EQ(window.showPage(0), panel->parentWidget());
    // These are the sizes the fitting test above reproduces with its page and panel.
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 598, 208));
    EXPECT_EQ(panel->parentWidget()->size(), QSize(598, 560));
    EXPECT_EQ(panel->parentWidget()->mapTo(&window, QPoint(0, 0)), QPoint(184, 46));
    EXPECT_TRUE(panel->isVisible());

    // The main window's own comfort level turns the dew point into the level shown.
    onWorker([] {
        // Only temperature and dew point are sent; the level can appear only if the main window's
        // own comfort level subscribes and publishes it.
        notify<float>(vpcore::PROP_TEMP_F, 75.0f);
        notify<float>(vpcore::PROP_DEWPOINT_F, 54.5f);
    });
    EXPECT_TRUE(apptest::waitFor([&] {
        return shownText(*panel, "comfortValue") == "Comfortable" &&
               shownText(*panel, "dewpointValue") == "54.5 \u00B0F";
    }));
}

}  // namespace
