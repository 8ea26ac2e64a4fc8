/*
 * Looks up the latitude and longitude of one zip code. getCoords builds the address from the zip
 * code held as the base's location, fetches the XML reply, takes the text of the root's first
 * latLonList child and parses it into a range-checked pair. When the fetch throws
 * VpUpdateException, the element is missing or its text is unusable, getCoords returns null and
 * logs one ERROR line that names the zip code. The two parsers are static and need no instance or
 * network.
 */
#include "weather/CoordsLookup.h"

#include <QDomElement>
#include <QStringList>
#include <cmath>

#include "services/Logger.h"
#include "services/ServiceHost.h"
#include "services/StringUtils.h"

namespace vpcore {

namespace {

// The NWS moved the lookup from www.weather.gov/forecasts/xml/... to this host and path; the
// old address only redirects here.
const char* const kDefaultRoot = "https://graphical.weather.gov";
const int kTimeoutSeconds = 10;

// Trims before reading, so " 38.9" is accepted. isfinite rejects the "inf" and "nan" that toFloat
// may accept. With limit 90, "95.5" fails the range test. value is written even when false is
// returned.
bool readCoordinate(const QString& text, float limit, float& value) {
    bool ok = false;
    value = text.trimmed().toFloat(&ok);
    return ok && std::isfinite(value) && std::fabs(value) <= limit;
}

}  // namespace

// The zip code becomes the base's location, which buildUrl and both log messages read. Each fetch
// may take up to 10 seconds.
CoordsLookup::CoordsLookup(const std::string& zipCode)
    : AbstractXMLWeatherInfoProvider(zipCode, kTimeoutSeconds) {}

CoordsLookup::~CoordsLookup() = default;

std::string CoordsLookup::buildUrl() const {
    return serviceRoot("OMBRIX_NWS_HOST", kDefaultRoot) +
           "/xml/sample_products/browser_interface/ndfdXMLclient.php?listZipCodeList=" +
           urlValue(location);
}

bool CoordsLookup::doUpdate(IWeatherModel* const) {
    return true;
}

std::unique_ptr<std::pair<float, float>> CoordsLookup::getCoords() {
    // The address is rebuilt on every call from the current location before the document is
    // fetched.
    setUrl(buildUrl());
    std::unique_ptr<QDomDocument> document;
    try {
        document = getXMLDocument();
    } catch (const VpUpdateException& e) {
        logLookupError(e);
        return nullptr;
    }

    const QDomElement list = document->documentElement().firstChildElement("latLonList");
    if (list.isNull()) {
        logLookupError("the reply has no latLonList");
        return nullptr;
    }
    std::string error;
    std::unique_ptr<std::pair<float, float>> position = parseLatLonList(list.text(), error);
    if (!position) {
        logLookupError(error);
    }
    return position;
}

std::unique_ptr<std::pair<float, float>> CoordsLookup::parseLatLonList(const QString& text,
                                                                       std::string& error) {
    // An unknown zip code comes back as an empty list or a lone comma; reading those as 0, 0
    // would place the location in the ocean.
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    std::unique_ptr<std::pair<float, float>> position;
    // Only exactly two comma-separated parts are read. "38.9,-77.0" gives two parts. "" gives one
    // part. "," gives two empty parts, which fail to read as numbers. "1,2,3,4" gives four parts
    // and is refused.
    if (parts.size() == 2) {
        position = parsePosition(parts[0], parts[1]);
    }
    if (!position) {
        error = "latLonList \"" + StringUtils::quotedPrefix(text.toStdString()) +
                "\" is not a latitude,longitude pair";
    }
    return position;
}

std::unique_ptr<std::pair<float, float>> CoordsLookup::parsePosition(const QString& latitude,
                                                                     const QString& longitude) {
    float lat = 0.0f;
    float lon = 0.0f;
    // The longitude is read only when the latitude passed.
    if (!readCoordinate(latitude, 90.0f, lat) || !readCoordinate(longitude, 180.0f, lon)) {
        return nullptr;
    }
    return std::make_unique<std::pair<float, float>>(lat, lon);
}

void CoordsLookup::logLookupError(const VpUpdateException& e) const {
    logLookupError(std::string(e.what()));
}

void CoordsLookup::logLookupError(const std::string& reason) const {
    Logger::Instance().log("ERROR",
                           "Unable to retrieve coords for zipcode " + location + ": " + reason);
}

}  // namespace vpcore
