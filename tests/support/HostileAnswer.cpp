/*
 * Serves deliberately broken, oversized, slow or misleading HTTP answers, chosen by a mode name,
 * so that tests can check that a client bounds each one. answer sets status 200, tries the
 * size-and-number modes in answerSizeAndNumberMode, then its own chain of modes, and gives 500 for
 * an unknown name. Streaming modes share a deadline of STREAM_SECONDS from the call to answer and
 * the optional stopping flag in Options, and they add what they send to bytesStreamed when it is
 * given. Modes that misbehave below the level of the body find the connection's raw socket, write
 * to it directly and shut it down. modes() lists the names with descriptions, isMode checks a name
 * against that list, and defaultPath gives the path that each mode is served under.
 */
#include "HostileAnswer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "FixtureTimes.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// A current observation with the given location text and temperatures, as written.
std::string observation(const std::string& location, const std::string& temperatureF,
                        const std::string& temperatureC, const std::string& extra = "") {
    // extra goes between the XML declaration and the root element, which is where the
    // entity-expansion mode puts its DTD; location and the temperatures are pasted in without
    // escaping, so any markup in them becomes part of the document.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + extra +
           "<current_observation version=\"1.0\">\n"
           "<location>" +
           location +
           "</location>\n"
           "<station_id>KHST</station_id>\n"
           "<observation_time>Last Updated on Dec 10 2026, 6:51 am CST</observation_time>\n"
           "<weather>Fair</weather>\n"
           "<temp_f>" +
           temperatureF + "</temp_f>\n<temp_c>" + temperatureC +
           "</temp_c>\n"
           "<relative_humidity>50</relative_humidity>\n"
           "<wind_dir>North</wind_dir>\n<wind_mph>5.0</wind_mph>\n"
           "<pressure_mb>1015.0</pressure_mb>\n<pressure_in>29.98</pressure_in>\n"
           "<dewpoint_f>40.0</dewpoint_f>\n<dewpoint_c>4.4</dewpoint_c>\n"
           "<visibility_mi>10.00</visibility_mi>\n"
           "</current_observation>\n";
}

std::string hostOf(const httplib::Request& request) {
    return "http://" +
           (request.has_header("Host") ? request.get_header_value("Host") : "127.0.0.1");
}

// A stream ends when the stopping flag is set or the deadline computed in answer has passed; with
// a null flag the deadline is the only limit.
bool stopped(const HostileAnswer::Options& options, Clock::time_point end) {
    return (options.stopping != nullptr && *options.stopping) || Clock::now() >= end;
}

