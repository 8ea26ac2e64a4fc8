/*
 * Builds the local wall time from clock_gettime and localtime_r, correcting the year (from 1900)
 * and month (from 0), turning nanoseconds into milliseconds and keeping the C library's UTC
 * offset; if either call fails, Qt's own reading is used instead.
 */
#include "services/LocalClock.h"

#include <time.h>

#include <algorithm>
#include <ctime>

namespace vpcore {

QDateTime LocalClock::now() {
    timespec instant{};
    std::tm local{};
    if (clock_gettime(CLOCK_REALTIME, &instant) != 0 ||
        localtime_r(&instant.tv_sec, &local) == nullptr) {
        return QDateTime::currentDateTime();
    }
    // A leap second (60) is no QTime.
    return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                     QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                           static_cast<int>(instant.tv_nsec / 1000000)),
                     Qt::OffsetFromUTC, static_cast<int>(local.tm_gmtoff));
}

}  // namespace vpcore
