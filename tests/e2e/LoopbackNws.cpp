/*
 * Stands up a fake NWS on a loopback server for end-to-end tests, and records what the core
 * publishes. LoopbackNws points the host variables at its server, then `serve` loads each fixture
 * document for a Place through `document`, which fills in the placeholders. It also adds a route
 * for every URL the core will derive from the document: icons, alert entries and CAP files.
 * PropertyJournal keeps each listener on the core's notification service for its own life, and
 * turns every published value into text under one mutex.
 */
#include "LoopbackNws.h"

#include <QtGlobal>
#include <sstream>

#include "FixtureTimes.h"
#include "services/FastDelegate.h"
#include "services/FileService.h"
#include "services/NotificationService.h"
#include "services/TaskScheduler.h"
#include "weather/AlertProviderImpl.h"
#include "weather/ForecastModel.h"
#include "weather/LocationService.h"
#include "weather/NWSCodeService.h"

namespace e2e {

namespace {

const std::string kFixtureRoot = std::string(OMBRIX_FIXTURE_DIR) + "/nws/";

// Property ids grouped by the value type their listener takes; each group is registered with the
// listener of matching type, so an id in the wrong set would reach a listener of the wrong type.
const std::set<short> kFloatIds = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 14, 15};
const std::set<short> kIntIds = {8, 22, 23, 24, 25, 26, 28};
const std::set<short> kStringIds = {11, 12, 13, 16, 17, 18, 20, 21, 27};
const std::set<short> kLinkIds = {19};
const std::set<short> kHiLoIds = {29, 30};

// Each host the core fetches from; all are pointed at the loopback server for as long as a
// LoopbackNws lives.
const char* const kHostVariables[] = {"OMBRIX_NWS_HOST", "OMBRIX_FORECAST_HOST",
                                      "OMBRIX_ALERTS_HOST"};

std::string readFixture(const std::string& path) {
    const std::string content = testsupport::readFile(kFixtureRoot + path);
    // An empty file counts as missing, so a fixture must have content.
    if (content.empty()) {
        throw std::runtime_error("missing fixture " + kFixtureRoot + path);
    }
    return content;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The next search starts after the inserted text, so a replacement that contains `from` is not
    // scanned again and cannot loop.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::vector<std::string> allBetween(const std::string& text, const std::string& open,
                                    const std::string& close) {
    std::vector<std::string> found;
    // Takes each occurrence of `open` up to the next `close` after it; without a later `close`,
    // `find` gives npos and `substr` takes the rest of the text.
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t start = at + open.size();
        found.push_back(text.substr(start, text.find(close, start) - start));
    }
    return found;
}

// Goes through float and the stream's default six significant digits, so any digits beyond those
// are lost, as in the request the forecast provider builds.
std::string degrees(const std::string& text) {
    std::ostringstream out;
    out << static_cast<double>(std::stof(text));
    return out.str();
}

std::string show(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
std::string show(int value) {
    return std::to_string(value);
}
std::string show(const std::string& value) {
    return value;
}
// Only the count is kept, e.g. "3 links", so a journal compares link lists by size alone.
std::string show(const std::vector<std::pair<std::string, std::string>>& links) {
    return std::to_string(links.size()) + " links";
}
std::string show(const std::pair<int, std::string>& hiLo) {
    return std::to_string(hiLo.first) + " " + hiLo.second;
}

class ForecastCounter {
public:
    void onForecast() { ++calls; }
    // Atomic because the forecast model may call the handler on another thread than the test that
    // reads it.
    std::atomic<int> calls{0};
};

}  // namespace

const Place AUSTIN = {"78701",  "30.2711", "-97.7437",
                      "TXC453", "KATT",    "Austin City, Austin Camp Mabry",
                      "KAUS",   "AMA",     "Austin, TX"};
const Place DENVER = {"80202",  "39.7527", "-104.9995",
                      "COC031", "KBJC",    "Rocky Mountain Metropolitan Airport",
                      "KBKF",   "FTG",     "Denver, CO"};
const Place TAMPA = {"33602", "27.9517", "-82.4588", "FLC057", "KTPF", "Peter O Knight Airport",
                     "KTPA",  "AMX",     "Tampa, FL"};

