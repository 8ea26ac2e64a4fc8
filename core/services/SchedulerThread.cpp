#include "services/SchedulerThread.h"

#include "services/SchedulerSleep.h"
#include "services/TaskScheduler.h"

namespace vpcore {
namespace TaskSchedulerFriend {

namespace {
const int FALLBACK_PASS_MS = 1000;
}

SchedulerThread::SchedulerThread(TaskScheduler* owner) : StoppableThread(owner) {
    // The name the system shows for the thread (top -H, /proc), and that the benchmark finds.
    setObjectName(QStringLiteral("TaskScheduler"));
}

void SchedulerThread::requestStop() {
    StoppableThread::requestStop();
    scheduler->wakeScheduling();
}

void SchedulerThread::run() {
    SchedulerSleep& sleep = *scheduler->passSleep;
    // Wakes made while no thread ran are for nobody: the first pass sees what they announced.
    sleep.sleep(0);
    while (keepRunning()) {
        const int wait = scheduler->performScheduling();
        if (sleep.isAvailable()) {
            sleep.sleep(wait);
        } else {
            pause(FALLBACK_PASS_MS);
        }
    }
}

}  // namespace TaskSchedulerFriend
}  // namespace vpcore
