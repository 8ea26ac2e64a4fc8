// Turns a US zip code into a position (latitude, longitude): from the CoordsCache.db text
// cache in the user data folder, else from the NWS forecast web service, else from the
// installed data (zipcodePositions.txt); a position found by either is appended to the cache.
// Called on the GUI thread (location page, location service) and on the task runner (the
// deferred forecast); appends are serialised within the process and, by a file lock, with
// other copies of the program.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "services/VpCoreExport.h"

namespace vpcore {

// Static operations only; an instance holds nothing.
class VPCORE_EXPORT GlobalPositionService {
public:
    // (latitude, longitude) in degrees, or null (with an ERROR line) when neither the cache, the
    // service nor the installed data knows the zip code: the zip code is unknown, and asking
    // again later will not change that. A service that fails or does not know the zip code
    // (a PO box) is made good by the installed data, with an INFO line that says so. A zip
    // code is digits, optionally with a "-".
    static std::unique_ptr<std::pair<float, float>> lookupPosition(const std::string& zipCode);
    // The same; cacheError names the cache file and the reason when a position found on the
    // network could not be appended to it (the position is returned all the same), and is
    // left empty otherwise.
    static std::unique_ptr<std::pair<float, float>> lookupPosition(const std::string& zipCode,
                                                                   std::string& cacheError);
    // The same without the network: the cache, then the installed data. For a caller that
    // knows the network is down and must not wait for it.
    static std::unique_ptr<std::pair<float, float>> lookupPositionOffline(
        const std::string& zipCode);

private:
    static std::unique_ptr<std::pair<float, float>> lookup(const std::string& zipCode,
                                                           bool askService,
                                                           std::string& cacheError);
    // The position of the installed data (INFO when found), or null (ERROR when the data
    // cannot be read).
    static std::unique_ptr<std::pair<float, float>> loadFromInstalledData(
        const std::string& zipCode);
    // The cache file: the user data folder + "CoordsCache.db".
    static std::string cachePath();
    // The first well-formed line of the zip code; malformed lines, and a last line without its
    // line end, are skipped (WARN). No cache yet is no error (INFO); a cache that is no regular
    // file is not read (ERROR).
    static std::unique_ptr<std::pair<float, float>> loadFromDiskCache(const std::string& zipCode);
    // Appends "zip,latitude longitude" on a line of its own, after cutting off an unfinished
    // last line; false, with the file and the system's reason in error (also logged), when
    // the line did not reach the disk, which is then left at its old length. The cut and the
    // write are one step: under a mutex of the process and an exclusive lock of the file.
    static bool saveToDiskCache(const std::string& zipCode, const std::pair<float, float>& position,
                                std::string& error);
};

}  // namespace vpcore
