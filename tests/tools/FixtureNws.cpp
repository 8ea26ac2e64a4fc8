// fixture_nws: a stand-in for the NWS web services, for running the program where there is no
// internet. Test tooling, not part of the program. It serves a folder of fixture documents
// (tests/fixtures/nws by default) on 127.0.0.1:
//
//   fixture_nws --port N [--root DIR]
//               [--hostile MODE [--hostile-path PREFIX] [--hostile-after COUNT]]...
//
// N = 0 picks a free port. When it is ready it prints one line, "listening on 127.0.0.1:N",
// then one line per request ("GET <target> <status>"); it runs until SIGINT or SIGTERM. Point
// the program at it with OMBRIX_NWS_HOST, OMBRIX_FORECAST_HOST, OMBRIX_ALERTS_HOST,
// OMBRIX_RADAR_HOST and OMBRIX_HOME_HOST, each set to 127.0.0.1:N.
//
// What it answers, from the root folder:
//   /xml/current_obs/<station>.xml   the file at that path (also every other plain path:
//                                    icons under images/, radar layers under ridge/,
//                                    /Ombrix.version)
//   /xml/sample_products/browser_interface/ndfdXMLclient.php?listZipCodeList=<zip>
//                                    the zip code's position from zipcodes.txt (the old path
//                                    under /forecasts/ answers 301 to it, as the NWS does)
//   /MapClick.php?lat=..&lon=..&FcstType=dwml
//                                    forecast/<zip>.xml of the listed zip code nearest the
//                                    point (within one degree); a point farther from all
//                                    has no gridded data: 302 to its zone's HTML page,
//                                    /MapClick.php?zoneid=XXZ000
//   /alerts/active?point=<lat>,<lon> or ?zone=<code>
//                                    today's alert feed (ATOM, when asked for with
//                                    "Accept: application/atom+xml"): api/alerts/<code>.xml
//                                    of the code asked for, or of the code of api/alerts/
//                                    points.txt nearest the point (within half a degree), or
//                                    api/alerts/none.xml (a feed of no entries)
//   /alerts/<id>                     its CAP 1.2 document, api/cap/<id>.xml, when asked for
//                                    with "Accept: application/cap+xml" (always with ".cap"
//                                    appended to the address)
//                                    Both refuse a request without a User-Agent (403) and
//                                    answer JSON to one that does not ask for XML (406 to a
//                                    type it does not serve); the feed refuses a query
//                                    parameter it does not know (400). Their times are
//                                    written "$TIME+2h$" (tests/support/FixtureTimes.h),
//                                    counted from the server's start, so an alert stays the
//                                    same alert while the server runs.
//   /cap/wwaatmget.php?x=<code>      the retired county feed: alerts/<code>.xml, or
//                                    alerts/none.xml (an empty feed)
//   /cap/wwacapget.php?x=<id>        its CAP documents: cap/<id>.xml
// In every XML document "$FIXTURE_BASE$" becomes "http://" + the Host the request was sent
// to, so that the links in feeds lead back here, and "$CODE$" the code asked for.
//
// With --hostile MODE the requests whose path starts with PREFIX get one of the misbehaviours
// of tests/support/HostileAnswer (the usage lists them) instead; the default PREFIX is the
// alert feed for huge-alerts, alerts-one-id and too-many-alerts, the icons (/images/) for the image
// modes, the forecast
// (/MapClick.php) for the forecast modes and the observations (/xml/current_obs/) for every
// other mode, "/" takes every request. The first COUNT of those requests (default 0) are
// answered as usual, so that a host can turn hostile once the program runs. Several --hostile
// options may be given, each with its own path; the first whose path a request starts with
// decides. redirect-fifo creates its FIFO, /tmp/ombrix-hostile.fifo.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FixtureTimes.h"
#include "HostileAnswer.h"

namespace {

namespace fs = std::filesystem;

const double MAX_FORECAST_DISTANCE_DEGREES = 1.0;
const double MAX_ALERT_POINT_DISTANCE_DEGREES = 0.5;
// The zone whose HTML page a point far from every forecast is sent to.
const std::string NO_GRID_ZONE = "XXZ000";

std::mutex outputMutex;
std::atomic<bool> stopping{false};

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::cout << line << std::endl;
}