vpcore::Location_t Place::location(const std::string& suffix) const {
    vpcore::Location_t location;
    location.zipCode = zip;
    location.alertCode = alertCode;
    location.stationId = station;
    location.stationName = stationName;
    location.radarId = radarId;
    location.radarName = radarId + " radar";
    // The suffix keeps names apart between tests, e.g. "Austin, TX" and "a" give "Austin, TX a".
    location.displayName = city + " " + suffix;
    return location;
}

std::string Place::forecastTarget() const {
    // For AUSTIN this gives "/MapClick.php?lat=30.2711&lon=-97.7437&FcstType=dwml".
    return "/MapClick.php?lat=" + degrees(latitude) + "&lon=" + degrees(longitude) +
           "&FcstType=dwml";
}

std::string Place::zipLookupTarget() const {
    return "/xml/sample_products/browser_interface/ndfdXMLclient.php?listZipCodeList=" + zip;
}

std::string Place::alertTarget() const {
    // Built with the alert provider's own coordinate formatting, so the route matches the request
    // the provider makes; %2C is the encoded comma.
    return "/alerts/active?point=" +
           vpcore::AlertProviderImpl::coordinateText(std::stof(latitude)) + "%2C" +
           vpcore::AlertProviderImpl::coordinateText(std::stof(longitude));
}

// `started` is the reference time for the relative times in every document served.
LoopbackNws::LoopbackNws() : started(std::time(nullptr)) {
    for (const char* variable : kHostVariables) {
        // Set before any service fetches, so no request can reach a real host.
        qputenv(variable, server.host().c_str());
    }
    vpcore::FileService::Instance().setApplicationDataPath(dataFolder.path() + "/");
    vpcore::NWSCodeService::Instance().setBasePath(std::string(OMBRIX_SOURCE_DIR) + "/resources");
}

LoopbackNws::~LoopbackNws() {
    // No task may fetch once the server is gone and the hosts are the real ones again.
    vpcore::TaskScheduler::instance().shutdown();
    for (const char* variable : kHostVariables) {
        qunsetenv(variable);
    }
}

std::string LoopbackNws::document(const std::string& path, const std::string& code) const {
    std::string content = readFixture(path);
    replaceAll(content, "$FIXTURE_BASE$", server.url(""));
    replaceAll(content, "$CODE$", code);
    // `readFixture` throws when the fixture is missing, so a misspelled path fails the test at
    // once.
    return testsupport::withRelativeTimes(content, started);
}

void LoopbackNws::serve(const Place& place) {
    using testsupport::HttpTestServer;
    const std::string base = server.url("");
    for (const std::string& station : {place.station, place.alternate}) {
        const std::string observation = document("xml/current_obs/" + station + ".xml");
        server.addRoute("/xml/current_obs/" + station + ".xml", HttpTestServer::ok(observation));
        const auto iconBase = allBetween(observation, "<icon_url_base>", "<");
        const auto iconName = allBetween(observation, "<icon_url_name>", "<");
        if (!iconBase.empty() && !iconName.empty()) {
            // The icon base already starts with the server URL after `document`; removing it
            // leaves the route path, and dropping its leading '/' gives the fixture file.
            const std::string path = iconBase[0].substr(base.size()) + iconName[0];
            server.addRoute(path, HttpTestServer::ok(readFixture(path.substr(1)), "image/png"));
        }
    }
    // The zip lookup is answered inline with the place's own coordinates rather than from a
    // fixture file.
    server.addRoute(
        place.zipLookupTarget(),
        HttpTestServer::ok("<?xml version='1.0'?><dwml version='1.0'><latLonList>" +
                           place.latitude + "," + place.longitude + "</latLonList></dwml>"));
    const std::string forecast = document("forecast/" + place.zip + ".xml");
    server.addRoute(place.forecastTarget(), HttpTestServer::ok(forecast));
    for (const std::string& link : allBetween(forecast, "<icon-link>", "</icon-link>")) {
        const std::string path = link.substr(base.size());
        server.addRoute(path, HttpTestServer::ok(readFixture(path.substr(1)), "image/png"));
    }
    const std::string feedFile = "api/alerts/" + place.alertCode + ".xml";
    // `readFile` is tested here rather than `readFixture`, which would throw, so a code without
    // its own feed falls back to the empty one.
    std::string feed = testsupport::readFile(kFixtureRoot + feedFile).empty()
                           ? document("api/alerts/none.xml")
                           : document(feedFile);
    replaceAll(feed, "$AREA$", place.city);
    // Each target gets its own copy of the feed, whose $FEED_URL$ names the URL the request was
    // made to.
    for (const std::string& target : {place.alertTarget(), place.alertZoneTarget()}) {
        std::string answer = feed;
        replaceAll(answer, "$FEED_URL$", base + target);
        server.addRoute(target, HttpTestServer::ok(answer, "application/atom+xml"));
    }
    const std::string alertBase = base + "/alerts/";
    for (const std::string& entry : allBetween(feed, "<entry>", "</entry>")) {
        // `at(0)` throws if an entry has no id.
        const std::string id = allBetween(entry, "<id>", "</id>").at(0);
        // A prefix test: only ids under this server's /alerts/ are routed, each to the CAP fixture
        // named by the rest of the id.
        if (id.rfind(alertBase, 0) == 0) {
            server.addRoute(
                id.substr(base.size()),
                HttpTestServer::ok(document("api/cap/" + id.substr(alertBase.size()) + ".xml"),
                                   "application/cap+xml"));
        }
    }
}