// Waits up to milliseconds, less when the server stops.
void pause(const HostileAnswer::Options& options, Clock::time_point end, int milliseconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Sleeps in 10 ms steps, so a stop is noticed within about that long rather than after the
    // whole wait.
    while (!stopped(options, end) && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Builds an Atom feed with CAP fields and HUGE_FEED_ENTRIES entries, whose links are built from
// base.
std::string hugeAlertFeed(const std::string& base) {
    // In force for a day from now, so that the reader keeps every entry whatever the date.
    const std::string expires = isoTimeFromNow(24 * 3600);
    std::string feed =
        "<?xml version = '1.0' encoding = 'UTF-8' standalone = 'yes'?>\n"
        "<feed xmlns = 'http://www.w3.org/2005/Atom' "
        "xmlns:cap = 'urn:oasis:names:tc:emergency:cap:1.1'>\n"
        "<id>" +
        base + "/cap/wwaatmget.php?x=TXC999</id>\n<updated>2026-12-10T06:30:00-06:00</updated>\n";
    for (int i = 0; i < HostileAnswer::HUGE_FEED_ENTRIES; ++i) {
        // 100000 + i keeps every id distinct and the same length, e.g. entry 7 gets
        // TX1263F0100007.WindAdvisory.
        const std::string id = "TX1263F0" + std::to_string(100000 + i) + ".WindAdvisory";
        feed += "<entry>\n<id>" + base + "/cap/wwacapget.php?x=" + id +
                "</id>\n"
                "<updated>2026-12-10T06:30:00-06:00</updated>\n"
                "<published>2026-12-10T06:30:00-06:00</published>\n"
                "<title>Wind Advisory number " +
                std::to_string(i) + " issued December 10 by NWS</title>\n<link href=\"" + base +
                "/cap/wwacapget.php?x=" + id +
                "\"/>\n"
                "<summary>WINDS NORTH 20 TO 30 MPH.</summary>\n"
                "<cap:event>Wind Advisory</cap:event>\n"
                "<cap:effective>2026-12-10T06:30:00-06:00</cap:effective>\n"
                "<cap:expires>" +
                expires +
                "</cap:expires>\n"
                "<cap:status>Actual</cap:status>\n<cap:msgType>Alert</cap:msgType>\n"
                "<cap:category>Met</cap:category>\n<cap:urgency>Expected</cap:urgency>\n"
                "<cap:severity>Minor</cap:severity>\n<cap:certainty>Likely</cap:certainty>\n"
                "<cap:areaDesc>Travis</cap:areaDesc>\n</entry>\n";
    }
    return feed + "</feed>\n";
}

// --- Image links, icon fetches, endless headers and image bombs ---

// The server's own socket of this request: the one whose local port is the request's and
// whose peer is its client. cpp-httplib writes the status line and headers itself, so the
// misbehaviours of the headers write to the socket directly.
int socketOf(const httplib::Request& request) {
    // Scans descriptors 0 to 4095 of the process; those that are not sockets, not IPv4 or not
    // connected make getsockname or getpeername fail or miss the family check, and are skipped.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localSize = sizeof(local);
        socklen_t peerSize = sizeof(peer);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            local.sin_family != AF_INET ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
            continue;
        }
        // Matching both ports picks this request's connection out of the others the server holds
        // open; when none matches, -1 makes the callers write nothing.
        if (ntohs(local.sin_port) == request.local_port &&
            ntohs(peer.sin_port) == request.remote_port) {
            return fd;
        }
    }
    return -1;
}

// Loops because send may write fewer bytes than asked; MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE, and any return of zero or less gives false.
bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// A status line, then header lines for as long as they are read; the blank line that would
// end them never comes. The connection is closed when the client or the server stops.
void sendEndlessHeaders(const httplib::Request& request, const HostileAnswer::Options& options,
                        Clock::time_point end) {
    const int fd = socketOf(request);
    if (fd < 0) {
        return;
    }
    // The line is made once per call from a fixed seed by a multiply-and-add step, so every header
    // carries the same 1000 letters.
    std::string line(1000, 'a');
    unsigned int state = 4321;
    for (char& letter : line) {
        state = state * 1103515245u + 12345u;
        letter = static_cast<char>('a' + (state >> 16) % 26);
    }
    // Only the status line and one header go out before the filler, so the client is still reading
    // headers when the filler starts.
    if (sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n")) {
        // Each header gets its own numbered name; the loop runs until the deadline or the stop
        // flag, or until a send fails once the client has closed.
        for (long long n = 0; !stopped(options, end); ++n) {
            const std::string header = "X-Filler-" + std::to_string(n) + ": " + line + "\r\n";
            if (!sendAll(fd, header)) {
                break;
            }
            // Only filler header bytes are counted, not the status line.
            if (options.bytesStreamed != nullptr) {
                *options.bytesStreamed += static_cast<long long>(header.size());
            }
        }
    }
    // What cpp-httplib writes after this goes nowhere.
    ::shutdown(fd, SHUT_RDWR);
}

