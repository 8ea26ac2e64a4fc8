// What the scheduler's threads cost while the program idles: the program's own schedule shape
// (interval tasks of 60 s and 120 s, two hourly tasks) on the system clock, nothing due for a
// while. The window is a few seconds of real time, extrapolated to a minute: a scheduling
// thread that passes once a second shows about 60 passes and its cost per minute; one that
// sleeps until the next task is due makes no pass in the window (at this schedule it passes
// about once a minute, a fraction of a millisecond), and the runner waits for work without
// waking. CPU time is the kernel's account per thread (/proc/self/task/TID/schedstat), found by
// the threads' names.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTime>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "SchedulerTestSupport.h"
#include "services/TaskScheduler.h"

using schedtest::RecordingTask;
using vpcore::TaskScheduler;
using vpcore::TaskSchedulerTestAccess;

namespace {

const int WINDOW_MS = 6000;

// On-CPU nanoseconds of this process's thread of that name, or -1 when there is none or the
// kernel keeps no such account.
double threadCpuNs(const QByteArray& name) {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) {
            continue;
        }
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!schedstat.open(QIODevice::ReadOnly)) {
            return -1;
        }
        return schedstat.readAll().split(' ').value(0).toDouble();
    }
    return -1;
}

void BM_IdleSchedulerCpuPerMinute(benchmark::State& state) {
    TaskScheduler& scheduler = TaskScheduler::instance();
    std::vector<std::unique_ptr<RecordingTask>> tasks;
    for (const char* name : {"Conditions", "Alerts", "Forecast", "Radar"}) {
        tasks.push_back(std::make_unique<RecordingTask>(name));
    }
    scheduler.scheduleAtInterval(tasks[0].get(), 60, false);
    scheduler.scheduleAtInterval(tasks[1].get(), 120, false);
    const int minute = QTime::currentTime().minute();
    scheduler.scheduleHourly(tasks[2].get(), (minute + 20) % 60, 0);
    scheduler.scheduleHourly(tasks[3].get(), (minute + 40) % 60, 0);
    const unsigned long started = TaskSchedulerTestAccess::schedulingPasses();
    scheduler.startScheduler();
    // The start and the first pass are no part of idling.
    schedtest::waitUntil([&] { return TaskSchedulerTestAccess::schedulingPasses() > started; });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    double schedulingNs = 0;
    double runnerNs = 0;
    double passes = 0;
    double elapsedMs = 0;
    for (auto _ : state) {
        const double schedulingBefore = threadCpuNs("TaskScheduler");
        const double runnerBefore = threadCpuNs("TaskRunner");
        const unsigned long passesBefore = TaskSchedulerTestAccess::schedulingPasses();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(WINDOW_MS));
        elapsedMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        passes += static_cast<double>(TaskSchedulerTestAccess::schedulingPasses() - passesBefore);
        const double schedulingAfter = threadCpuNs("TaskScheduler");
        const double runnerAfter = threadCpuNs("TaskRunner");
        if (schedulingBefore < 0 || runnerBefore < 0 || schedulingAfter < 0 || runnerAfter < 0) {
            state.SkipWithError("no per-thread CPU account (/proc/self/task/TID/schedstat)");
            break;
        }
        schedulingNs += schedulingAfter - schedulingBefore;
        runnerNs += runnerAfter - runnerBefore;
    }
    scheduler.shutdown();
    for (const auto& task : tasks) {
        scheduler.removeTask(task.get());
    }
    if (elapsedMs > 0) {
        const double perMinute = 60000.0 / elapsedMs;
        state.counters["scheduling_cpu_ms_per_minute"] = schedulingNs / 1e6 * perMinute;
        state.counters["passes_per_minute"] = passes * perMinute;
        state.counters["runner_cpu_ms_per_minute"] = runnerNs / 1e6 * perMinute;
    }
}
BENCHMARK(BM_IdleSchedulerCpuPerMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return benchsupport::runBenchmarksQuietly(argc, argv);
}
