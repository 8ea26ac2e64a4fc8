#include "services/SchedulerSleep.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace vpcore {

#ifdef Q_OS_LINUX

namespace {
// Far enough ahead never to expire in practice; were it to, the sleep just re-arms it.
const time_t CLOCK_WATCH_AHEAD_S = 10L * 365 * 24 * 3600;

// Reads the descriptor's 8-byte counter, which also resets it; the value does not matter.
void drain(int fd) {
    std::uint64_t counter = 0;
    const ssize_t got = read(fd, &counter, sizeof counter);
    Q_UNUSED(got);
}
}  // namespace

SchedulerSleep::SchedulerSleep() {
    clockFd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (clockFd < 0 || wakeFd < 0 || !armClockWatch()) {
        if (clockFd >= 0) {
            close(clockFd);
        }
        if (wakeFd >= 0) {
            close(wakeFd);
        }
        clockFd = -1;
        wakeFd = -1;
    }
}

SchedulerSleep::~SchedulerSleep() {
    if (clockFd >= 0) {
        close(clockFd);
    }
    if (wakeFd >= 0) {
        close(wakeFd);
    }
}

bool SchedulerSleep::isAvailable() const {
    return wakeFd >= 0;
}

bool SchedulerSleep::armClockWatch() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    itimerspec at{};
    at.it_value.tv_sec = now.tv_sec + CLOCK_WATCH_AHEAD_S;
    return timerfd_settime(clockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) == 0;
}

void SchedulerSleep::sleep(int milliseconds) {
    if (!isAvailable()) {
        return;
    }
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {clockFd, POLLIN, 0}};
    // poll's time-out runs on the monotonic clock: a wall-clock step does not stretch it.
    if (poll(fds, 2, milliseconds) <= 0) {
        return;
    }
    if ((fds[0].revents & POLLIN) != 0) {
        drain(wakeFd);
    }
    if ((fds[1].revents & POLLIN) != 0) {
        // The read fails with ECANCELED after the clock was set, and the timer must be armed
        // again. Should that fail, the watch goes rather than wake every sleep at once: the
        // cap on the sleep still brings the next pass within a minute.
        drain(clockFd);
        if (!armClockWatch()) {
            close(clockFd);
            clockFd = -1;
        }
    }
}

void SchedulerSleep::wake() {
    if (isAvailable()) {
        const std::uint64_t one = 1;
        const ssize_t put = write(wakeFd, &one, sizeof one);
        Q_UNUSED(put);
    }
}

#else

SchedulerSleep::SchedulerSleep() = default;
SchedulerSleep::~SchedulerSleep() = default;

bool SchedulerSleep::isAvailable() const {
    return false;
}

bool SchedulerSleep::armClockWatch() {
    return false;
}

void SchedulerSleep::sleep(int) {}

void SchedulerSleep::wake() {}

#endif

}  // namespace vpcore