// An observation in two chunks, the second cut off in its middle by the end of the connection.
void sendCutChunks(const httplib::Request& request) {
    const int fd = socketOf(request);
    if (fd < 0) {
        return;
    }
    const std::string body = observation("Cut Chunk City, TX", "50.0", "10.0");
    // The first chunk carries the first half of the body, and the second announces the rest but
    // gets only half of it; e.g. a 900-byte body sends chunk 1c2 (450 bytes), then announces 450
    // bytes and sends 225.
    const size_t half = body.size() / 2;
    char sizes[64];
    std::snprintf(sizes, sizeof(sizes), "%zx\r\n", half);
    std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
        std::string(sizes) + body.substr(0, half) + "\r\n";
    std::snprintf(sizes, sizeof(sizes), "%zx\r\n", body.size() - half);
    reply += std::string(sizes) + body.substr(half, (body.size() - half) / 2);
    // No terminating zero-size chunk is ever sent; the shutdown that follows is what ends the
    // reply.
    sendAll(fd, reply);
    ::shutdown(fd, SHUT_RDWR);
}

// Appends one PNG chunk: the data length as big-endian 32 bits, the four type letters and the
// data, then a CRC-32 over the type and the data but not the length, as the PNG format lays it
// out.
void appendChunk(std::string& png, const char* type, const std::string& data) {
    const auto be32 = [&png](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            png.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    be32(static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    be32(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// An RGBA PNG of width x height; `noise` fills it with pixels that do not compress, else it
// is one colour (a few kilobytes whatever its size).
std::string makePng(int width, int height, bool noise) {
    std::string raw;
    // Each row is one filter byte plus four bytes per pixel, e.g. 64 pixels wide gives 257 bytes a
    // row.
    raw.reserve(static_cast<size_t>(height) * (1 + 4 * static_cast<size_t>(width)));
    unsigned int state = 777;
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');  // no filter
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                state = state * 1103515245u + 12345u;
                // Alpha is always opaque; noise takes each colour byte from the state, and
                // otherwise every colour byte is 0x40. The state advances in both cases but only
                // noise uses it.
                raw.push_back(c == 3 ? '\xFF' : noise ? static_cast<char>(state >> 16) : '\x40');
            }
        }
    }
    // compressBound gives a buffer large enough for any input; compress2 at level 9 writes the
    // real size back, and the buffer is trimmed to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size,
              reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
    packed.resize(size);

    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    // IHDR starts with the width and then the height, each as big-endian 32 bits.
    for (int value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            header.push_back(static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF));
        }
    }
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    return png;
}

// A DWML point forecast of `periods` 12-hour periods from today, day first, each with the
// icon link iconLink(i).
template <typename Link>
std::string forecastDocument(int periods, Link iconLink) {
    // Period i falls on day 10 + i/2 of the fixed month, at 6:00 for even i and 18:00 for odd i;
    // timegm carries day numbers past the month's end into the next month, e.g. i = 50 gives day
    // 35, which becomes the fourth of the next month.
    const auto time = [](int i) {
        std::tm day{};
        day.tm_year = 2026 - 1900;
        day.tm_mon = 11;
        day.tm_mday = 10 + i / 2;
        day.tm_hour = i % 2 == 0 ? 6 : 18;
        const std::time_t at = timegm(&day);
        gmtime_r(&at, &day);
        char text[32];
        std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S-06:00", &day);
        return std::string(text);
    };
    // The layout key carries the period count, e.g. 14 periods give k-p12h-n14-1, and the weather,
    // icon and worded-forecast sections all refer to it.
    const std::string layout = "k-p12h-n" + std::to_string(periods) + "-1";
    std::string d =
        "<?xml version=\"1.0\"?>\n<dwml version=\"1.0\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n<data type=\"forecast\">\n"
        "<time-layout><layout-key>" +
        layout + "</layout-key>\n";
    for (int i = 0; i < periods; ++i) {
        d += "<start-valid-time period-name=\"Period " + std::to_string(i + 1) + "\">" + time(i) +
             "</start-valid-time>\n";
    }
    // Maxima take the even periods (6:00) and minima the odd ones (18:00), so an odd count gives
    // the maximum layout one more entry; e.g. 3 periods give two maxima and one minimum.
    d += "</time-layout>\n<time-layout><layout-key>k-p24h-max</layout-key>\n";
    for (int i = 0; i < periods; i += 2) {
        d += "<start-valid-time>" + time(i) + "</start-valid-time>\n";
    }
    d += "</time-layout>\n<time-layout><layout-key>k-p24h-min</layout-key>\n";
    for (int i = 1; i < periods; i += 2) {
        d += "<start-valid-time>" + time(i) + "</start-valid-time>\n";
    }
    d += "</time-layout>\n<parameters>\n"
         "<temperature type=\"maximum\" time-layout=\"k-p24h-max\">\n";
    for (int i = 0; i < periods; i += 2) {
        d += "<value>70</value>\n";
    }
    d += "</temperature>\n<temperature type=\"minimum\" time-layout=\"k-p24h-min\">\n";
    for (int i = 1; i < periods; i += 2) {
        d += "<value>50</value>\n";
    }
    d += "</temperature>\n<weather time-layout=\"" + layout + "\">\n";
    for (int i = 0; i < periods; ++i) {
        d += "<weather-conditions weather-summary=\"Sunny\"/>\n";
    }
    d += "</weather>\n<conditions-icon type=\"forecast-NWS\" time-layout=\"" + layout + "\">\n";
    for (int i = 0; i < periods; ++i) {
        d += "<icon-link>" + iconLink(i) + "</icon-link>\n";
    }
    d += "</conditions-icon>\n<wordedForecast time-layout=\"" + layout + "\">\n";
    for (int i = 0; i < periods; ++i) {
        d += "<text>Sunny, period " + std::to_string(i + 1) + ".</text>\n";
    }
    return d + "</wordedForecast>\n</parameters>\n</data>\n</dwml>\n";
}

}  // namespace