bool readFile(const fs::path& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    content = buffer.str();
    return true;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Letters, digits, '.', '-' and '_' only: a name that cannot leave its folder.
bool isPlainName(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

std::string contentType(const fs::path& path) {
    static const std::map<std::string, std::string> types = {{".xml", "text/xml"},
                                                             {".png", "image/png"},
                                                             {".gif", "image/gif"},
                                                             {".jpg", "image/jpeg"},
                                                             {".version", "text/plain"}};
    const auto type = types.find(path.extension().string());
    return type != types.end() ? type->second : "application/octet-stream";
}

const char* const kZipLookupPath = "/xml/sample_products/browser_interface/ndfdXMLclient.php";

struct Position {
    double latitude;
    double longitude;
    std::string text;  // "latitude,longitude" as written in zipcodes.txt
};

class FixtureNws {
public:
    explicit FixtureNws(fs::path rootFolder)
        : root(std::move(rootFolder)), started(std::time(nullptr)) {
        loadZipCodes();
        loadAlertPoints();
    }

    // Requests under pathPrefix after the first usualCount get the misbehaviour mode. Several
    // misbehaviours may be set, each on its own path: the first whose path a request starts
    // with decides.
    void addHostile(const std::string& mode, const std::string& pathPrefix, long usualCount) {
        auto rule = std::make_unique<HostileRule>();
        rule->mode = mode;
        rule->prefix = pathPrefix;
        rule->usualLeft = usualCount;
        rules.push_back(std::move(rule));
        hostileOptions.stopping = &stopping;
        // A picture of its own: were a file:// icon link followed, it would be shown.
        hostileOptions.iconFile = fs::absolute(root / "images/wtf/medium/skc.png").string();
    }

    void install(httplib::Server& server) {
        server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            for (const auto& rule : rules) {
                if (request.path.rfind(rule->prefix, 0) != 0) {
                    continue;
                }
                if (rule->usualLeft-- <= 0) {
                    say("GET " + request.target + " " + rule->mode);
                    testsupport::HostileAnswer::answer(rule->mode, request, response,
                                                       hostileOptions);
                    return;
                }
                break;
            }
            answer(request, response);
            say("GET " + request.target + " " + std::to_string(response.status));
        });
    }

    const testsupport::HostileAnswer::Options& hostile() const { return hostileOptions; }

private:
    void loadZipCodes() {
        std::ifstream in(root / "zipcodes.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string zip;
            Position position{};
            if (line.empty() || line[0] == '#' ||
                !(fields >> zip >> position.latitude >> position.longitude)) {
                continue;
            }
            std::istringstream texts(line);
            std::string latitude;
            std::string longitude;
            texts >> zip >> latitude >> longitude;
            position.text = latitude + "," + longitude;
            zipCodes[zip] = position;
        }
    }

    void answer(const httplib::Request& request, httplib::Response& response) {
        const std::string& path = request.path;
        if (path == kZipLookupPath) {
            answerZipLookup(request.get_param_value("listZipCodeList"), response);
        } else if (path == std::string("/forecasts") + kZipLookupPath) {
            redirectZipLookup(request, response);
        } else if (path == "/MapClick.php") {
            answerForecast(request, response);
        } else if (path.rfind("/alerts/", 0) == 0) {
            answerAlertService(request, response);
        } else if (path == "/cap/wwaatmget.php") {
            const std::string code = request.get_param_value("x");
            if (!isPlainName(code)) {
                notFound(response);
            } else if (!serveFile(root / "alerts" / (code + ".xml"), request, code, response)) {
                serveFile(root / "alerts" / "none.xml", request, code, response);
            }
        } else if (path == "/cap/wwacapget.php") {
            const std::string id = request.get_param_value("x");
            if (!isPlainName(id) ||
                !serveFile(root / "cap" / (id + ".xml"), request, id, response)) {
                notFound(response);
            }
        } else {
            const fs::path relative = fs::path(path).relative_path();
            bool plain = !relative.empty();
            for (const auto& part : relative) {
                plain = plain && isPlainName(part.string());
            }
            if (!plain || !serveFile(root / relative, request, "", response)) {
                notFound(response);
            }
        }
    }

    void answerZipLookup(const std::string& zip, httplib::Response& response) {
        // The shape of the real reply: one line, single quotes, no encoding. An unknown zip
        // code gets an empty list.
        const auto found = zipCodes.find(zip);
        const std::string list = found != zipCodes.end() ? found->second.text : "";
        response.status = 200;
        response.set_content(
            "<?xml version='1.0'?><dwml version='1.0' "
            "xmlns:xsd='http://www.w3.org/2001/XMLSchema' "
            "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
            "xsi:noNamespaceSchemaLocation='http://graphical.weather.gov/xml/DWMLgen/schema/"
            "DWML.xsd'><latLonList>" +
                list + "</latLonList></dwml>",
            "text/xml");
    }

    // The NWS moved the lookup from /forecasts/xml/... to /xml/... and answers the old path
    // with a permanent redirect, the query kept.
    static void redirectZipLookup(const httplib::Request& request, httplib::Response& response) {
        const std::string host =
            request.has_header("Host") ? request.get_header_value("Host") : "127.0.0.1";
        const std::size_t query = request.target.find('?');
        response.status = 301;
        response.set_header("Location",
                            "http://" + host + kZipLookupPath +
                                (query == std::string::npos ? "" : request.target.substr(query)));
        response.set_content("Moved Permanently", "text/plain");
    }

    void answerForecast(const httplib::Request& request, httplib::Response& response) {
        // A point without gridded data is sent on to the HTML page of its zone, as the NWS does.
        if (request.has_param("zoneid")) {
            response.status = 200;
            response.set_content(
                "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Zone Area Forecast for " +
                    htmlText(request.get_param_value("zoneid")) +
                    "</title></head><body><p>Zone forecast.</p></body></html>\n",
                "text/html; charset=UTF-8");
            return;
        }
        char* latitudeEnd = nullptr;
        char* longitudeEnd = nullptr;
        const std::string latitudeText = request.get_param_value("lat");
        const std::string longitudeText = request.get_param_value("lon");
        const double latitude = std::strtod(latitudeText.c_str(), &latitudeEnd);
        const double longitude = std::strtod(longitudeText.c_str(), &longitudeEnd);
        if (latitudeText.empty() || longitudeText.empty() || *latitudeEnd != '\0' ||
            *longitudeEnd != '\0') {
            notFound(response);
            return;
        }
        std::string nearest;
        double best = std::numeric_limits<double>::max();
        for (const auto& entry : zipCodes) {
            const double distance =
                std::hypot(entry.second.latitude - latitude, entry.second.longitude - longitude);
            if (distance < best) {
                best = distance;
                nearest = entry.first;
            }
        }
        if (nearest.empty() || best > MAX_FORECAST_DISTANCE_DEGREES) {
            response.set_redirect("/MapClick.php?zoneid=" + NO_GRID_ZONE, 302);
        } else if (!serveFile(root / "forecast" / (nearest + ".xml"), request, "", response)) {
            notFound(response);
        }
    }

    static std::string htmlText(const std::string& text) {
        std::string escaped;
        for (const char c : text) {
            escaped += std::isalnum(static_cast<unsigned char>(c)) != 0 ? std::string(1, c)
                                                                        : std::string("?");
        }
        return escaped;
    }

    bool serveFile(const fs::path& file, const httplib::Request& request, const std::string& code,
                   httplib::Response& response) {
        std::error_code error;
        if (!fs::is_regular_file(file, error)) {
            return false;
        }
        std::string content;
        if (!readFile(file, content)) {
            return false;
        }
        if (file.extension() == ".xml") {
            const std::string host =
                request.has_header("Host") ? request.get_header_value("Host") : "127.0.0.1";
            replaceAll(content, "$FIXTURE_BASE$", "http://" + host);
            replaceAll(content, "$CODE$", code);
        }
        response.status = 200;
        response.set_content(content, contentType(file));
        return true;
    }

    // --- Today's alert service ---

    void loadAlertPoints() {
        std::ifstream in(root / "api" / "alerts" / "points.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            AlertPoint point;
            if (!line.empty() && line[0] != '#' &&
                (fields >> point.code >> point.latitude >> point.longitude)) {
                alertPoints.push_back(point);
            }
        }
    }

    // The service answers its documents only to a client that names itself and asks for
    // xmlType. False when the request may be answered with it; true when the response is
    // filled with the refusal, or with JSON for a client that asked for that.
    bool refusedByAlertService(const httplib::Request& request, const std::string& xmlType,
                               httplib::Response& response) {
        if (request.get_header_value("User-Agent").empty()) {
            alertServiceProblem(response, 403, "Forbidden",
                                "A User-Agent header is required to identify your application.");
            return true;
        }
        const std::string accept = request.get_header_value("Accept");
        if (accept.find(xmlType) != std::string::npos) {
            return false;
        }
        if (accept.empty() || accept.find("json") != std::string::npos ||
            accept.find("*/*") != std::string::npos) {
            response.status = 200;
            response.set_content("{\"type\": \"FeatureCollection\", \"features\": []}",
                                 "application/geo+json");
        } else {
            alertServiceProblem(response, 406, "Not Acceptable",
                                "The requested format is not supported: " + accept);
        }
        return true;
    }

    static void alertServiceProblem(httplib::Response& response, int status,
                                    const std::string& title, const std::string& detail) {
        response.status = status;
        response.set_content("{\"title\": \"" + title + "\", \"status\": " +
                                 std::to_string(status) + ", \"detail\": \"" + detail + "\"}",
                             "application/problem+json");
    }

    void answerAlertService(const httplib::Request& request, httplib::Response& response) {
        const std::string id = request.path.substr(std::string("/alerts/").size());
        if (id == "active") {
            answerActiveAlerts(request, response);
            return;
        }
        const std::string suffix = ".cap";
        const bool capAddress = id.size() > suffix.size() &&
                                id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0;
        const std::string name = capAddress ? id.substr(0, id.size() - suffix.size()) : id;
        if (!isAlertId(name)) {
            alertServiceProblem(response, 404, "Not Found", "No such alert.");
            return;
        }
        std::string content;
        if (!readFile(root / "api" / "cap" / (name + ".xml"), content)) {
            alertServiceProblem(response, 404, "Not Found", "No such alert: " + name);
            return;
        }
        if (capAddress) {
            if (request.get_header_value("User-Agent").empty()) {
                alertServiceProblem(response, 403, "Forbidden",
                                    "A User-Agent header is required to identify your "
                                    "application.");
                return;
            }
        } else if (refusedByAlertService(request, "application/cap+xml", response)) {
            return;
        }
        response.status = 200;
        response.set_content(alertServiceDocument(content, request, ""), "application/cap+xml");
    }

    void answerActiveAlerts(const httplib::Request& request, httplib::Response& response) {
        for (const auto& parameter : request.params) {
            if (parameter.first != "point" && parameter.first != "zone") {
                alertServiceProblem(response, 400, "Bad Request",
                                    "Unknown query parameter: " + parameter.first);
                return;
            }
        }
        const bool byPoint = request.has_param("point");
        const bool byZone = request.has_param("zone");
        if (byPoint == byZone) {
            alertServiceProblem(response, 400, "Bad Request", "Give either a point or a zone.");
            return;
        }
        if (refusedByAlertService(request, "application/atom+xml", response)) {
            return;
        }
        std::string code;
        std::string area;
        if (byZone) {
            code = request.get_param_value("zone");
            area = code;
            if (!isPlainName(code)) {
                alertServiceProblem(response, 400, "Bad Request", "Not a zone: " + code);
                return;
            }
        } else {
            const std::string point = request.get_param_value("point");
            double latitude = 0;
            double longitude = 0;
            if (!readPoint(point, latitude, longitude)) {
                alertServiceProblem(response, 400, "Bad Request", "Not a point: " + point);
                return;
            }
            code = nearestAlertCode(latitude, longitude);
            area = point;
        }
        std::string content;
        if (code.empty() || !readFile(root / "api" / "alerts" / (code + ".xml"), content)) {
            readFile(root / "api" / "alerts" / "none.xml", content);
        }
        response.status = 200;
        response.set_content(alertServiceDocument(content, request, area), "application/atom+xml");
    }

    // "<lat>,<lon>" with at most four decimals each, as the service takes it.
    static bool readPoint(const std::string& text, double& latitude, double& longitude) {
        const std::size_t comma = text.find(',');
        if (comma == std::string::npos) {
            return false;
        }
        const auto number = [](const std::string& part, double& value) {
            const std::size_t dot = part.find('.');
            if (part.empty() || (dot != std::string::npos && part.size() - dot - 1 > 4)) {
                return false;
            }
            char* end = nullptr;
            value = std::strtod(part.c_str(), &end);
            return *end == '\0' && std::isfinite(value);
        };
        return number(text.substr(0, comma), latitude) &&
               number(text.substr(comma + 1), longitude) && std::fabs(latitude) <= 90 &&
               std::fabs(longitude) <= 180;
    }

    std::string nearestAlertCode(double latitude, double longitude) const {
        std::string nearest;
        double best = MAX_ALERT_POINT_DISTANCE_DEGREES;
        for (const AlertPoint& point : alertPoints) {
            const double distance =
                std::hypot(point.latitude - latitude, point.longitude - longitude);
            if (distance <= best) {
                best = distance;
                nearest = point.code;
            }
        }
        return nearest;
    }

    static bool isAlertId(const std::string& id) {
        if (id.empty() || id.find("..") != std::string::npos) {
            return false;
        }
        return std::all_of(id.begin(), id.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                   c == '_' || c == ':';
        });
    }

    std::string alertServiceDocument(std::string content, const httplib::Request& request,
                                     const std::string& area) const {
        const std::string host =
            request.has_header("Host") ? request.get_header_value("Host") : "127.0.0.1";
        std::string feedUrl = "http://" + host + request.target;
        replaceAll(feedUrl, "&", "&amp;");
        replaceAll(feedUrl, "<", "&lt;");
        replaceAll(content, "$FIXTURE_BASE$", "http://" + host);
        replaceAll(content, "$FEED_URL$", feedUrl);
        std::string areaText = area;
        replaceAll(areaText, "&", "&amp;");
        replaceAll(areaText, "<", "&lt;");
        replaceAll(content, "$AREA$", areaText);
        return testsupport::withRelativeTimes(content, started);
    }

    static void notFound(httplib::Response& response) {
        response.status = 404;
        response.set_content("Not Found", "text/plain");
    }

    const fs::path root;
    const std::time_t started;  // the moment the alert service's times count from
    std::map<std::string, Position> zipCodes;
    struct AlertPoint {
        std::string code;
        double latitude = 0;
        double longitude = 0;
    };
    std::vector<AlertPoint> alertPoints;
    struct HostileRule {
        std::string mode;
        std::string prefix;
        std::atomic<long> usualLeft{0};
    };
    std::vector<std::unique_ptr<HostileRule>> rules;
    testsupport::HostileAnswer::Options hostileOptions;
};