// Only requests at index `mark` or later whose target matches exactly are counted; `mark()` gives
// the index to start from.
int LoopbackNws::requestsSince(std::size_t mark, const std::string& target) const {
    const auto all = server.requests();
    int count = 0;
    for (std::size_t i = mark; i < all.size(); ++i) {
        if (all[i].target == target) {
            ++count;
        }
    }
    return count;
}

PropertyJournal::PropertyJournal()
    : floats(*this), ints(*this), strings(*this), links(*this), hiLo(*this) {
    vpcore::NotificationService& notifications = vpcore::NotificationService::Instance();
    notifications.addPropertyChangeListener<float>(&floats, kFloatIds);
    notifications.addPropertyChangeListener<int>(&ints, kIntIds);
    notifications.addPropertyChangeListener<std::string>(&strings, kStringIds);
    notifications.addPropertyChangeListener<std::vector<std::pair<std::string, std::string>>>(
        &links, kLinkIds);
    notifications.addPropertyChangeListener<std::pair<int, std::string>>(&hiLo, kHiLoIds);
}

PropertyJournal::~PropertyJournal() {
    vpcore::NotificationService& notifications = vpcore::NotificationService::Instance();
    // Removes the same id sets that were added, so no notification reaches a journal that is
    // already destroyed.
    notifications.removePropertyChangeListener<float>(&floats, kFloatIds);
    notifications.removePropertyChangeListener<int>(&ints, kIntIds);
    notifications.removePropertyChangeListener<std::string>(&strings, kStringIds);
    notifications.removePropertyChangeListener<std::vector<std::pair<std::string, std::string>>>(
        &links, kLinkIds);
    notifications.removePropertyChangeListener<std::pair<int, std::string>>(&hiLo, kHiLoIds);
}

template <class T>
void PropertyJournal::Listener<T>::handlePropertyChange(short id, const T* const,
                                                        const T* const newValue) {
    // The old value is ignored; only the new one is kept, as text.
    journal.record(id, show(*newValue));
}

void PropertyJournal::record(short id, const std::string& value) {
    // Notifications come from whatever thread publishes, so every access to the maps takes this
    // lock.
    std::lock_guard<std::mutex> lock(mutex);
    lastValues[id] = value;
    ++counts[id];
}

std::set<short> PropertyJournal::ids() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::set<short> heard;
    // `counts` has a key for every id recorded since the last clear, so its keys are the ids
    // heard.
    for (const auto& entry : counts) {
        heard.insert(entry.first);
    }
    return heard;
}

std::string PropertyJournal::last(short id) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = lastValues.find(id);
    return found != lastValues.end() ? found->second : "";
}

int PropertyJournal::count(short id) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = counts.find(id);
    return found != counts.end() ? found->second : 0;
}

void PropertyJournal::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    lastValues.clear();
    counts.clear();
}

int forecastHandlerCalls() {
    static ForecastCounter counter;
    static std::once_flag registered;
    // Registration happens on the first call and only once, so handler calls made before a test
    // first calls this are not counted.
    std::call_once(registered, [] {
        vpcore::LocationService::Instance().getForecastModel()->registerHandler(
            fastdelegate::FastDelegate0<void>(&counter, &ForecastCounter::onForecast));
    });
    return counter.calls;
}

}  // namespace e2e
