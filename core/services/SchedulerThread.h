// The scheduler's scheduling thread: moves the tasks that are due into the ready queue, then
// sleeps until the next one is due (at most a minute), a change of the schedule wakes it, or
// the wall clock is set; where that sleep is not to be had, and while the scheduler goes by a
// clock of its own, it passes once a second. Owned by TaskScheduler from startScheduler to
// shutdown.
#pragma once

#include "services/StoppableThread.h"

namespace vpcore {
namespace TaskSchedulerFriend {

class SchedulerThread : public StoppableThread {
public:
    explicit SchedulerThread(TaskScheduler* scheduler);

    // Ends the loop after the current pass, and cuts its sleep short.
    void requestStop();

protected:
    void run() override;
};

}  // namespace TaskSchedulerFriend
}  // namespace vpcore
