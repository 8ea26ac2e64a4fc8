// Times in fixture documents relative to the moment they are served, so that a fixture alert
// that is meant to be in force stays in force, and an expired one expired, whatever the date.
// A document writes "$TIME+2h$", "$TIME-30m$" or "$TIME+1d$" (a signed whole number of minutes,
// hours or days from now); it becomes that moment as the alert service writes it, in UTC
// ("2026-12-10T12:30:00+00:00").
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace testsupport {

// The moment, as the alert service writes its times.
inline std::string isoTime(std::time_t at) {
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

// The moment secondsFromNow from now.
inline std::string isoTimeFromNow(long long secondsFromNow) {
    return isoTime(std::time(nullptr) + static_cast<std::time_t>(secondsFromNow));
}

// Every "$TIME<sign><count><unit>$" of text replaced by the moment that far from now; anything
// else is left as it is. A server that serves the same alert again passes the same now (its
// start), as an alert's times are part of its identity.
inline std::string withRelativeTimes(std::string text, std::time_t now = std::time(nullptr)) {
    const std::string marker = "$TIME";
    std::size_t at = text.find(marker);
    while (at != std::string::npos) {
        const std::size_t end = text.find('$', at + marker.size());
        if (end == std::string::npos) {
            break;
        }
        const std::string offset = text.substr(at + marker.size(), end - at - marker.size());
        char* unitAt = nullptr;
        const long long count = std::strtoll(offset.c_str(), &unitAt, 10);
        const std::string unit = unitAt != nullptr ? std::string(unitAt) : std::string();
        const long long scale = unit == "m" ? 60 : unit == "h" ? 3600 : unit == "d" ? 86400 : 0;
        const bool signedNumber = !offset.empty() && (offset[0] == '+' || offset[0] == '-') &&
                                  unitAt != offset.c_str() + 1;
        if (scale == 0 || !signedNumber) {
            at = text.find(marker, end);
            continue;
        }
        const std::string time = isoTime(now + static_cast<std::time_t>(count * scale));
        text.replace(at, end + 1 - at, time);
        at = text.find(marker, at + time.size());
    }
    return text;
}

}  // namespace testsupport
