/*
 * Time arithmetic for the scheduler, kept free of state: every result comes from the arguments. It
 * decides whether interval, retry and hourly records are due, when an hourly record runs next, and
 * how long to sleep before the next pass. Times of day are compared modulo a day. Wall-clock
 * step-backs are judged on date and time of day, so hourlyPass and retryAfterStepBack reschedule
 * after them rather than run.
 */
#include "services/SchedulerRules.h"

#include <algorithm>

namespace vpcore {

namespace {

const int SECONDS_PER_HOUR = 3600;
const int MSECS_PER_DAY = 24 * 3600 * 1000;

// due - now in milliseconds, folded into (-12 h, 12 h].
int signedMsecsAhead(const QTime& now, const QTime& due) {
    int msecs = now.msecsTo(due);
    // Example: now 23:50, due 00:10 gives -23 h 40 min, folded to +20 min.
    if (msecs <= -MSECS_PER_DAY / 2) {
        msecs += MSECS_PER_DAY;
    } else if (msecs > MSECS_PER_DAY / 2) {
        msecs -= MSECS_PER_DAY;
    }
    return msecs;
}

qint64 wallClockMsecs(const QDateTime& dateTime) {
    // Date and time of day only, no zone offset: a clock set back, by hand or at a daylight-saving
    // change, compares as earlier.
    return dateTime.date().toJulianDay() * MSECS_PER_DAY + dateTime.time().msecsSinceStartOfDay();
}

}  // namespace

bool SchedulerRules::hasReached(const QTime& now, const QTime& due) {
    return signedMsecsAhead(now, due) <= 0;
}

bool SchedulerRules::isIntervalDue(qint64 elapsedMs, unsigned short intervalSeconds) {
    // Whole seconds: 59 999 ms against 60 s gives 59, not yet due.
    return elapsedMs / 1000 >= intervalSeconds;
}

bool SchedulerRules::isIntervalRetryDue(qint64 elapsedMs, unsigned short intervalSeconds,
                                        int retrySeconds) {
    // A negative retry means none. Due while the retry would end before the regular interval:
    // interval 600 s, retry 60 s and 500 000 ms elapsed give 560 000 < 600 000.
    return retrySeconds >= 0 && elapsedMs + static_cast<qint64>(retrySeconds) * 1000 <
                                    static_cast<qint64>(intervalSeconds) * 1000;
}

bool SchedulerRules::isSteppedBack(const QDateTime& lastPass, const QDateTime& now) {
    return lastPass.isValid() && now.isValid() && wallClockMsecs(now) < wallClockMsecs(lastPass);
}

SchedulerRules::HourlyStep SchedulerRules::hourlyPass(const QDateTime& lastPass,
                                                      const QDateTime& now, const QTime& due) {
    const QTime current = now.time();
    if (isSteppedBack(lastPass, now)) {
        return {false, nextHourlyTime(current, due)};
    }
    int ahead = current.msecsTo(due);
    if (ahead < 0) {
        ahead += MSECS_PER_DAY;
    }
    // Zero means due now. More ahead than a record can be means the clock jumped past it.
    if (ahead == 0 || ahead > MAX_HOURLY_AHEAD_MS) {
        return {true, nextHourlyTime(current, due)};
    }
    return {false, due};
}

QTime SchedulerRules::nextHourlyTime(const QTime& now, const QTime& due) {
    const QTime thisHour(now.hour(), due.minute(), due.second());
    // Now 10:20, due xx:15: 10:15 is not after now, so 11:15 (addSecs wraps past midnight).
    return thisHour > now ? thisHour : thisHour.addSecs(SECONDS_PER_HOUR);
}

QTime SchedulerRules::forcedHourlyTime(const QTime& now, const QTime& due) {
    if (now.minute() < due.minute()) {
        return due;
    }
    return QTime(now.hour(), due.minute(), due.second()).addSecs(SECONDS_PER_HOUR);
}

int SchedulerRules::msecsToNextPass(const QTime& now, const std::vector<IntervalTimer>& intervals,
                                    const std::vector<QTime>& hourly,
                                    const std::vector<QTime>& retries) {
    // Milliseconds from now to each record and retry, 0 for one due already.
    std::vector<qint64> dues;
    dues.reserve(intervals.size() + hourly.size() + retries.size());
    for (const IntervalTimer& interval : intervals) {
        // Widened before multiplying so a large dueSeconds cannot overflow int; negative when
        // overdue, clamped below.
        dues.push_back(static_cast<qint64>(interval.dueSeconds) * 1000 - interval.elapsedMs);
    }
    for (const QTime& due : hourly) {
        int ahead = now.msecsTo(due);
        if (ahead < 0) {
            ahead += MSECS_PER_DAY;
        }
        // Further ahead than a record can be: the clock jumped past it, and the pass runs it.
        dues.push_back(ahead > MAX_HOURLY_AHEAD_MS ? 0 : ahead);
    }
    for (const QTime& due : retries) {
        dues.push_back(signedMsecsAhead(now, due));
    }
    qint64 first = MAX_PASS_WAIT_MS;
    for (qint64& due : dues) {
        due = std::max<qint64>(due, 0);
        first = std::min(first, due);
    }
    qint64 wait = first;
    for (const qint64 due : dues) {
        // Records due within PASS_GATHER_MS of the first are waited for, so one pass runs them
        // together.
        if (due < first + PASS_GATHER_MS) {
            wait = std::max(wait, due);
        }
    }
    return static_cast<int>(wait);
}

QTime SchedulerRules::retryAfterStepBack(const QTime& now, const QTime& due, int retrySeconds) {
    // Now 10:00, due 10:30, retry 60 s: brought forward to 10:01.
    if (signedMsecsAhead(now, due) > retrySeconds * 1000) {
        return now.addSecs(retrySeconds);
    }
    return due;
}

}  // namespace vpcore
