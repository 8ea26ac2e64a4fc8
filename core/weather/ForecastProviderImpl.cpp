/*
 * Fills the ForecastModel from the MapClick DWML document for one position. doUpdate fetches the
 * document and treats a redirect to a zone web page as an empty forecast. readForecast pairs each
 * 12-hour period's start time with its temperature, weather summary, worded text and icon link,
 * and refuses the whole document when those series differ in length. fetchIcons then loads the
 * icons under one shared deadline. Finally the items go to the model as raw pointers, and the
 * first period's temperature and Hi/Lo label are notified under PROP_FORECAST_HI_LO.
 */
#include "weather/ForecastProviderImpl.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDomElement>
#include <QDomNodeList>
#include <QSize>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "display/LabelImageProvider.h"
#include "services/Logger.h"
#include "services/NotificationService.h"
#include "services/PropIds.h"
#include "services/RemoteResourceService.h"
#include "services/ServiceHost.h"
#include "services/StatusService.h"
#include "services/XMLHelper.h"
#include "weather/ForecastModel.h"

namespace vpcore {

namespace {

// The layout key of the 12-hourly series. It is searched for first for the weather element, and is
// the fallback for the worded text and the period layout.
const QString kTwelveHourLayout = QStringLiteral("k-p12h");

// The feed's point forecast block. A MapClick document also carries a "current observations"
// block with its own temperatures, weather and icon; that one is never read here.
QDomElement forecastData(const QDomElement& root) {
    // A typed "forecast" block wins even when it comes after an untyped one. When neither exists
    // the result is a null element.
    QDomElement untyped;
    for (QDomElement data = root.firstChildElement("data"); !data.isNull();
         data = data.nextSiblingElement("data")) {
        const QString type = data.attribute("type");
        if (type == "forecast") {
            return data;
        }
        if (type.isEmpty() && untyped.isNull()) {
            untyped = data;
        }
    }
    return untyped;
}

// Elements named `name` at any depth below `node`, in document order.
std::vector<QDomElement> elementsBelow(const QDomNode& node, const QString& name) {
    std::vector<QDomElement> found;
    const QDomNodeList list = node.toElement().elementsByTagName(name);
    found.reserve(static_cast<size_t>(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        found.push_back(list.item(i).toElement());
    }
    return found;
}

bool isNil(const QDomElement& element) {
    // Accepts both XML Schema spellings of true.
    const QString nil = element.attribute("xsi:nil");
    return nil == "true" || nil == "1";
}

QString layoutOf(const QDomElement& element) {
    return element.attribute("time-layout").trimmed();
}

// The time-layout element whose key is `key`, searched below `data`.
QDomElement timeLayout(const QDomNode& data, const QString& key) {
    // The layout-key element's parent is the time-layout itself. A key that is not found yields a
    // null element.
    return XMLHelper::findNodeWhereTextEquals(data, "layout-key", key, false)
        .parentNode()
        .toElement();
}

// When the series of `element` starts; invalid when its layout or first time is unreadable.
QDateTime seriesStart(const QDomNode& data, const QDomElement& element) {
    const QDomElement layout = timeLayout(data, layoutOf(element));
    const QString start = layout.firstChildElement("start-valid-time").text().trimmed();
    // An empty or malformed time gives an invalid QDateTime, which leaves buildTemps' order as the
    // feed has it.
    return QDateTime::fromString(start, Qt::ISODate);
}

std::string degrees(float value) {
    std::ostringstream out;
    // The classic locale keeps the decimal point a '.' under any user locale. With the default
    // precision of six significant digits, -77.0365f prints as "-77.0365".
    out.imbue(std::locale::classic());
    out << static_cast<double>(value);
    return out.str();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes past the inserted text, so a replacement that contains `from` cannot be
    // matched again.
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string mismatch(const std::string& what, size_t count, size_t periods) {
    return "Validation failed number of " + what + " (" + std::to_string(count) +
           ") do not match time periods (" + std::to_string(periods) + ")";
}

}  // namespace

ForecastProviderImpl::ForecastProviderImpl(const std::pair<float, float>& position)
    : AbstractXMLWeatherInfoProvider(std::string(), 10), position(position) {
    registerForPublish();
}

ForecastProviderImpl::~ForecastProviderImpl() = default;

std::string ForecastProviderImpl::forecastSiteUrl() {
    return serviceRoot("OMBRIX_FORECAST_HOST", "https://forecast.weather.gov");
}

void ForecastProviderImpl::registerForPublish() {
    try {
        // An earlier registration of the id shows as std::invalid_argument, which is caught below.
        NotificationService::Instance().registerPropertyIds({PROP_FORECAST_HI_LO});
    } catch (const std::invalid_argument&) {
        // Registered by an earlier provider: the id is global and outlives any one of them.
    }
}

std::string ForecastProviderImpl::buildUrl() const {
    // For position (38.9, -77.0365) the query becomes lat=38.9&lon=-77.0365, each value passed
    // through urlValue.
    std::string address = forecastSiteUrl() + "/MapClick.php?lat=$LAT$&lon=$LON$&FcstType=dwml";
    replaceAll(address, "$LAT$", urlValue(degrees(position.first)));
    replaceAll(address, "$LON$", urlValue(degrees(position.second)));
    return address;
}

bool ForecastProviderImpl::doUpdate(IWeatherModel* const model) {
    ForecastModel* const forecastModel = dynamic_cast<ForecastModel*>(model);
    if (forecastModel == nullptr) {
        Logger::Instance().log("ERROR", "The forecast provider can only fill a forecast model.");
        return false;
    }

    std::unique_ptr<QDomDocument> document;
    try {
        document = getXMLDocument();
    } catch (const VpUpdateException& e) {
        // Every fetch error other than VP_WEB_PAGE is reported through handleException and fails
        // the update.
        if (e.getErrorCode() != VP_WEB_PAGE) {
            handleException(e);
            return false;
        }
        // MapClick sends a point without gridded data on to the web page of its zone. That is
        // the service's answer, not a fault: no forecast until the next hour's update.
        Logger::Instance().log("WARN",
                               std::string("No point forecast for this place: ") + e.what());
        StatusService::Instance().update(StatusMessage_t(NO_POINT_FORECAST, 0));
        // An empty list clears the periods of the previous update, so no stale forecast stays
        // shown.
        forecastModel->assignForecastItems({});
        return true;
    }

    std::vector<std::unique_ptr<ForecastItem_t>> items;
    std::vector<std::string> iconLinks;
    if (!readForecast(*document, items, iconLinks)) {
        return false;
    }
    // Frees the DOM before the icon fetches, which may take up to ICON_FETCH_SECONDS.
    document.reset();
    fetchIcons(items, iconLinks);

    // Taken before the loop below releases the items, which leaves every entry in items null.
    const bool hasFirst = !items.empty();
    const std::pair<int, std::string> first =
        hasFirst ? std::make_pair(items.front()->temperature, items.front()->hiLoLabel)
                 : std::make_pair(0, std::string());
    std::vector<ForecastItem_t*> handedOver;
    handedOver.reserve(items.size());
    // The model takes ownership of each raw pointer.
    for (std::unique_ptr<ForecastItem_t>& item : items) {
        handedOver.push_back(item.release());
    }
    forecastModel->assignForecastItems(handedOver);

    // Sent with an empty old value so that every update reaches the listeners. A forecast
    // without periods has no next temperature to tell of.
    if (hasFirst) {
        const std::pair<int, std::string> none(0, std::string());
        NotificationService::Instance().notify(PROP_FORECAST_HI_LO, &none, &first);
    }
    return true;
}

bool ForecastProviderImpl::readForecast(const QDomDocument& document,
                                        std::vector<std::unique_ptr<ForecastItem_t>>& items,
                                        std::vector<std::string>& iconLinks) {
    Logger& logger = Logger::Instance();
    const QDomElement data = forecastData(document.documentElement());
    const QDomElement parameters = data.firstChildElement("parameters");

    // Hazards and the like come with time-layouts of their own, often before the 12-hour one:
    // every 12-hourly element is read on the layout the weather element names.
    const QDomElement weather = XMLHelper::findNodeWhereAttributeEquals(
                                    parameters, "weather", "time-layout", kTwelveHourLayout, true)
                                    .toElement();
    // The weather element is searched for on the 12-hour key, and its own time-layout then governs
    // the worded text, the period times and the icons.
    if (weather.isNull()) {
        logger.log("ERROR", "Could not find weather node for short desc");
        return false;
    }
    const QString layout = layoutOf(weather);

    // The worded text is looked up on the weather element's layout first, then on the 12-hour key.
    QDomElement worded = XMLHelper::findNodeWhereAttributeEquals(parameters, "wordedForecast",
                                                                 "time-layout", layout, false)
                             .toElement();
    if (worded.isNull()) {
        worded = XMLHelper::findNodeWhereAttributeEquals(parameters, "wordedForecast",
                                                         "time-layout", kTwelveHourLayout, true)
                     .toElement();
    }
    if (worded.isNull()) {
        logger.log("ERROR", "Could not find wordedForecast node for long desc");
        return false;
    }

    // The period times are looked up on the same layout, with the same 12-hour fallback.
    QDomElement periodLayout = timeLayout(data, layout);
    if (periodLayout.isNull()) {
        periodLayout =
            XMLHelper::findNodeWhereTextEquals(data, "layout-key", kTwelveHourLayout, true)
                .parentNode()
                .toElement();
    }
    if (periodLayout.isNull()) {
        logger.log("ERROR", "Could not find 12 hr. time layout node.");
        return false;
    }

    const std::vector<QDomElement> conditions = elementsBelow(weather, "weather-conditions");
    const std::vector<QDomElement> texts = elementsBelow(worded, "text");
    const std::vector<QDomElement> times = elementsBelow(periodLayout, "start-valid-time");
    std::vector<bool> missing;
    const TempList temps = buildTemps(parameters, missing);

    // The count of start times defines the periods. The temperatures interleave two series, so 7
    // maxima and 7 minima match 14 periods, and 7 maxima with 6 minima match 13.
    const size_t periods = times.size();
    if (temps.size() != periods) {
        logger.log("ERROR", mismatch("temps", temps.size(), periods));
        return false;
    }
    if (conditions.size() != periods) {
        logger.log("ERROR", mismatch("weather-conditions", conditions.size(), periods));
        return false;
    }
    if (texts.size() != periods) {
        logger.log("ERROR", mismatch("long descriptions", texts.size(), periods));
        return false;
    }

    // The icons of the same layout; else, as older feeds have it, the first icon list.
    QDomElement icons;
    // The first conditions-icon whose layout equals the weather layout.
    for (QDomElement candidate = parameters.firstChildElement("conditions-icon");
         !candidate.isNull(); candidate = candidate.nextSiblingElement("conditions-icon")) {
        if (layoutOf(candidate) == layout) {
            icons = candidate;
            break;
        }
    }
    if (icons.isNull()) {
        icons = parameters.firstChildElement("conditions-icon");
    }
    // When there are fewer links than periods, or no icon list at all, the missing links read as
    // empty.
    const std::vector<QDomElement> links = elementsBelow(icons, "icon-link");

    // Each period costs memory and possibly an icon fetch on the runner thread.
    size_t kept = periods;
    // Reading stops at MAX_PERIODS, whatever the feed holds.
    if (periods > MAX_PERIODS) {
        logger.log("WARN", "The forecast has " + std::to_string(periods) +
                               " periods; only the first " + std::to_string(MAX_PERIODS) +
                               " are kept.");
        kept = MAX_PERIODS;
    }
    std::vector<std::unique_ptr<ForecastItem_t>> read;
    std::vector<std::string> readLinks;
    for (size_t i = 0; i < kept; ++i) {
        auto item = std::make_unique<ForecastItem_t>();
        item->periodName = times[i].attribute("period-name").trimmed().toStdString();
        // A period whose temperature is nil is skipped before any link is pushed, so read and
        // readLinks stay index-aligned.
        if (missing[i]) {
            logger.log("WARN", "No temperature for forecast period \"" + item->periodName +
                                   "\"; the period is left out.");
            continue;
        }
        item->shortDesc = conditions[i].attribute("weather-summary").trimmed().toStdString();
        item->longDesc = texts[i].text().trimmed().toStdString();
        item->condition = ForecastModel::conditionFromLongDesc(item.get());
        item->temperature = temps[i].first;
        item->hiLoLabel = temps[i].second;
        read.push_back(std::move(item));
        // A link is empty when the list is shorter than the periods or its entry is nil.
        readLinks.push_back(i < links.size() && !isNil(links[i])
                                ? links[i].text().trimmed().toStdString()
                                : std::string());
    }
    // The outputs change only on success; every early return leaves them as they were.
    items.swap(read);
    iconLinks.swap(readLinks);
    return true;
}

ForecastProviderImpl::TempList ForecastProviderImpl::buildTemps(const QDomNode& parameters,
                                                                std::vector<bool>& missing) {
    const std::vector<QDomElement> temperatures = elementsBelow(parameters, "temperature");
    QDomElement first;
    QDomElement second;
    for (const QDomElement& temperature : temperatures) {
        const QString type = temperature.attribute("type");
        // first is the first maximum or minimum; second is the first later one of the other type.
        if ((type == "maximum" || type == "minimum") && first.isNull()) {
            first = temperature;
        } else if ((type == "maximum" || type == "minimum") && second.isNull() &&
                   type != first.attribute("type")) {
            second = temperature;
        }
    }
    // Without such a pair, the first two temperature elements are taken whatever their type. The
    // label is "Hi" only for a "maximum" type.
    if (first.isNull() || second.isNull()) {
        first = temperatures.size() > 0 ? temperatures[0] : QDomElement();
        second = temperatures.size() > 1 ? temperatures[1] : QDomElement();
    } else {
        // The feed lists the maxima first even when the forecast starts at night: the series
        // that starts first leads.
        const QDomNode data = parameters.parentNode();
        const QDateTime firstStart = seriesStart(data, first);
        const QDateTime secondStart = seriesStart(data, second);
        // A forecast issued in the evening has its minima series start first. The swap then yields
        // Lo, Hi, Lo, and so on.
        if (firstStart.isValid() && secondStart.isValid() && secondStart < firstStart) {
            std::swap(first, second);
        }
    }

    const std::string firstLabel = first.attribute("type") == "maximum" ? "Hi" : "Lo";
    const std::string secondLabel = firstLabel == "Hi" ? "Lo" : "Hi";
    const std::vector<QDomElement> firstValues = elementsBelow(first, "value");
    const std::vector<QDomElement> secondValues = elementsBelow(second, "value");

    TempList temps;
    missing.clear();
    // A nil value stays in the list as 0 so the counts still match, and is flagged missing. An
    // unparseable value such as "72.5" is logged and kept as 0 without the flag.
    const auto append = [&temps, &missing](const QDomElement& value, const std::string& label) {
        if (isNil(value)) {
            temps.emplace_back(0, label);
            missing.push_back(true);
            return;
        }
        const QString text = value.text().trimmed();
        bool ok = false;
        const int degreesF = text.toInt(&ok, 10);
        if (!ok) {
            Logger::Instance().log("ERROR",
                                   "Conversion of temp " + text.toStdString() + " failed.");
        }
        temps.emplace_back(ok ? degreesF : 0, label);
        missing.push_back(false);
    };
    // Interleaves first[0], second[0], first[1], and so on. Second-series values beyond the first
    // series' count are dropped.
    for (size_t i = 0; i < firstValues.size(); ++i) {
        append(firstValues[i], firstLabel);
        if (i < secondValues.size()) {
            append(secondValues[i], secondLabel);
        }
    }
    return temps;
}

void ForecastProviderImpl::fetchIcons(std::vector<std::unique_ptr<ForecastItem_t>>& items,
                                      const std::vector<std::string>& iconLinks) const {
    Logger& logger = Logger::Instance();
    // The icons are fetched on the runner thread, ahead of the alerts and the observations:
    // however many links and however slow their hosts, they share one deadline.
    const QDeadlineTimer deadline(ICON_FETCH_SECONDS * 1000LL, Qt::PreciseTimer);
    const QSize iconBound(LabelImageProvider::MAX_ICON_SIDE, LabelImageProvider::MAX_ICON_SIDE);
    // Feeds repeat the same few icons; relative links are taken on the forecast's own site.
    const QUrl base(QString::fromStdString(getUrl()));
    // Keyed by resolved address, so each distinct link is fetched at most once per update. A
    // refused link is also stored, as an empty image.
    std::map<std::string, QImage> fetched;
    std::set<QString> serversTimedOut;  // "host:port"
    size_t notFetched = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // Every item gets an image, empty when the item has no icon.
        items[i]->icon = std::make_unique<QImage>();
        const std::string link = i < iconLinks.size() ? iconLinks[i] : std::string();
        if (link.empty()) {
            continue;
        }
        const QUrl resolved = base.resolved(QUrl(QString::fromStdString(link)));
        const std::string address = resolved.toString().toStdString();
        // Without an explicit port, https counts as 443 and any other scheme as 80, so "a.gov" and
        // "a.gov:443" over https share one key.
        const QString server =
            resolved.host() + ':' +
            QString::number(resolved.port(resolved.scheme() == QLatin1String("https") ? 443 : 80));
        auto image = fetched.find(address);
        if (image == fetched.end()) {
            // The document comes over plain http: a link in it is followed to the web only.
            if (!RemoteResourceService::isWebAddress(resolved)) {
                logger.log("WARN", "The forecast icon \"" + address +
                                       "\" is not a web address; it is not fetched.");
                image = fetched.emplace(address, QImage()).first;
            } else if (deadline.hasExpired() || serversTimedOut.count(server) != 0) {
                ++notFetched;
                continue;
            } else {
                // One hanging server leaves time for the icons of the others.
                const QDeadlineTimer own(
                    std::min<qint64>(deadline.remainingTime(), ICON_SECONDS_EACH * 1000LL),
                    Qt::PreciseTimer);
                QNetworkReply::NetworkError outcome = QNetworkReply::NoError;
                std::unique_ptr<QImage> icon =
                    LabelImageProvider::getRemoteImageAutoPtr(address, own, iconBound, &outcome);
                // Only a timeout marks the server. Its later links are then skipped, while other
                // errors leave it open.
                if (outcome == QNetworkReply::TimeoutError) {
                    serversTimedOut.insert(server);
                }
                image = fetched.emplace(address, std::move(*icon)).first;
            }
        }
        *items[i]->icon = image->second;
    }
    // One summary line for the whole update instead of one per skipped icon.
    if (notFetched > 0) {
        logger.log("WARN", std::to_string(notFetched) +
                               " forecast icons were not fetched: their host timed out or the " +
                               std::to_string(ICON_FETCH_SECONDS) + " s for the icons had passed.");
    }
}

}  // namespace vpcore