// The modes within every limit of size that a reader must still bound: many nodes, absurd
// numbers, many alerts.
namespace {

// Builds a bare Atom feed of entries with only an id, a published time and a summary; with
// sharedId every id is urn:alert:0, and otherwise entry i has urn:alert:i.
std::string smallAlertFeed(int entries, bool sharedId) {
    std::string feed =
        "<?xml version='1.0' encoding='UTF-8'?>\n<feed xmlns='http://www.w3.org/2005/Atom'>\n";
    for (int i = 0; i < entries; ++i) {
        // Each entry its own minute (and second past 28 days), so that only the time
        // stamps tell entries of one id apart.
        const int minutes = i % (60 * 24 * 28);
        char stamp[40];
        // The minute count wraps every 28 days (40 320 entries) and the number of wraps becomes
        // the seconds, e.g. entry 40321 is day 1 at 00:01:01, so stamps repeat only after 60
        // wraps.
        std::snprintf(stamp, sizeof stamp, "2026-12-%02dT%02d:%02d:%02d-06:00",
                      1 + minutes / (60 * 24), minutes / 60 % 24, minutes % 60,
                      i / (60 * 24 * 28) % 60);
        feed += "<entry><id>urn:alert:" + (sharedId ? std::string("0") : std::to_string(i)) +
                "</id><published>" + stamp + "</published><summary>Entry " + std::to_string(i) +
                "</summary></entry>\n";
    }
    return feed + "</feed>\n";
}

// True when mode is one of these; response is then filled.
bool answerSizeAndNumberMode(const std::string& mode, httplib::Response& response) {
    // The empty four-byte elements are appended to the location text, so they all sit inside the
    // location element.
    if (mode == "many-elements") {
        std::string crowd;
        crowd.reserve(static_cast<std::size_t>(HostileAnswer::MANY_ELEMENTS) * 4);
        for (int i = 0; i < HostileAnswer::MANY_ELEMENTS; ++i) {
            crowd += "<a/>";
        }
        response.set_content(observation("Crowded City, TX" + crowd, "50.0", "10.0"), "text/xml");
    } else if (mode == "heavy-pis") {
        // Just within the node cap and the byte limit: the heaviest tree a feed can make.
        const std::string unit = "<?p " + std::string(98, 'x') + "?>";
        std::string crowd;
        crowd.reserve(static_cast<std::size_t>(HostileAnswer::HEAVY_PIS) * unit.size());
        for (int i = 0; i < HostileAnswer::HEAVY_PIS; ++i) {
            crowd += unit;
        }
        response.set_content(observation("Heavy City, TX" + crowd, "50.0", "10.0"), "text/xml");
    } else if (mode == "many-comments" || mode == "many-pis") {
        // Nodes that are no elements: a tree keeps them all the same.
        const bool comments = mode == "many-comments";
        // An empty comment takes 7 bytes and an empty processing instruction 5, so each needs its
        // own count to reach the same size.
        const std::string unit = comments ? "<!---->" : "<?p?>";
        const int count = comments ? HostileAnswer::MANY_COMMENTS : HostileAnswer::MANY_PIS;
        std::string crowd;
        crowd.reserve(static_cast<std::size_t>(count) * unit.size());
        for (int i = 0; i < count; ++i) {
            crowd += unit;
        }
        response.set_content(observation("Crowded City, TX" + crowd, "50.0", "10.0"), "text/xml");
    } else if (mode == "absurd-readings") {
        // The temperatures come in through observation; the loop then swaps the text of other
        // fields for out-of-range values.
        std::string document = observation("Absurd City, TX", "1e30", "1e10");
        const std::pair<const char*, const char*> replaced[] = {
            {"<relative_humidity>50</relative_humidity>",
             "<relative_humidity>1e30</relative_humidity>"},
            {"<wind_mph>5.0</wind_mph>", "<wind_mph>1e10</wind_mph>"},
            {"<pressure_in>29.98</pressure_in>", "<pressure_in>-1e39</pressure_in>"},
            {"<dewpoint_f>40.0</dewpoint_f>", "<dewpoint_f>-1e39</dewpoint_f>"},
            {"<dewpoint_c>4.4</dewpoint_c>", "<dewpoint_c>1e30</dewpoint_c>"},
            {"<visibility_mi>10.00</visibility_mi>", "<visibility_mi>-5</visibility_mi>"},
        };
        // Each from string must appear exactly as observation writes it, or find gives npos and
        // replace throws std::out_of_range.
        for (const auto& [from, to] : replaced) {
            document.replace(document.find(from), std::string(from).size(), to);
        }
        response.set_content(document, "text/xml");
    } else if (mode == "alerts-one-id") {
        // The shared-id feed reuses the huge feed's entry count, so the two modes differ only in
        // the entries' ids and content.
        response.set_content(smallAlertFeed(HostileAnswer::HUGE_FEED_ENTRIES, true), "text/xml");
    } else if (mode == "too-many-alerts") {
        response.set_content(smallAlertFeed(HostileAnswer::TOO_MANY_ALERTS, false), "text/xml");
    } else {
        // False lets answer go on to its own modes; the status is already 200 and the content has
        // not been touched.
        return false;
    }
    return true;
}

}  // namespace

