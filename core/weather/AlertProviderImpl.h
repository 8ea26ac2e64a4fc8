// Reads the ATOM feed of the alerts active at the current location and hands its alerts to the
// alert model: by the location's point once its position is known, by its county or zone code
// before that. Created by the location service for each location; runs on the scheduler's
// runner thread through AlertModel::performTask.
#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "services/VpCoreExport.h"
#include "weather/AbstractXMLWeatherInfoProvider.h"
#include "weather/AlertModel.h"
#include "weather/Location_t.h"

namespace vpcore {

class VPCORE_EXPORT AlertProviderImpl : public AbstractXMLWeatherInfoProvider {
public:
    // The most entries read from one feed, far above any real one (a county has a handful, a
    // whole state some dozens); the rest are left out with a WARN naming them.
    static constexpr int kMaxFeedEntries = 10000;

    typedef std::pair<float, float> Position;  // latitude, longitude in decimal degrees

    // What one feed holds.
    struct FeedContent {
        // The actual alerts that have not expired, in feed order.
        AlertModel::AlertList alerts;
        // Entries left out because they are no actual alert: per status, how many.
        std::map<std::string, int> notActual;
        int expired = 0;  // actual alerts left out because their expiry time has passed
    };

    // The feed of one county or zone code, e.g. "TXC453". The clock (seconds since the epoch)
    // tells which alerts have expired; the system clock when empty.
    explicit AlertProviderImpl(const std::string& alertCode, AlertModel::Clock clock = {});
    // The feed of a location: by its position when known; before that by its alert code,
    // while each round looks the position of its zip code up again.
    explicit AlertProviderImpl(const Location_t& location, AlertModel::Clock clock = {});

    // The entries of a parsed feed, of today's alert service (entries with "cap:" children;
    // no entry at all when no alert is active) or of the older county feed (whose one entry
    // without a time stands for "no active alerts"). An entry is kept when it carries a
    // published, effective or expiry time, its "cap:status" is Actual (an entry without one
    // counts as Actual) and its expiry time, when it names one, is not before now (seconds
    // since the epoch). Texts are trimmed and their white space runs folded into one blank.
    // Only the first kMaxFeedEntries entries are read. Throws VpUpdateException (unsupported
    // document) when the root is not a feed.
    static FeedContent readFeed(const QDomDocument& feed, std::int64_t now);

    // "https://api.weather.gov", or "http://" + OMBRIX_ALERTS_HOST when that is set ("host"
    // or "host:port"; a value with a scheme is taken as it is).
    static std::string serviceRoot();
    // The feed of the alerts active at a point, or in a county or zone.
    static std::string pointFeedUrl(const Position& position);
    static std::string zoneFeedUrl(const std::string& alertCode);
    // A coordinate as the service takes it: at most four decimals, no trailing zeros.
    static std::string coordinateText(float degrees);

    bool update(IWeatherModel* const model) override;

protected:
    std::string buildUrl() const override;
    QByteArray acceptedType() const override;
    // Hands the feed's alerts to the AlertModel; false, with the list kept and the reason
    // told to the model, when the feed cannot be fetched or read.
    bool doUpdate(IWeatherModel* const model) override;

private:
    std::string zipCode;  // empty when the position is never looked up
    std::shared_ptr<const Position> position;
    AlertModel::Clock clock;
};

}  // namespace vpcore