int usage(const char* program) {
    std::cerr << "usage: " << program << " --port N [--root DIR]\n"
              << "    [--hostile MODE [--hostile-path PREFIX] [--hostile-after COUNT]]...\n"
              << "  N = 0 picks a free port; DIR defaults to " << OMBRIX_FIXTURE_NWS_DIR << "\n"
              << "  MODE is one of:\n";
    for (const auto& mode : testsupport::HostileAnswer::modes()) {
        std::cerr << "    " << mode.name << ": " << mode.description << "\n";
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = -1;
    fs::path root = OMBRIX_FIXTURE_NWS_DIR;
    struct Hostile {
        std::string mode;
        std::string prefix;
        long after = -1;
    };
    std::vector<Hostile> hostiles;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) {
                return usage(argv[0]);
            }
            port = static_cast<int>(value);
        } else if (option == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (option == "--hostile" && i + 1 < argc &&
                   testsupport::HostileAnswer::isMode(argv[i + 1])) {
            hostiles.push_back({argv[++i], "", -1});
        } else if (option == "--hostile-path" && i + 1 < argc && !hostiles.empty() &&
                   hostiles.back().prefix.empty()) {
            hostiles.back().prefix = argv[++i];
        } else if (option == "--hostile-after" && i + 1 < argc && !hostiles.empty() &&
                   hostiles.back().after < 0) {
            char* end = nullptr;
            hostiles.back().after = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || hostiles.back().after < 0) {
                return usage(argv[0]);
            }
        } else {
            return usage(argv[0]);
        }
    }
    if (port < 0) {
        return usage(argv[0]);
    }
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        std::cerr << "fixture_nws: no such folder: " << root.string() << "\n";
        return 1;
    }

    // SIGINT and SIGTERM are taken by a thread of their own, which stops the server; every
    // other thread inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    FixtureNws fixture(root);
    for (const Hostile& hostile : hostiles) {
        fixture.addHostile(hostile.mode,
                           hostile.prefix.empty()
                               ? testsupport::HostileAnswer::defaultPath(hostile.mode)
                               : hostile.prefix,
                           std::max(0L, hostile.after));
        if (hostile.mode == "redirect-fifo" && !fs::exists(fixture.hostile().fifo, error) &&
            mkfifo(fixture.hostile().fifo.c_str(), 0600) != 0) {
            std::cerr << "fixture_nws: cannot make the FIFO " << fixture.hostile().fifo << "\n";
            return 1;
        }
    }
    fixture.install(server);

    int boundPort = port;
    if (port == 0) {
        boundPort = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        boundPort = -1;
    }
    if (boundPort <= 0) {
        std::cerr << "fixture_nws: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }

    std::thread stopper([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stopping = true;
        server.stop();
    });
    say("listening on 127.0.0.1:" + std::to_string(boundPort));
    server.listen_after_bind();
    // Ended by a signal, or by a failure of the server: the waiting thread needs a signal.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}
