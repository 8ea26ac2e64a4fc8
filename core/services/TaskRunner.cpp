#include "services/TaskRunner.h"

#include "services/TaskScheduler.h"

namespace vpcore {
namespace TaskSchedulerFriend {

TaskRunner::TaskRunner(TaskScheduler* owner) : StoppableThread(owner) {
    setObjectName(QStringLiteral("TaskRunner"));
}

void TaskRunner::requestStop() {
    StoppableThread::requestStop();
    scheduler->wakeRunner();
}

void TaskRunner::run() {
    while (keepRunning()) {
        // Enqueue and stop wake the runner: an idle one sleeps without a deadline.
        IScheduledTask* task = scheduler->dequeueWaiting([this] { return !keepRunning(); });
        if (task != nullptr) {
            scheduler->executeTask(task);
        }
    }
}

}  // namespace TaskSchedulerFriend
}  // namespace vpcore
