// What the scheduler's threads cost while the program idles: the program's own schedule shape
// on the system clock (the minute task, the alert round every two minutes scheduled a moment
// after it, two hourly tasks further away than the window), over two minutes of real time, the
// period in which that schedule repeats. Reported per minute: the passes of the scheduling
// thread (one when the tasks due together share a pass; sixty for a thread that passes once a
// second), the CPU time of the scheduling thread and of the runner, and the task runs. CPU time
// is the kernel's account per thread (/proc/self/task/TID/schedstat), found by the threads'
// names; a pass and a run in a thread woken once a minute cost more than in a busy one.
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

const int WINDOW_MS = 120 * 1000;
// The alert round is scheduled this long after the minute task, as the program's location is
// set a moment after its interpolater starts.
const int SECOND_TASK_OFFSET_MS = 300;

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
    for (const char* name : {"Minute", "Alerts", "Conditions", "Forecast"}) {
        tasks.push_back(std::make_unique<RecordingTask>(name));
    }
    scheduler.scheduleAtInterval(tasks[0].get(), 60, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(SECOND_TASK_OFFSET_MS));
    scheduler.scheduleAtInterval(tasks[1].get(), 120, false);
    const int minute = QTime::currentTime().minute();
    scheduler.scheduleHourly(tasks[2].get(), (minute + 20) % 60, 0);
    scheduler.scheduleHourly(tasks[3].get(), (minute + 40) % 60, 0);
    const unsigned long started = TaskSchedulerTestAccess::schedulingPasses();
    scheduler.startScheduler();
    // The start and the first pass are no part of idling. The window begins a second after the
    // minute task was scheduled, so that its two runs and the alert round fall inside it.
    schedtest::waitUntil([&] { return TaskSchedulerTestAccess::schedulingPasses() > started; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 - SECOND_TASK_OFFSET_MS));

    double schedulingNs = 0;
    double runnerNs = 0;
    double passes = 0;
    double runs = 0;
    double elapsedMs = 0;
    for (auto _ : state) {
        const double schedulingBefore = threadCpuNs("TaskScheduler");
        const double runnerBefore = threadCpuNs("TaskRunner");
        const unsigned long passesBefore = TaskSchedulerTestAccess::schedulingPasses();
        const int runsBefore = tasks[0]->runs() + tasks[1]->runs();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(WINDOW_MS));
        elapsedMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        passes += static_cast<double>(TaskSchedulerTestAccess::schedulingPasses() - passesBefore);
        runs += tasks[0]->runs() + tasks[1]->runs() - runsBefore;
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
        state.counters["task_runs_per_minute"] = runs * perMinute;
    }
}
BENCHMARK(BM_IdleSchedulerCpuPerMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return benchsupport::runBenchmarksQuietly(argc, argv);
}