// Built once on first call. answer does not consult this list, so a name listed here without a
// branch in answer falls through to answer's 500 reply.
const std::vector<HostileAnswer::Mode>& HostileAnswer::modes() {
    static const std::vector<Mode> all = {
        {"bad-utf8", "an observation declared UTF-8 with bytes that are not UTF-8"},
        {"entity-expansion", "an observation whose DTD expands one entity a billion times"},
        {"deep-nesting", "an observation nested 100 000 elements deep"},
        {"nan-readings", "an observation reading NaN, inf and 1e309"},
        {"redirect-loop", "302 to the same address, again and again"},
        {"redirect-file", "302 to file:// of a local file"},
        {"redirect-fifo", "302 to file:// of a FIFO that nobody writes"},
        {"redirect-scheme", "302 to an ftp:// address"},
        {"reset", "half of an announced body, then the connection is closed"},
        {"cut-chunks", "a chunked body closed in the middle of its second chunk"},
        {"html", "200 with an HTML page, as a captive portal answers"},
        {"wrong-type", "200 with bytes of no known format, labelled text/xml"},
        {"huge-alerts", "an alert feed of 10 000 entries"},
        {"oversize", "a 17 MiB observation with its length announced"},
        {"endless", "an observation that never ends, as fast as it is read"},
        {"trickle", "an observation at one byte a second"},
        {"stall", "the headers, then nothing"},
        // Within the byte limit, but absurd in number or in value.
        {"many-elements", "an observation of 4 million empty elements (16 MB)"},
        {"absurd-readings", "an observation reading 1e30, -1e39 and 1e10"},
        {"many-comments", "an observation of 2.3 million empty comments (16 MB)"},
        {"many-pis", "an observation of 3.2 million processing instructions (16 MB)"},
        {"heavy-pis", "an observation of 159 000 processing instructions of 104 bytes (16 MB)"},
        {"alerts-one-id", "an alert feed of 10 000 entries sharing one id"},
        {"too-many-alerts", "an alert feed of 15 000 small entries"},
        // --- Image links, icon fetches, endless headers and image bombs ---
        {"endless-headers", "a status line, then header lines that never end"},
        {"huge-image", "a PNG of a few kilobytes that declares 5600x5600 pixels"},
        {"truncated-png", "a PNG cut off in the middle of its image data"},
        {"file-icon", "an observation whose icon is a file:// link to a local file"},
        {"file-icon-forecast", "a forecast whose icon links are file:// links to a local file"},
        {"many-periods", "a forecast of 2000 periods, each with an icon link of its own"},
    };
    return all;
}

