#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <cstdlib>
#include <ctime>

#include "services/LocalClock.h"

using vpcore::LocalClock;

namespace {

// Milliseconds of the wall clock, date and time of day together.
qint64 wallClockMsecs(const QDateTime& dateTime) {
    return dateTime.date().toJulianDay() * 24 * 3600 * 1000 +
           dateTime.time().msecsSinceStartOfDay();
}

}  // namespace

// What Qt reads, the instant, the wall time and the offset: in a zone with daylight saving
// time, one half an hour off whole hours, one that moves by half an hour.
TEST(LocalClockTest, ReadsTheLocalTimeQtReads) {
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray savedZone = qgetenv("TZ");
    for (const char* zone : {"UTC", "America/Denver", "Asia/Kolkata", "Australia/Lord_Howe"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        tzset();
        const QDateTime qt = QDateTime::currentDateTime();
        const QDateTime local = LocalClock::now();
        EXPECT_LE(std::llabs(qt.msecsTo(local)), 1000);
        EXPECT_LE(std::llabs(wallClockMsecs(local) - wallClockMsecs(qt)), 1000);
        EXPECT_EQ(local.offsetFromUtc(), qt.offsetFromUtc());
    }
    if (hadZone) {
        qputenv("TZ", savedZone);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}
