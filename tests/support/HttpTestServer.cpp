/*
 * Runs a loopback HTTP or HTTPS server on its own thread for tests and answers each GET with a
 * canned Response looked up by target, or else by path. The catch-all handler records each
 * request, then either hands a hostile mode to HostileAnswer or waits out the delay and sends the
 * status, headers and body, whole or in chunks. The routes, the received requests and the hostile
 * targets are shared with the handler threads, so each access holds mutex. stop() raises stopping
 * first, which ends delays and hostile streams, and then stops and joins the listener.
 */
#include "HttpTestServer.h"

#include <httplib.h>

#include "HostileAnswer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// Matches names case-insensitively, checking lengths before characters, and returns the first
// match; an absent header and an empty value both give an empty string.
std::string HttpTestServer::Request::header(const std::string& name) const {
    for (const auto& entry : headers) {
        if (entry.first.size() == name.size() &&
            std::equal(entry.first.begin(), entry.first.end(), name.begin(), [](char a, char b) {
                // The cast keeps std::tolower from getting a negative char, which it does not
                // accept.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return entry.second;
        }
    }
    return std::string();
}

HttpTestServer::Response HttpTestServer::ok(const std::string& body,
                                            const std::string& contentType) {
    Response response;
    response.body = body;
    response.contentType = contentType;
    return response;
}

HttpTestServer::Response HttpTestServer::fixture(const std::string& fixtureName,
                                                 const std::string& contentType) {
    // Reads the whole file in binary, so a missing fixture throws when the route is set up rather
    // than serving an empty body.
    const std::string path = std::string(OMBRIX_FIXTURE_DIR) + "/" + fixtureName;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("HttpTestServer: cannot read fixture " + path);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return ok(content.str(), contentType);
}

HttpTestServer::Response HttpTestServer::status(int code, const std::string& body) {
    Response response;
    response.status = code;
    response.body = body;
    response.contentType = "text/html";
    return response;
}

HttpTestServer::Response HttpTestServer::redirect(int code, const std::string& location) {
    // Adds a Location header to an HTML body, so a client can follow it.
    Response response = status(code, "<html><body>Moved</body></html>");
    response.headers.emplace_back("Location", location);
    return response;
}

HttpTestServer::Response HttpTestServer::anchorRedirect(int code, const std::string& target) {
    // Sets no Location header: the target appears only in the body's link, so a client that
    // follows Location alone does not move.
    return status(code, "<html><body>The document has moved <a href=\"" + target +
                            "\">here</a>.</body></html>");
}

HttpTestServer::Response HttpTestServer::chunked(Response response) {
    response.chunked = true;
    return response;
}

HttpTestServer::Response HttpTestServer::delayed(Response response, int delayMs) {
    response.delayMs = delayMs;
    return response;
}

HttpTestServer::Response HttpTestServer::hostile(const std::string& mode) {
    // Checks the mode up front, so a misspelt mode throws here and not as a 500 from HostileAnswer
    // during the request.
    if (!HostileAnswer::isMode(mode)) {
        throw std::invalid_argument("HttpTestServer: no hostile mode " + mode);
    }
    Response response;
    response.hostileMode = mode;
    return response;
}

void HttpTestServer::setHostileTargets(const std::string& localFile, const std::string& fifo) {
    // Locked because the handler copies these on server threads for every hostile request.
    std::lock_guard<std::mutex> lock(mutex);
    hostileFile = localFile;
    hostileFifo = fifo;
}

void HttpTestServer::setHostileIconFile(const std::string& iconFile) {
    std::lock_guard<std::mutex> lock(mutex);
    hostileIconFile = iconFile;
}

namespace {

std::unique_ptr<httplib::Server> makeServer(HttpTestServer::Scheme scheme) {
    if (scheme == HttpTestServer::Scheme::Http) {
        return std::make_unique<httplib::Server>();
    }
    // HTTPS loads the fixture certificate and key; an invalid pair throws instead of serving.
    const std::string key = std::string(OMBRIX_FIXTURE_DIR) + "/tls/loopback.key";
    auto secure = std::make_unique<httplib::SSLServer>(HttpTestServer::certificateFile().c_str(),
                                                       key.c_str());
    if (!secure->is_valid()) {
        throw std::runtime_error("HttpTestServer: cannot load the TLS certificate");
    }
    return secure;
}

}  // namespace

std::string HttpTestServer::certificateFile() {
    return std::string(OMBRIX_FIXTURE_DIR) + "/tls/loopback.crt";
}

HttpTestServer::HttpTestServer(Scheme scheme) : server(makeServer(scheme)), scheme(scheme) {
    // The ".*" pattern sends every GET path here; unmatched ones get the 404 below.
    server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        Request request;
        request.target = req.target;
        request.path = req.path;
        for (const auto& header : req.headers) {
            request.headers.emplace(header.first, header.second);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Recorded before routing, so unrouted requests also count in requestCount().
            received.push_back(request);
        }

        Response response;
        // answer() copies the Response under the lock, so a later addRoute() does not change a
        // reply already in progress.
        if (!answer(req.target, req.path, response)) {
            res.status = 404;
            res.set_content("no route", "text/plain");
            return;
        }
        // A hostile route ignores the status, headers, delay and body of its Response.
        if (!response.hostileMode.empty()) {
            HostileAnswer::Options options;
            {
                std::lock_guard<std::mutex> lock(mutex);
                options.localFile = hostileFile;
                options.fifo = hostileFifo;
                options.iconFile = hostileIconFile;
            }
            // Both pointers refer to members, which the handler can still reach because stop()
            // joins the thread before the object goes away.
            options.stopping = &stopping;
            options.bytesStreamed = &bytesStreamed;
            HostileAnswer::answer(response.hostileMode, req, res, options);
            return;
        }
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(response.delayMs);
        // Polls every 5 ms, so stop() cuts a long delay short.
        while (!stopping && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        res.status = response.status;
        for (const auto& header : response.headers) {
            res.set_header(header.first.c_str(), header.second);
        }
        if (!response.chunked) {
            res.set_content(response.body, response.contentType.c_str());
            return;
        }
        // Chunks of a few kilobytes: a reader sees chunk boundaries in every place.
        const auto body = std::make_shared<std::string>(response.body);
        res.set_chunked_content_provider(response.contentType, [body](size_t offset,
                                                                      httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            // httplib passes the number of bytes already sent as offset; a 10000-byte body goes
            // out as 4093, 4093 and 1814 bytes, and the fourth call, at offset 10000, ends the
            // stream.
            return sink.write(body->data() + offset, std::min<size_t>(body->size() - offset, 4093));
        });
    });

    // One request a connection: a connection kept open by a client's long-lived network
    // manager would otherwise hold stop() for the server's keep-alive time-out (5 s).
    server->set_keep_alive_max_count(1);
    // Port 0 is never asked for; the library picks a free port and gives a non-positive value on
    // failure.
    listenPort = server->bind_to_any_port("127.0.0.1");
    if (listenPort <= 0) {
        throw std::runtime_error("HttpTestServer: cannot bind to 127.0.0.1");
    }
    thread = std::thread([this] { server->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs, so wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for up to 5 seconds, every millisecond.
    while (!server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!server->is_running()) {
        // The thread is joined before throwing, because destroying a joinable std::thread calls
        // std::terminate.
        stop();
        throw std::runtime_error("HttpTestServer: server thread did not start");
    }
}

HttpTestServer::~HttpTestServer() {
    stop();
}

void HttpTestServer::stop() {
    // Set before server->stop() so that delayed and streaming handlers return and the join can
    // finish; a second call skips the join, since the thread is no longer joinable.
    stopping = true;
    if (thread.joinable()) {
        server->stop();
        thread.join();
    }
}

std::string HttpTestServer::host() const {
    return "127.0.0.1:" + std::to_string(listenPort);
}

std::string HttpTestServer::url(const std::string& pathAndQuery) const {
    // The scheme only picks the prefix; the host is always the loopback address and the bound
    // port.
    return (scheme == Scheme::Https ? "https://" : "http://") + host() + pathAndQuery;
}

void HttpTestServer::addRoute(const std::string& pathAndQuery, Response response) {
    std::lock_guard<std::mutex> lock(mutex);
    routes[pathAndQuery] = std::move(response);
}

bool HttpTestServer::answer(const std::string& target, const std::string& path,
                            Response& response) const {
    std::lock_guard<std::mutex> lock(mutex);
    // The full target with its query wins; otherwise any query on that path falls back to the
    // route for the bare path.
    auto found = routes.find(target);
    if (found == routes.end()) {
        found = routes.find(path);
    }
    if (found == routes.end()) {
        return false;
    }
    response = found->second;
    return true;
}

int HttpTestServer::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(received.size());
}

int HttpTestServer::requestCount(const std::string& pathAndQuery) const {
    std::lock_guard<std::mutex> lock(mutex);
    int count = 0;
    for (const Request& request : received) {
        // Compares the whole target, query included, so a bare-path argument does not count
        // requests that carried a query.
        if (request.target == pathAndQuery) {
            ++count;
        }
    }
    return count;
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy taken under the lock, so the caller can iterate while requests keep arriving.
    return received;
}

}  // namespace testsupport