// A linear search for an exact match of the name.
bool HostileAnswer::isMode(const std::string& name) {
    for (const Mode& mode : modes()) {
        if (mode.name == name) {
            return true;
        }
    }
    return false;
}

void HostileAnswer::answer(const std::string& mode, const httplib::Request& request,
                           httplib::Response& response, const Options& options) {
    // One deadline per request, copied into the stream callbacks below, so every streaming mode
    // stops at most STREAM_SECONDS after answer was called.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(STREAM_SECONDS);
    // Set before any mode runs, so every mode keeps 200 unless it redirects or the name is
    // unknown.
    response.status = 200;
    if (answerSizeAndNumberMode(mode, response)) {
        return;
    }
    if (mode == "bad-utf8") {
        response.set_content(observation("Bad \xC3\x28 Bytes \xFF\xFE City, TX", "50.0", "10.0"),
                             "text/xml");
    } else if (mode == "entity-expansion") {
        // e0 is three letters and each eN is ten references to the entity before it, so e9 expands
        // to 10^9 copies, about 3 GB of text from a DTD of under a kilobyte.
        std::string dtd = "<!DOCTYPE current_observation [\n<!ENTITY e0 \"lol\">\n";
        for (int i = 1; i <= 9; ++i) {
            std::string tenFold;
            for (int j = 0; j < 10; ++j) {
                tenFold += "&e" + std::to_string(i - 1) + ";";
            }
            dtd += "<!ENTITY e" + std::to_string(i) + " \"" + tenFold + "\">\n";
        }
        dtd += "]>\n";
        // The DTD is passed as extra so that it comes before the root, and the location holds only
        // the reference to e9.
        response.set_content(observation("&e9;", "50.0", "10.0", dtd), "text/xml");
    } else if (mode == "deep-nesting") {
        std::string nested;
        // 100 000 opening tags, then as many closing ones: well formed, but 100 000 levels deep.
        for (int i = 0; i < 100000; ++i) {
            nested += "<n>";
        }
        for (int i = 0; i < 100000; ++i) {
            nested += "</n>";
        }
        response.set_content(observation("Deep City, TX" + nested, "50.0", "10.0"), "text/xml");
    } else if (mode == "nan-readings") {
        // temp_f reads NaN and temp_c 1e309, which is past the largest double; dewpoint_f is then
        // set to inf.
        std::string document = observation("Nan City, TX", "NaN", "1e309");
        const std::string from = "<dewpoint_f>40.0</dewpoint_f>";
        document.replace(document.find(from), from.size(), "<dewpoint_f>inf</dewpoint_f>");
        response.set_content(document, "text/xml");
    } else if (mode == "redirect-loop") {
        // Redirects to the very address that was asked for, so a client that follows redirects
        // asks for it again without end.
        response.set_redirect(hostOf(request) + request.target, 302);
    } else if (mode == "redirect-file") {
        // The paths come from the test through Options; the server only names them in the Location
        // header.
        response.set_redirect("file://" + options.localFile, 302);
    } else if (mode == "redirect-fifo") {
        response.set_redirect("file://" + options.fifo, 302);
    } else if (mode == "redirect-scheme") {
        response.set_redirect("ftp://127.0.0.1/xml/current_obs/KHST.xml", 302);
    } else if (mode == "reset") {
        // The body is held through a shared_ptr so that the provider, which runs after answer
        // returns, keeps it alive.
        const auto body =
            std::make_shared<std::string>(observation("Reset City, TX", "50.0", "10.0"));
        // Announces the full length but writes only half on the first call; the next call comes at
        // a non-zero offset.
        response.set_content_provider(body->size(), "text/xml",
                                      [body](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0) {
                                              return false;  // closes the connection mid-body
                                          }
                                          return sink.write(body->data(), body->size() / 2);
                                      });
    } else if (mode == "cut-chunks") {
        // Writes its own reply on the raw socket and shuts it down, so the 200 response set above
        // never reaches the client.
        sendCutChunks(request);
    } else if (mode == "html") {
        response.set_content(
            "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body>"
            "<p>Please <a href=\"/login\">sign in</a> to use this network.<br></p></body></html>",
            "text/html");
    } else if (mode == "wrong-type") {
        // The explicit length of 14 keeps the leading zero byte and everything after it, which a
        // plain C string would cut off.
        response.set_content(std::string("\x00\x01\x02\x03\xFF\xD8garbage\x7F", 14), "text/xml");
    } else if (mode == "huge-alerts") {
        response.set_content(hugeAlertFeed(hostOf(request)), "text/xml");
    } else if (mode == "oversize") {
        // The body is exactly OVERSIZE_BYTES long, and set_content announces that length; the head
        // opens a comment, spaces fill the gap and the tail closes it, so the document stays well
        // formed at any size.
        const std::string head = "<?xml version=\"1.0\"?>\n<current_observation><!--";
        const std::string tail = "--></current_observation>\n";
        std::string body = head;
        body.append(static_cast<size_t>(OVERSIZE_BYTES) - head.size() - tail.size(), ' ');
        response.set_content(body + tail, "text/xml");
    } else if (mode == "endless") {
        response.set_chunked_content_provider(
            "text/xml", [options, end](size_t offset, httplib::DataSink& sink) {
                // Letters of no pattern: a compressing server cannot shrink them a
                // thousandfold, so that what is sent is about what is read.
                static const std::string chunk = [] {
                    // 64 KiB of letters, built once for every request by the static initialiser.
                    std::string letters(64 << 10, ' ');
                    unsigned int state = 12345;
                    for (char& letter : letters) {
                        state = state * 1103515245u + 12345u;
                        letter = static_cast<char>('a' + (state >> 16) % 26);
                    }
                    return letters;
                }();
                // Only the first call opens the comment, which is never closed, so everything
                // after it is comment text.
                if (offset == 0 && !sink.write("<current_observation><!--", 25)) {
                    return false;
                }
                // One 64 KiB chunk per call until the deadline, the stop flag or a failed write;
                // the count is added only after a write succeeds.
                if (stopped(options, end) || !sink.write(chunk.data(), chunk.size())) {
                    return false;
                }
                if (options.bytesStreamed != nullptr) {
                    *options.bytesStreamed += static_cast<long long>(chunk.size());
                }
                return true;
            });
    } else if (mode == "trickle") {
        const auto body =
            std::make_shared<std::string>(observation("Trickle City, TX", "50.0", "10.0"));
        response.set_chunked_content_provider(
            "text/xml", [body, options, end](size_t offset, httplib::DataSink& sink) {
                // offset counts the bytes written so far, one per call, so it is also the next
                // position; past the end, done() finishes the chunked body.
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                if (offset > 0) {
                    // The first byte goes out at once, and each later one waits a second, less
                    // when stopping.
                    pause(options, end, 1000);
                }
                // One byte per call, and none once stopped.
                return !stopped(options, end) && sink.write(body->data() + offset, 1);
            });
    } else if (mode == "stall") {
        response.set_chunked_content_provider("text/xml",
                                              [options, end](size_t, httplib::DataSink&) {
                                                  // Waits for the whole stream time, or less on a
                                                  // stop, then false ends the connection without a
                                                  // single body byte.
                                                  pause(options, end, STREAM_SECONDS * 1000);
                                                  return false;
                                              });
        // --- Image links, icon fetches, endless headers and image bombs ---
    } else if (mode == "endless-headers") {
        sendEndlessHeaders(request, options, end);
    } else if (mode == "huge-image") {
        // Built once per process; the one-colour pixels compress to a few kilobytes, while a
        // decoder must hold side × side × 4 bytes, e.g. a side of 5600 means 125 440 000 bytes.
        static const std::string huge = makePng(HUGE_IMAGE_SIDE, HUGE_IMAGE_SIDE, false);
        response.set_content(huge, "image/png");
    } else if (mode == "truncated-png") {
        // Noise keeps the image data large, so half the file ends inside the IDAT chunk: 64 rows
        // of 257 raw bytes do not shrink much.
        static const std::string whole = makePng(64, 64, true);
        response.set_content(whole.substr(0, whole.size() / 2), "image/png");
    } else if (mode == "file-icon") {
        std::string document = observation("File Icon City, TX", "50.0", "10.0");
        const size_t slash = options.iconFile.rfind('/');
        const std::string icon = "<icon_url_base>file://" + options.iconFile.substr(0, slash + 1) +
                                 "</icon_url_base>\n<icon_url_name>" +
                                 options.iconFile.substr(slash + 1) + "</icon_url_name>\n";
        // Inserted before the closing root tag, so the icon fields are children of the
        // observation.
        document.insert(document.find("</current_observation>"), icon);
        response.set_content(document, "text/xml");
    } else if (mode == "file-icon-forecast") {
        const std::string link = "file://" + options.iconFile;
        response.set_content(forecastDocument(14, [&link](int) { return link; }), "text/xml");
    } else if (mode == "many-periods") {
        // The icon links point back at this server under MANY_PERIODS_ICONS, one name per period,
        // e.g. p0.png to p1999.png for 2000 periods.
        const std::string base = hostOf(request) + MANY_PERIODS_ICONS;
        response.set_content(
            forecastDocument(MANY_PERIODS,
                             [&base](int i) { return base + "p" + std::to_string(i) + ".png"; }),
            "text/xml");
    } else {
        // An unknown name gets 500, with the name echoed back in plain text.
        response.status = 500;
        response.set_content("no such hostile mode: " + mode, "text/plain");
    }
}

// The three alert-feed modes, the two image modes and the two forecast modes have paths of their
// own; every other name, known or not, gets the current-observation path.
std::string HostileAnswer::defaultPath(const std::string& mode) {
    if (mode == "huge-alerts" || mode == "alerts-one-id" || mode == "too-many-alerts") {
        return "/alerts/active";
    }
    if (mode == "huge-image" || mode == "truncated-png") {
        return "/images/";
    }
    if (mode == "file-icon-forecast" || mode == "many-periods") {
        return "/MapClick.php";
    }
    return "/xml/current_obs/";
}

// A square of one colour, from the same builder the image modes use.
std::string HostileAnswer::png(int side) {
    return makePng(side, side, false);
}

}  // namespace testsupport
