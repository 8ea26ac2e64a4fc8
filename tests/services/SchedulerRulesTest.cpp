#include <gtest/gtest.h>

#include <QDateTime>
#include <QTime>
#include <vector>

#include "services/SchedulerRules.h"

using vpcore::SchedulerRules;

namespace {

QDateTime at(int day, const QTime& time) {
    return QDateTime(QDate(2024, 11, day), time);
}

std::string text(const QTime& time) {
    return time.toString("HH:mm:ss.zzz").toStdString();
}

}  // namespace

TEST(SchedulerRulesTest, HourlyPassRunsWhenTheTimeHasComeOrWasJumpedAndNeverOnAStepBack) {
    struct Case {
        const char* name;
        QDateTime lastPass;  // invalid: the first pass after a start
        QDateTime now;
        QTime due;
        bool run;
        QTime next;
    };
    const QDateTime none;
    const std::vector<Case> cases = {
        {"not yet", at(3, QTime(10, 15, 0)), at(3, QTime(10, 15, 1)), QTime(10, 17, 5), false,
         QTime(10, 17, 5)},
        {"its very second", at(3, QTime(10, 17, 4)), at(3, QTime(10, 17, 5)), QTime(10, 17, 5),
         true, QTime(11, 17, 5)},
        {"a pass that comes late", at(3, QTime(10, 17, 4)), at(3, QTime(10, 17, 6, 300)),
         QTime(10, 17, 5), true, QTime(11, 17, 5)},
        {"passed this hour when scheduled", none, at(3, QTime(10, 30, 0)), QTime(10, 17, 5), true,
         QTime(11, 17, 5)},
        {"forceRun's extra minute is not a jump", at(3, QTime(10, 16, 59)), at(3, QTime(10, 17, 0)),
         QTime(11, 17, 5), false, QTime(11, 17, 5)},
        {"machine slept past it", at(3, QTime(10, 20, 0)), at(3, QTime(14, 0, 0)), QTime(11, 17, 5),
         true, QTime(14, 17, 5)},
        {"daylight saving time began", at(3, QTime(1, 59, 59)), at(3, QTime(3, 0, 0)),
         QTime(2, 17, 5), true, QTime(3, 17, 5)},
        {"the hour wraps past midnight", at(3, QTime(23, 59, 59)), at(4, QTime(0, 0, 0)),
         QTime(0, 0, 0), true, QTime(1, 0, 0)},
        {"due after midnight, seen before it", at(3, QTime(23, 30, 0)), at(3, QTime(23, 30, 1)),
         QTime(0, 17, 5), false, QTime(0, 17, 5)},
        // The record ran at 10:17:05 and waits for 11:17:05, 62 minutes after the new time.
        {"time corrected back five minutes", at(3, QTime(10, 20, 0)), at(3, QTime(10, 15, 0)),
         QTime(11, 17, 5), false, QTime(10, 17, 5)},
        // Ran at 01:17:05 summer time; 01:00 comes again and with it 01:17:05.
        {"daylight saving time ended", at(3, QTime(1, 59, 59)), at(3, QTime(1, 0, 0)),
         QTime(2, 17, 5), false, QTime(1, 17, 5)},
        {"a step back leaves a record due later this hour", at(3, QTime(10, 20, 0)),
         at(3, QTime(10, 15, 0)), QTime(10, 45, 0), false, QTime(10, 45, 0)},
        {"a step back across midnight", at(4, QTime(0, 0, 30)), at(3, QTime(23, 59, 0)),
         QTime(0, 17, 5), false, QTime(0, 17, 5)},
        {"a later date is no step back", at(3, QTime(23, 59, 59)), at(4, QTime(0, 0, 1)),
         QTime(0, 17, 5), false, QTime(0, 17, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SchedulerRules::HourlyStep step =
            SchedulerRules::hourlyPass(c.lastPass, c.now, c.due);
        EXPECT_EQ(step.run, c.run);
        EXPECT_EQ(text(step.due), text(c.next));
    }
}

TEST(SchedulerRulesTest, RetryTimesAreReachedAcrossMidnightAndPulledInAfterAStepBack) {
    struct Reached {
        QTime now;
        QTime due;
        bool reached;
    };
    const std::vector<Reached> reached = {
        {QTime(10, 20, 14, 999), QTime(10, 20, 15), false},
        {QTime(10, 20, 15), QTime(10, 20, 15), true},
        {QTime(10, 25, 0), QTime(10, 20, 15), true},
        // 23:59:51 is later than 00:00:05 as a time of day, yet the retry lies ahead.
        {QTime(23, 59, 51), QTime(0, 0, 5), false},
        {QTime(0, 0, 6), QTime(0, 0, 5), true},
        {QTime(0, 0, 1), QTime(23, 59, 55), true},
    };
    for (const Reached& c : reached) {
        SCOPED_TRACE(text(c.now) + " / " + text(c.due));
        EXPECT_EQ(SchedulerRules::hasReached(c.now, c.due), c.reached);
    }

    // Set at 10:20:00 for 10:20:15; the clock then went back to 10:15:00.
    EXPECT_EQ(SchedulerRules::retryAfterStepBack(QTime(10, 15, 0), QTime(10, 20, 15), 15),
              QTime(10, 15, 15));
    EXPECT_EQ(SchedulerRules::retryAfterStepBack(QTime(10, 20, 10), QTime(10, 20, 15), 15),
              QTime(10, 20, 15));
    EXPECT_EQ(SchedulerRules::retryAfterStepBack(QTime(23, 59, 0), QTime(0, 0, 5), 15),
              QTime(23, 59, 15));
}

TEST(SchedulerRulesTest, IntervalsForcedRunsAndStepsBack) {
    EXPECT_FALSE(SchedulerRules::isIntervalDue(1999, 2));
    EXPECT_TRUE(SchedulerRules::isIntervalDue(2000, 2));
    EXPECT_TRUE(SchedulerRules::isIntervalDue(3500, 2));

    // A failed interval run is retried when the retry comes before the next regular run.
    struct RetryCase {
        qint64 elapsedMs;
        unsigned short interval;
        int retry;
        bool retried;
    };
    const RetryCase retries[] = {
        {0, 120, 15, true},        // an alert round that failed at once
        {10000, 120, 15, true},    // one that failed after its 10 s time-out
        {104999, 120, 15, true},   // the retry just before the next round
        {105000, 120, 15, false},  // at the same time as the next round: that one runs
        {130000, 120, 15, false},  // the run took longer than the interval
        {0, 10, 15, false},        // the next run comes before any retry
        {0, 15, 15, false},       {0, 16, 15, true}, {0, 120, -1, false},
    };
    for (const RetryCase& c : retries) {
        SCOPED_TRACE(std::to_string(c.elapsedMs) + " ms of " + std::to_string(c.interval) +
                     " s, retry " + std::to_string(c.retry) + " s");
        EXPECT_EQ(SchedulerRules::isIntervalRetryDue(c.elapsedMs, c.interval, c.retry), c.retried);
    }

    // The minute has come this hour: the next hour's minute, also for a record already moved.
    EXPECT_EQ(SchedulerRules::forcedHourlyTime(QTime(10, 30, 0), QTime(10, 17, 5)),
              QTime(11, 17, 5));
    EXPECT_EQ(SchedulerRules::forcedHourlyTime(QTime(10, 20, 0), QTime(11, 17, 5)),
              QTime(11, 17, 5));
    EXPECT_EQ(SchedulerRules::forcedHourlyTime(QTime(23, 30, 0), QTime(23, 17, 5)),
              QTime(0, 17, 5));
    EXPECT_EQ(SchedulerRules::forcedHourlyTime(QTime(10, 5, 0), QTime(10, 17, 5)),
              QTime(10, 17, 5));

    EXPECT_FALSE(SchedulerRules::isSteppedBack(QDateTime(), at(3, QTime(1, 0, 0))));
    EXPECT_FALSE(SchedulerRules::isSteppedBack(at(3, QTime(1, 0, 0)), at(3, QTime(1, 0, 0))));
    EXPECT_TRUE(SchedulerRules::isSteppedBack(at(3, QTime(1, 0, 0)), at(3, QTime(0, 59, 59))));
    // Wall-clock readings: the same instant may read an hour earlier after the change.
    const QDateTime summer(QDate(2024, 11, 3), QTime(1, 59, 59), Qt::OffsetFromUTC, -5 * 3600);
    const QDateTime winter(QDate(2024, 11, 3), QTime(1, 0, 0), Qt::OffsetFromUTC, -6 * 3600);
    ASSERT_LT(summer, winter);
    EXPECT_TRUE(SchedulerRules::isSteppedBack(summer, winter));
}

TEST(SchedulerRulesTest, SleepBeforeTheNextPassEndsWhenTheFirstThingIsDue) {
    using Interval = SchedulerRules::IntervalTimer;
    const int cap = SchedulerRules::MAX_PASS_WAIT_MS;
    struct Case {
        const char* name;
        QTime now;
        std::vector<Interval> intervals;
        std::vector<QTime> hourly;
        std::vector<QTime> retries;
        int wait;
    };
    const QTime now(10, 20, 0);
    const std::vector<Case> cases = {
        {"nothing scheduled", now, {}, {}, {}, cap},
        {"the program's own schedule", now, {{0, 60}, {30000, 120}}, {QTime(10, 47, 0)}, {}, 60000},
        {"an interval record further than the cap", now, {{0, 600}}, {}, {}, cap},
        {"an interval record half way", now, {{1000, 2}}, {}, {}, 1000},
        {"an interval record due from its whole second on", now, {{1999, 2}}, {}, {}, 1},
        {"an interval record overdue", now, {{2500, 2}}, {}, {}, 0},
        {"a postponed record goes by its postponement", now, {{0, 600}, {1500, 4}}, {}, {}, 2500},
        {"an hourly record ahead this hour", now, {}, {QTime(10, 20, 30)}, {}, 30000},
        {"an hourly record at this very millisecond", now, {}, {now}, {}, 0},
        {"an hourly record just past midnight",
         QTime(23, 59, 45, 500),
         {},
         {QTime(0, 0, 0)},
         {},
         14500},
        {"an hourly record jumped past runs at the next pass", now, {}, {QTime(10, 19, 0)}, {}, 0},
        {"forceRun's hour and a minute ahead is no jump",
         QTime(10, 16, 59),
         {},
         {QTime(11, 17, 5)},
         {},
         cap},
        {"a retry ahead", now, {{0, 600}}, {}, {QTime(10, 20, 2)}, 2000},
        {"a retry already reached", now, {{0, 600}}, {}, {QTime(10, 19, 58)}, 0},
        {"a retry just past midnight", QTime(23, 59, 59), {}, {}, {QTime(0, 0, 5)}, 6000},
        {"the earliest of all", now, {{0, 60}}, {QTime(10, 20, 40)}, {QTime(10, 20, 15)}, 15000},
        // One pass, one wake of the runner, for what is due together.
        {"the alert round due just after the minute's task is queued by the same pass",
         now,
         {{0, 60}, {59997, 120}},
         {},
         {},
         60003},
        {"the cap waits for a record due just after it",
         now,
         {},
         {QTime(10, 21, 0, 400)},
         {},
         60400},
        {"a record due now waits for one due within the second",
         now,
         {{2500, 2}, {1500, 2}},
         {},
         {},
         500},
        {"a record due a second after the first has a pass of its own",
         now,
         {{0, 2}, {0, 3}},
         {},
         {},
         2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SchedulerRules::msecsToNextPass(c.now, c.intervals, c.hourly, c.retries), c.wait);
    }

    // A pass after the computed wait finds the record due, and not one a millisecond before:
    // no pass comes early only to find nothing due and sleep again.
    for (qint64 elapsed = 0; elapsed <= 4100; elapsed += 37) {
        SCOPED_TRACE(elapsed);
        const int wait = SchedulerRules::msecsToNextPass(now, {{elapsed, 4}}, {}, {});
        EXPECT_TRUE(SchedulerRules::isIntervalDue(elapsed + wait, 4));
        EXPECT_TRUE(wait == 0 || !SchedulerRules::isIntervalDue(elapsed + wait - 1, 4));
    }
}
