// feed_check: runs the program's own readers on a saved feed body, for the live check of the
// NWS feeds (tools/live/check_nws.sh). Test tooling, built with the tests.
//
//   feed_check position|observation|forecast|alerts|cap FILE
//       prints "root: NAME" and then "accepted: ..." or "refused: ..." for the body in FILE,
//       read as the program reads that feed (the size and node caps, the parse, the reader);
//       for an accepted alert feed also "cap: ADDRESS" of its first alert.
//   feed_check station RESOURCES LATITUDE LONGITUDE
//       prints "station: ID" of the station nearest the position in the station table of the
//       RESOURCES folder.
// Every result line starts with "feed_check: ", so that the log lines of the readers can be
// told apart. The exit status is 0 when the body is accepted, 1 when it is refused, 2 on a
// usage error.
#include <QByteArray>
#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QString>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/Converter.h"
#include "services/PropIds.h"
#include "weather/AbstractXMLWeatherInfoProvider.h"
#include "weather/AlertDescription_t.h"
#include "weather/AlertModel.h"
#include "weather/AlertModelDetailsRetriever.h"
#include "weather/AlertProviderImpl.h"
#include "weather/Alert_t.h"
#include "weather/CoordsLookup.h"
#include "weather/CurrentNWSWeatherInfoProviderImpl.h"
#include "weather/ForecastItem_t.h"
#include "weather/ForecastProviderImpl.h"
#include "weather/NWSCodeService.h"
#include "weather/VpUpdateException.h"

using namespace vpcore;

namespace {

void say(const std::string& line) {
    std::cout << "feed_check: " << line << std::endl;
}

int usage() {
    std::cerr << "usage: feed_check position|observation|forecast|alerts|cap FILE\n"
                 "       feed_check station RESOURCES LATITUDE LONGITUDE\n"
                 "       feed_check installed RESOURCES ZIP\n";
    return 2;
}

int refused(const std::string& reason) {
    say("refused: " + reason);
    return 1;
}

int accepted(const std::string& what) {
    say("accepted: " + what);
    return 0;
}

// The kind's reader on a parsed document.
int read(const std::string& kind, const QDomDocument& document) {
    if (kind == "position") {
        const QDomNodeList lists = document.elementsByTagName("latLonList");
        if (lists.isEmpty()) {
            return refused("the reply has no latLonList");
        }
        std::string error;
        const auto position =
            CoordsLookup::parseLatLonList(lists.item(0).toElement().text(), error);
        if (!position) {
            return refused(error);
        }
        const std::string text = Converter::formatDecimalString(position->first, 4) + "," +
                                 Converter::formatDecimalString(position->second, 4);
        say("position: " + text);
        return accepted("position " + text);
    }
    if (kind == "observation") {
        CurrentNWSWeatherInfoProviderImpl::PropertyMap values;
        std::string refusal;
        if (!CurrentNWSWeatherInfoProviderImpl::readObservation(document, values, refusal)) {
            return refused(refusal);
        }
        int absent = 0;
        for (const auto& entry : values) {
            absent += entry.second.empty() ? 1 : 0;
        }
        return accepted("observation of " + values[PROP_LOCATION] + ", " + std::to_string(absent) +
                        " of its values without a reading");
    }
    if (kind == "forecast") {
        std::vector<std::unique_ptr<ForecastItem_t>> items;
        std::vector<std::string> iconLinks;
        if (!ForecastProviderImpl::readForecast(document, items, iconLinks)) {
            return refused("not a point forecast of 12-hour periods (the reader's ERROR says why)");
        }
        return accepted(std::to_string(items.size()) + " periods");
    }
    if (kind == "alerts") {
        const AlertProviderImpl::FeedContent feed =
            AlertProviderImpl::readFeed(document, QDateTime::currentSecsSinceEpoch());
        if (!feed.alerts.empty()) {
            say("cap: " + feed.alerts.front()->id);
        }
        std::string left;
        for (const auto& status : feed.notActual) {
            left += ", " + std::to_string(status.second) + " " + status.first;
        }
        if (feed.expired > 0) {
            left += ", " + std::to_string(feed.expired) + " expired";
        }
        return accepted(std::to_string(feed.alerts.size()) + " alerts in force" + left);
    }
    if (kind == "cap") {
        const AlertDescription_t description =
            AlertModelDetailsRetriever::parseDescription(document);
        if (description.event.empty() && description.description.empty()) {
            return refused("no info with an event or a description");
        }
        return accepted("event \"" + description.event + "\"");
    }
    return usage();
}

int checkFile(const std::string& kind, const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return refused("cannot read " + path);
    }
    // As the fetch does: no more than the size cap is read.
    const QByteArray body = file.read(AbstractXMLWeatherInfoProvider::MAX_DOCUMENT_BYTES + 1);
    if (body.size() > AbstractXMLWeatherInfoProvider::MAX_DOCUMENT_BYTES) {
        return refused("more than " +
                       std::to_string(AbstractXMLWeatherInfoProvider::MAX_DOCUMENT_BYTES) +
                       " bytes");
    }
    try {
        AbstractXMLWeatherInfoProvider::checkShape(body);
        QDomDocument document;
        QString message;
        int line = 0;
        int column = 0;
        if (!document.setContent(body, &message, &line, &column)) {
            say("root: (none)");
            return refused("not well-formed XML: " + message.toStdString() +
                           " line: " + std::to_string(line) + " col: " + std::to_string(column));
        }
        say("root: " + document.documentElement().tagName().toStdString());
        return read(kind, document);
    } catch (const VpUpdateException& e) {
        return refused(e.what());
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

int nearestStation(const std::string& resources, const std::string& latitude,
                   const std::string& longitude) {
    const auto position = CoordsLookup::parsePosition(QString::fromStdString(latitude),
                                                      QString::fromStdString(longitude));
    if (!position) {
        return refused("not a position: " + latitude + "," + longitude);
    }
    try {
        NWSCodeService::Instance().setBasePath(resources);
        float distance = 0.0f;
        const NWSCodeService::Station_t& station =
            NWSCodeService::Instance().getClosestStation(*position, distance);
        say("station: " + station.id);
        return 0;
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

// The position the program goes on with when the lookup service gives none.
int installedPosition(const std::string& resources, const std::string& zip) {
    try {
        NWSCodeService::Instance().setBasePath(resources);
        const auto position = NWSCodeService::Instance().getZipCodePosition(zip);
        if (!position) {
            return refused("zip code " + zip + " is not in the installed data");
        }
        say("position: " + Converter::formatDecimalString(position->first, 4) + "," +
            Converter::formatDecimalString(position->second, 4));
        return 0;
    } catch (const std::exception& e) {
        return refused(e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 4 && arguments[0] == "station") {
        return nearestStation(arguments[1], arguments[2], arguments[3]);
    }
    if (arguments.size() == 3 && arguments[0] == "installed") {
        return installedPosition(arguments[1], arguments[2]);
    }
    if (arguments.size() != 2) {
        return usage();
    }
    const std::string& kind = arguments[0];
    for (const char* known : {"position", "observation", "forecast", "alerts", "cap"}) {
        if (kind == known) {
            return checkFile(kind, arguments[1]);
        }
    }
    return usage();
}
