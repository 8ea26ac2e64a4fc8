// The local date and time for the threads that wake now and then to look at the clock (the
// scheduling thread, the temperature interpolater): read as the C library keeps them, with
// their offset from UTC, without Qt setting up the time zone again (and asking for the status
// of /etc/localtime) on every reading. Callable from any thread.
#pragma once

#include <QDateTime>

#include "services/VpCoreExport.h"

namespace vpcore {

class VPCORE_EXPORT LocalClock {
public:
    // The same instant and wall time as QDateTime::currentDateTime(), with the time zone the C
    // library set up (from TZ or /etc/localtime) at its first reading or last tzset().
    static QDateTime now();
};

}  // namespace vpcore
