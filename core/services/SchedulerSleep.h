// The scheduling thread's sleep between two passes: it ends when its time is up, when wake()
// is called (also when that came after the last sleep ended and before this one began), and
// when the wall clock is set or the machine resumes from suspend, so that an hourly task whose
// time was jumped past runs at once. Linux only: elsewhere, or when the kernel refuses the
// descriptors, isAvailable() is false and the thread falls back to passing once a second.
#pragma once

namespace vpcore {

class SchedulerSleep {
public:
    SchedulerSleep();
    ~SchedulerSleep();
    SchedulerSleep(const SchedulerSleep&) = delete;
    SchedulerSleep& operator=(const SchedulerSleep&) = delete;

    bool isAvailable() const;
    // Sleeps at most milliseconds; callable from one thread at a time.
    void sleep(int milliseconds);
    // Ends the current or next sleep at once; callable from any thread.
    void wake();

private:
    // Arms the wall-clock timer far ahead, to be cancelled by the next setting of the clock.
    bool armClockWatch();

    int clockFd = -1;  // timerfd on CLOCK_REALTIME, cancelled when the clock is set
    int wakeFd = -1;   // eventfd counting wakes not yet consumed by a sleep
};

}  // namespace vpcore
