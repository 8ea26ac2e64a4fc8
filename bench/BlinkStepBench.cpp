// What one blink step of the alert indicator costs the GUI thread, beside what a step costs a
// widget that blinks by repainting: a bare label in a window of the main window's size whose
// text is toggled on the same 600 ms timer (Qt's repaint and its round trip to the X server).
// On an X11 display the indicator's step is the X server showing the other of two pictures,
// sent by the blink thread, with no repaint and no wake of the GUI thread: its CPU per step is
// given too. The last cases build the program's real main window (gauges, panels, status bar)
// and blink its own indicator, as a new alert does, beside the same window idle: what a step
// costs where the user sees it.
// Run under a display: xvfb-run -a build/bench/blinkstep_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "BenchSupport.h"
#include "alerts/AlertWidget.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "shell/Vesparo.h"

namespace {

const int WINDOW_WIDTH = 800;
const int WINDOW_HEIGHT = 650;
const int BLINK_INTERVAL_MS = 600;
const int STEPS_PER_ITERATION = 10;

// A window of the main window's size, a panel inside it, and the widget under test in the
// panel's layout, as the conditions panel places the indicator.
struct Window {
    QWidget top;
    QWidget* panel;

    Window() : panel(new QWidget(&top)) {
        top.resize(WINDOW_WIDTH, WINDOW_HEIGHT);
        auto* outer = new QHBoxLayout(&top);
        outer->addWidget(panel);
        top.setStyleSheet("background-color: black;");
    }
    void show(QWidget* widget) {
        auto* row = new QHBoxLayout(panel);
        row->addWidget(widget);
        row->addStretch();
        top.show();
    }
};

// The on-CPU milliseconds of the process's blink threads by thread id (a thread ends when
// nothing blinks, and a later blink starts another), from the scheduler's own accounting.
QMap<QString, double> blinkThreadMs() {
    QMap<QString, double> times;
    const QDir tasks("/proc/self/task");
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        QFile schedstat(tasks.filePath(tid + "/schedstat"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "blink" &&
            schedstat.open(QIODevice::ReadOnly)) {
            times[tid] = schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
        }
    }
    return times;
}

double blinkThreadMsSince(const QMap<QString, double>& before) {
    double used = 0.0;
    const QMap<QString, double> after = blinkThreadMs();
    for (auto it = after.begin(); it != after.end(); ++it) {
        used += it.value() - before.value(it.key(), 0.0);
    }
    return used;
}

// Runs the event loop of the shown window and reports the CPU time per blink step of the GUI
// thread and of the blink thread over the iterations of state. The first steps lay the window
// out and fill the caches.
void measureBlinkSteps(benchmark::State& state) {
    double cpuMs = 0.0;
    double elapsedMs = 0.0;
    benchsupport::runEventLoop(3 * BLINK_INTERVAL_MS, CLOCK_THREAD_CPUTIME_ID, cpuMs, elapsedMs);
    cpuMs = 0.0;
    double blinkMs = 0.0;
    for (auto _ : state) {
        const QMap<QString, double> before = blinkThreadMs();
        benchsupport::runEventLoop(STEPS_PER_ITERATION * BLINK_INTERVAL_MS, CLOCK_THREAD_CPUTIME_ID,
                                   cpuMs, elapsedMs);
        blinkMs += blinkThreadMsSince(before);
    }
    const double steps = static_cast<double>(state.iterations()) * STEPS_PER_ITERATION;
    state.counters["cpu_ms_per_step"] = cpuMs / steps;
    state.counters["cpu_percent_of_core"] = cpuMs * 100.0 / (steps * BLINK_INTERVAL_MS);
    state.counters["blink_thread_ms_per_step"] = blinkMs / steps;
}

void BM_BareLabelBlinkStep(benchmark::State& state) {
    Window window;
    auto* label = new QLabel("New weather alert");
    label->setMinimumWidth(160);
    label->setStyleSheet("QLabel { color: DarkRed; font-family: Verdana; font-size: 12px;}");
    window.show(label);
    QTimer blink;
    QObject::connect(&blink, &QTimer::timeout, [label] {
        label->setText(label->text().isEmpty() ? QString("New weather alert") : QString());
    });
    blink.start(BLINK_INTERVAL_MS);
    measureBlinkSteps(state);
}
BENCHMARK(BM_BareLabelBlinkStep)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AlertIndicatorBlinkStep(benchmark::State& state) {
    Window window;
    auto* indicator = new AlertWidget(nullptr, nullptr);
    window.show(indicator);
    indicator->onAlertEvent(vpcore::PROP_ALERTS_CHANGED);
    measureBlinkSteps(state);
}
BENCHMARK(BM_AlertIndicatorBlinkStep)->Iterations(3)->Unit(benchmark::kMillisecond);

// The program's main window, shown, with no location (no fetches run). One per process (it
// registers property ids of its own), built by the first case that needs it and kept for the
// next; main frees it.
std::unique_ptr<Vesparo> mainWindow;

bool showMainWindow() {
    if (!mainWindow) {
        // The indicator case left its viewed event registered, as an indicator does.
        vpcore::NotificationService::Instance().unRegisterPropertyIds({vpcore::PROP_ALERT_VIEWED});
        mainWindow = std::make_unique<Vesparo>(nullptr);
        mainWindow->show();
    }
    return QTest::qWaitForWindowExposed(mainWindow.get());
}

// Run before the blinking case: the window idle, for the step's cost above it.
void BM_MainWindowIdleStep(benchmark::State& state) {
    if (!showMainWindow()) {
        state.SkipWithError("the main window was not shown");
        return;
    }
    measureBlinkSteps(state);
}
BENCHMARK(BM_MainWindowIdleStep)->Iterations(3)->Unit(benchmark::kMillisecond);

// The window's own indicator blinks, as a new alert makes it.
void BM_MainWindowBlinkStep(benchmark::State& state) {
    if (!showMainWindow()) {
        state.SkipWithError("the main window was not shown");
        return;
    }
    auto& service = vpcore::NotificationService::Instance();
    if (service.getRegisteredPropertyIds().count(vpcore::PROP_ALERTS_CHANGED) == 0) {
        service.registerPropertyIds({vpcore::PROP_ALERTS_CHANGED});
    }
    service.notify(vpcore::PROP_ALERTS_CHANGED);
    measureBlinkSteps(state);
}
BENCHMARK(BM_MainWindowBlinkStep)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // As the program starts: Mesa's renderer on the calling thread, a profile of its own (a
    // temporary one here, so that no user's settings are read or written).
    setenv("LP_NUM_THREADS", "0", 0);
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.path().toLocal8Bit());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Ombrix");
    QCoreApplication::setApplicationName("Ombrix");
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The window's log lines would cut through the table; it goes before the log's output.
    return benchsupport::runBenchmarksQuietly(argc, argv, [] { mainWindow.reset(); });
}
