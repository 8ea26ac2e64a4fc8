/*
 * Reads the active-alert Atom feed of a weather service for one place and hands the result to an
 * AlertModel. update may first look up a position for the zip code; buildUrl then asks by point
 * when a position is known, else by zone code. doUpdate fetches the document and has readFeed
 * filter its entries by identity, status and expiry, then calls assignAlerts on success or
 * roundFailed on any VpUpdateException. The clock supplies "now" for the expiry test, so tests can
 * fix time.
 */
#include "weather/AlertProviderImpl.h"

#include <QDateTime>
#include <QDomElement>
#include <QDomNodeList>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "services/Logger.h"
#include "services/ServiceHost.h"
#include "services/StatusService.h"
#include "weather/GlobalPositionService.h"

namespace vpcore {

namespace {

const char* const kDefaultServiceRoot = "https://api.weather.gov";
const char* const kFeedPath = "/alerts/active";

// Default clock, used when the constructor receives an empty Clock.
std::int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Feeds are indented with tabs or blanks and break lines as they like; the texts serve as the
// alert's identity, so the same alert must read the same on every fetch.
std::string childText(const QDomElement& parent, const char* name) {
    // firstChildElement compares the tag name literally, so a name given as "cap:effective" only
    // matches elements written with exactly that prefix.
    return parent.firstChildElement(QString::fromLatin1(name)).text().simplified().toStdString();
}

// The service asks clients that come too often, or that it does not accept, to stay away.
bool isRefusal(int httpStatus) {
    return httpStatus == 403 || httpStatus == 429;
}

// First is latitude and second longitude, judged by the bounds; NaN and infinity fail isfinite, so
// a broken fix never becomes a query point.
bool isUsablePosition(const AlertProviderImpl::Position& position) {
    return std::isfinite(position.first) && std::isfinite(position.second) &&
           std::fabs(position.first) <= 90.0f && std::fabs(position.second) <= 180.0f;
}

// A short reason for the user: what went wrong, not how.
std::string reasonFor(const VpUpdateException& e) {
    // Refusals are checked before the error code, so an HTTP 429 reads as a refusal whatever code
    // it carries.
    const int status = e.getHttpStatus();
    if (isRefusal(status)) {
        return "The weather service refused the request (HTTP " + std::to_string(status) + ").";
    }
    switch (e.getErrorCode()) {
        case VP_NO_NETWORK_CONNECTION:
            return "No network connection.";
        case VP_PARSE_ERROR:
        case VP_UNSUPPORTED_DOCUMENT:
            return "The alert feed could not be read.";
        case VP_WEB_PAGE:
            // A captive portal or a moved service: something answered, but not with alerts.
            return "The alert service answered with a web page, not with alerts.";
        case VP_RETRIEVAL_ERROR:
            break;
    }
    // Codes that reach here fall back on the status: 500 gives "an error (HTTP 500)", while 0
    // means no HTTP answer was had.
    return status != 0
               ? "The alert service answered with an error (HTTP " + std::to_string(status) + ")."
               : "The alert service did not answer.";
}

}  // namespace

AlertProviderImpl::AlertProviderImpl(const std::string& alertCode, AlertModel::Clock clock)
    : AbstractXMLWeatherInfoProvider(alertCode, 10),
      clock(clock ? std::move(clock) : AlertModel::Clock(systemSeconds)) {}

AlertProviderImpl::AlertProviderImpl(const Location_t& location, AlertModel::Clock clock)
    : AlertProviderImpl(location.alertCode, std::move(clock)) {
    zipCode = location.zipCode;
    // A position that fails the check is dropped, leaving position null so update may look one up
    // from the zip code.
    if (location.position && isUsablePosition(*location.position)) {
        position = std::make_shared<const Position>(*location.position);
    }
}

std::string AlertProviderImpl::serviceRoot() {
    return vpcore::serviceRoot("OMBRIX_ALERTS_HOST", kDefaultServiceRoot);
}

std::string AlertProviderImpl::coordinateText(float degrees) {
    // Four decimals, trailing zeros and then a bare point removed: 38.5f gives "38.5000" then
    // "38.5"; 40.0f gives "40"; the zeros of "100" survive because the loop stops at the point.
    QString text = QString::number(static_cast<double>(degrees), 'f', 4);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    // A tiny negative such as -0.00001 rounds to "-0.0000" and ends as "-0", written "0" so both
    // signs give one address.
    return text == QLatin1String("-0") ? "0" : text.toStdString();
}

std::string AlertProviderImpl::pointFeedUrl(const Position& position) {
    return serviceRoot() + kFeedPath + "?point=" +
           urlValue(coordinateText(position.first) + "," + coordinateText(position.second));
}

std::string AlertProviderImpl::zoneFeedUrl(const std::string& alertCode) {
    return serviceRoot() + kFeedPath + "?zone=" + urlValue(alertCode);
}

std::string AlertProviderImpl::buildUrl() const {
    // A usable position always wins over the zone code; without either the address is empty.
    if (position) {
        return pointFeedUrl(*position);
    }
    return location.empty() ? std::string() : zoneFeedUrl(location);
}

QByteArray AlertProviderImpl::acceptedType() const {
    // The service answers JSON unless asked for the feed.
    return QByteArrayLiteral("application/atom+xml");
}

bool AlertProviderImpl::update(IWeatherModel* const model) {
    // A location chosen while the position could not be had: its point answers for the alerts
    // of its public forecast zone too, which its county code misses.
    if (!position && !zipCode.empty()) {
        const auto found = GlobalPositionService::lookupPosition(zipCode);
        if (found && isUsablePosition(*found)) {
            position = std::make_shared<const Position>(*found);
            Logger::Instance().log("INFO", "Alerts are read for the position of zip code " +
                                               zipCode + " from now on.");
        }
    }
    return AbstractXMLWeatherInfoProvider::update(model);
}

AlertProviderImpl::FeedContent AlertProviderImpl::readFeed(const QDomDocument& feed,
                                                           std::int64_t now) {
    const QDomElement root = feed.documentElement();
    // A well-formed page that is not a feed (a proxy's or a server's error page) has no
    // entries; read as an empty list it would expire every alert.
    if (root.tagName() != QLatin1String("feed")) {
        throw VpUpdateException("Document unsupported.\nThe alert feed has no feed element.",
                                VP_UNSUPPORTED_DOCUMENT);
    }
    const std::string feedId = childText(root, "id");

    FeedContent content;
    // elementsByTagName searches descendants at any depth in document order, and the cap below
    // keeps only the first kMaxFeedEntries of them.
    const QDomNodeList entries = root.elementsByTagName(QStringLiteral("entry"));
    const int count = entries.count();
    if (count > kMaxFeedEntries) {
        Logger::Instance().log(
            "WARN", "The alert feed has " + std::to_string(count) + " entries, more than the " +
                        std::to_string(kMaxFeedEntries) + " read: entries " +
                        std::to_string(kMaxFeedEntries + 1) + " to " + std::to_string(count) +
                        " are left out, the first of them " +
                        childText(entries.at(kMaxFeedEntries).toElement(), "id") + ".");
    }
    for (int i = 0; i < std::min(count, kMaxFeedEntries); ++i) {
        const QDomElement entry = entries.at(i).toElement();
        auto alert = std::make_shared<Alert_t>(childText(entry, "id"));
        alert->updated = childText(entry, "updated");
        alert->published = childText(entry, "published");
        alert->title = childText(entry, "title");
        alert->summary = childText(entry, "summary");
        alert->effective = childText(entry, "cap:effective");
        alert->expires = childText(entry, "cap:expires");

        // An entry with none of the three dates, or one repeating the feed's own id, is skipped
        // silently, without being counted.
        const bool dated =
            !alert->published.empty() || !alert->effective.empty() || !alert->expires.empty();
        const bool isTheFeed = !feedId.empty() && alert->id == feedId;
        if (!dated || isTheFeed) {
            continue;
        }
        // Heartbeats, exercises and drafts travel in the same feed; they are not alerts.
        const std::string status = childText(entry, "cap:status");
        // A missing status counts as actual; "Test" or "exercise" are tallied under their text as
        // written and left out.
        if (!status.empty() && QString::fromStdString(status).compare(QLatin1String("Actual"),
                                                                      Qt::CaseInsensitive) != 0) {
            ++content.notActual[status];
            continue;
        }
        const QDateTime expires =
            QDateTime::fromString(QString::fromStdString(alert->expires), Qt::ISODate);
        // An unparsable or absent expiry keeps the entry; only a valid time earlier than now drops
        // it.
        if (expires.isValid() && expires.toSecsSinceEpoch() < now) {
            ++content.expired;
            continue;
        }
        content.alerts.push_back(alert);
    }
    return content;
}

bool AlertProviderImpl::doUpdate(IWeatherModel* const model) {
    // Any other model is a programming error, raised as invalid_argument rather than as a failed
    // round.
    AlertModel* const alertModel = dynamic_cast<AlertModel*>(model);
    if (alertModel == nullptr) {
        throw std::invalid_argument("AlertProviderImpl can only update an AlertModel");
    }
    FeedContent content;
    try {
        const std::unique_ptr<QDomDocument> document = getXMLDocument();
        content = readFeed(*document, clock());
    } catch (const VpUpdateException& e) {
        const bool refused = isRefusal(e.getHttpStatus());
        // A refusal gets its own status message in place of handleException, telling the user the
        // alerts will be asked for again later.
        if (refused) {
            StatusService::Instance().update(StatusMessage_t(
                "Could not update the weather alerts: the weather service refused the request "
                "(HTTP " +
                    std::to_string(e.getHttpStatus()) +
                    "). The alerts will be asked for again later.",
                0));
            Logger::Instance().log("ERROR", e.what());
        } else {
            handleException(e);
        }
        // The model learns the reason and whether to postpone; nothing is assigned, so the held
        // alerts stay as they were.
        alertModel->roundFailed(reasonFor(e), refused);
        return false;
    }
    Logger& logger = Logger::Instance();
    if (!content.notActual.empty()) {
        std::string statuses;
        int total = 0;
        // notActual is a std::map, so statuses appear sorted: {"Exercise":1, "Test":2} logs "Left
        // out 3 feed entries ... (1 Exercise, 2 Test)."
        for (const auto& entry : content.notActual) {
            statuses +=
                (statuses.empty() ? "" : ", ") + std::to_string(entry.second) + " " + entry.first;
            total += entry.second;
        }
        logger.log("INFO", "Left out " + std::to_string(total) +
                               " feed entries that are not actual alerts (" + statuses + ").");
    }
    if (content.expired > 0) {
        logger.log("INFO", "Left out " + std::to_string(content.expired) +
                               " alerts whose expiry time has passed.");
    }
    // Also when empty: that is how the model learns that alerts have expired.
    alertModel->assignAlerts(content.alerts);
    return true;
}

}  // namespace vpcore
