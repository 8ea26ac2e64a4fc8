#include <gtest/gtest.h>

#include <QByteArray>
#include <QDomDocument>
#include <QNetworkReply>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestServer.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "services/RemoteResourceService.h"
#include "services/StatusService.h"
#include "services/TaskScheduler.h"
#include "weather/AbstractXMLWeatherInfoProvider.h"
#include "weather/IWeatherModel.h"

using testsupport::HttpTestServer;
using testsupport::LogCapture;
using vpcore::AbstractXMLWeatherInfoProvider;
using vpcore::IWeatherModel;
using vpcore::StatusMessage_t;
using vpcore::StatusService;
using vpcore::VpUpdateException;

namespace {

// The default list of required elements, in this order. The missing-elements fixture lacks
// relative_humidity, which comes before pressure_in, so that name is the one the validation
// reports.
const std::vector<std::string> kObservationElements = {
    "temp_f",           "temp_c",   "dewpoint_f", "dewpoint_c", "relative_humidity",
    "observation_time", "location", "pressure_in"};

// A provider as the real ones are written: a station id as location, a URL on the host it is
// given, the required elements of a current observation, and a doUpdate that reports failures.
class ObservationProvider : public AbstractXMLWeatherInfoProvider {
public:
    // Passes the station id to the base as its location. Passing an empty list as required gives
    // an empty validation list, which makes test() throw and lets update() accept any well-formed
    // document.
    ObservationProvider(const std::string& host, const std::string& stationId,
                        std::vector<std::string> required = kObservationElements)
        : AbstractXMLWeatherInfoProvider(stationId, 10),
          host(host),
          required(std::move(required)) {}

    // Holds the last exception doUpdate caught. It stays empty when the update succeeded, and when
    // update() returned before doUpdate, as with an empty URL.
    std::optional<VpUpdateException> caught;
    std::string locationText;  // the text of <location> of the last document read

protected:
    std::string buildUrl() const override {
        return location.empty() ? std::string()
                                : "http://" + host + "/xml/current_obs/" + location + ".xml";
    }
    // The model is not used. getXMLDocument throws a VpUpdateException for every failure the tests
    // check: retrieval, parse, web page and missing required elements.
    bool doUpdate(IWeatherModel* const) override {
        try {
            const std::unique_ptr<QDomDocument> document = getXMLDocument();
            // Only a direct child of the root is found, so this text is empty when <location> is
            // missing or nested deeper.
            locationText =
                document->documentElement().firstChildElement("location").text().toStdString();
            return true;
        } catch (const VpUpdateException& e) {
            // The copy is taken first so that the tests can read the error code and the message.
            // handleException then produces the single status message and the ERROR log line that
            // the tests expect.
            caught = e;
            handleException(e);
            return false;
        }
    }
    // The base validates against this list. It is the list given to the constructor, so each case
    // can choose its own required names.
    std::vector<std::string> getValidationNodeList() const override { return required; }

private:
    std::string host;
    std::vector<std::string> required;
};

// An empty model; it only gives update() a pointer to pass.
class Model : public IWeatherModel {};

class AbstractXMLWeatherInfoProviderTest : public ::testing::Test {
protected:
    // These tests fetch over Qt's network stack, so they are skipped under ThreadSanitizer. The
    // sanity-check flag is saved because fetches can switch it on; TearDown restores it.
    void SetUp() override {
        SKIP_FETCH_TESTS_UNDER_TSAN();
        StatusService::Instance().registerUpdateHandler(
            StatusService::UpdateHandler(this, &AbstractXMLWeatherInfoProviderTest::onStatus));
        sanityCheckBefore =
            vpcore::RemoteResourceService::instance().isSanityCheckConnectionEnabled();
    }
    // Clearing the handler stops later tests from writing into this fixture's vector. The
    // connectivity URL set by the network tests is removed so that it does not leak into later
    // tests.
    void TearDown() override {
        StatusService::Instance().registerUpdateHandler(StatusService::UpdateHandler());
        vpcore::RemoteResourceService::instance().enableSanityCheckConnection(sanityCheckBefore);
        qunsetenv("OMBRIX_CONNECTIVITY_URL");
    }
    void onStatus(const StatusMessage_t& message) { statusMessages.push_back(message); }

    // Each update that fails in doUpdate adds exactly one message here. Tests with several cases
    // clear the vector per case.
    std::vector<StatusMessage_t> statusMessages;
    bool sanityCheckBefore = false;
    Model model;
};

// A port on 127.0.0.1 where nothing listens any more.
int closedPort() {
    // Starts a server only to obtain a port that was just bound, then stops it, so a connection to
    // that port is refused.
    HttpTestServer server;
    const int port = server.port();
    server.stop();
    return port;
}

}  // namespace

// Checks the whole success path: one request to the built URL, no exception, no status message and
// no ERROR line. The location text holds an accented letter, which is only right if the document
// was decoded with its declared encoding.
TEST_F(AbstractXMLWeatherInfoProviderTest, GoodDocumentIsParsedWithItsDeclaredEncoding) {
    HttpTestServer server;
    server.addRoute("/xml/current_obs/KSJC.xml",
                    HttpTestServer::fixture("providers/observation_good.xml"));
    ObservationProvider provider(server.host(), "KSJC");
    LogCapture log;

    EXPECT_TRUE(provider.update(&model));

    EXPECT_EQ(provider.getUrl(), server.url("/xml/current_obs/KSJC.xml"));
    EXPECT_EQ(server.requestCount("/xml/current_obs/KSJC.xml"), 1);
    EXPECT_FALSE(provider.caught.has_value());
    EXPECT_EQ(provider.locationText, "San Jos\u00e9 International Airport, CA");
    EXPECT_TRUE(statusMessages.empty());
    EXPECT_EQ(log.count("ERROR"), 0) << log.text();
}

// The three-line text that the unsupported-document exception carries; the status message ends
// with the same text.
TEST_F(AbstractXMLWeatherInfoProviderTest, MissingRequiredElementMakesTheDocumentUnsupported) {
    const std::string unsupported =
        "Document unsupported.\nSome expected nodes do not exist.\nPlease choose another weather "
        "location.";
    struct Case {
        const char* name;
        std::vector<std::string> required;
        std::string missing;
    };
    // The fixture has no relative_humidity, and its pressure_in sits inside another element.
    const std::vector<Case> cases = {
        {"the first missing name stops the check", kObservationElements, "relative_humidity"},
        {"an element below a child of the root does not count",
         {"temp_f", "location", "pressure_in"},
         "pressure_in"},
    };
    HttpTestServer server;
    server.addRoute("/xml/current_obs/KDTO.xml",
                    HttpTestServer::fixture("providers/observation_missing_elements.xml"));
    // Each case gets a fresh provider, so caught starts empty, and cleared messages, so the count
    // of one holds per case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statusMessages.clear();
        ObservationProvider provider(server.host(), "KDTO", c.required);
        LogCapture log;

        EXPECT_FALSE(provider.update(&model));

        ASSERT_TRUE(provider.caught.has_value());
        EXPECT_EQ(provider.caught->getErrorCode(), vpcore::VP_UNSUPPORTED_DOCUMENT);
        EXPECT_EQ(std::string(provider.caught->what()), unsupported);
        // Exactly one validation line shows that the check stops at the first missing name instead
        // of listing all of them.
        EXPECT_EQ(log.count("ERROR: Node validation error: "), 1) << log.text();
        EXPECT_TRUE(
            log.contains("ERROR: Node validation error: " + c.missing + " does not exist.\n"))
            << log.text();
        ASSERT_EQ(statusMessages.size(), 1u);
        EXPECT_EQ(statusMessages[0].message, "Could not update current weather. " + unsupported);
        // The status message asks for no popup.
        EXPECT_EQ(statusMessages[0].popup, 0);
        EXPECT_TRUE(log.contains("ERROR: " + unsupported + "\n")) << log.text();
    }
}

// Both prefixed names must match as written: cap: is declared and ha: is not, yet both succeed.
// The bare local name "status" fails.
TEST_F(AbstractXMLWeatherInfoProviderTest, PrefixedNamesAreMatchedAsWritten) {
    // The alert feed's required elements carry their prefix; without namespace processing the
    // prefix is part of the name, declared or not.
    HttpTestServer server;
    server.addRoute("/xml/current_obs/KCAP.xml",
                    HttpTestServer::ok("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<feed xmlns=\"http://www.w3.org/2005/Atom\"\n"
                                       "      xmlns:cap=\"urn:oasis:names:tc:emergency:cap:1.1\">\n"
                                       "  <title>Alerts</title>\n"
                                       "  <cap:status>Actual</cap:status>\n"
                                       "  <ha:note>undeclared prefix</ha:note>\n"
                                       "</feed>\n"));
    struct Case {
        const char* name;
        std::vector<std::string> required;
        bool found;
    };
    const std::vector<Case> cases = {
        {"names with their prefixes", {"title", "cap:status", "ha:note"}, true},
        {"a local name alone", {"status"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObservationProvider provider(server.host(), "KCAP", c.required);
        LogCapture log;
        // update() succeeds exactly when every required name was found.
        EXPECT_EQ(provider.update(&model), c.found);
        if (c.found) {
            EXPECT_FALSE(provider.caught.has_value()) << provider.caught->what();
        } else {
            ASSERT_TRUE(provider.caught.has_value());
            EXPECT_EQ(provider.caught->getErrorCode(), vpcore::VP_UNSUPPORTED_DOCUMENT);
            EXPECT_TRUE(log.contains("ERROR: Node validation error: status does not exist.\n"))
                << log.text();
        }
    }
}

// The expected message is built from what QDomDocument reports for the same bytes, so the test
// does not depend on the parser's wording.
TEST_F(AbstractXMLWeatherInfoProviderTest, BodyThatIsNotXmlIsAParseErrorWithPosition) {
    const QByteArray body = QByteArray::fromStdString(
        testsupport::readFile(std::string(OMBRIX_FIXTURE_DIR) + "/providers/not_xml.html"));
    ASSERT_FALSE(body.isEmpty());
    // The parser itself says what and where; the fault is the unclosed <br> on line 3.
    QString parserMessage;
    int line = 0;
    int column = 0;
    // Parses the fixture directly to obtain the message, line and column that the provider should
    // report.
    ASSERT_FALSE(QDomDocument().setContent(body, &parserMessage, &line, &column));
    ASSERT_EQ(line, 3);

    HttpTestServer server;
    // Labelled as a document: read as one.
    server.addRoute("/xml/current_obs/KBSY.xml",
                    HttpTestServer::ok(body.toStdString(), "text/xml"));
    ObservationProvider provider(server.host(), "KBSY");
    LogCapture log;

    EXPECT_FALSE(provider.update(&model));

    ASSERT_TRUE(provider.caught.has_value());
    EXPECT_EQ(provider.caught->getErrorCode(), vpcore::VP_PARSE_ERROR);
    // The message has the form "Error parsing document: <parser message> line: <line> col:
    // <column>".
    const std::string expected = "Error parsing document: " + parserMessage.toStdString() +
                                 " line: 3 col: " + std::to_string(column);
    EXPECT_EQ(std::string(provider.caught->what()), expected);
    ASSERT_EQ(statusMessages.size(), 1u);
    // The status message ends after its fixed prefix; the parser detail goes only to the exception
    // and the log.
    EXPECT_EQ(statusMessages[0].message, "Could not update current weather. ");
    EXPECT_TRUE(log.contains("ERROR: " + expected + "\n")) << log.text();
}

// A page for people (a captive portal, a service without that document) is told as what it
// is, whatever its bytes.
TEST_F(AbstractXMLWeatherInfoProviderTest, AnAnswerLabelledAsAWebPageIsNoDocument) {
    HttpTestServer server;
    // Covers a plain media type, one with a parameter, and one in mixed case, to show that the
    // label alone decides.
    const std::pair<const char*, const char*> cases[] = {
        {"text/html", "<html><body><p>Sign in<br></body></html>"},
        {"text/html; charset=UTF-8", "<html><body></body></html>"},
        {"Application/XHTML+XML", "<html xmlns=\"http://www.w3.org/1999/xhtml\"/>"},
    };
    for (const auto& [type, body] : cases) {
        SCOPED_TRACE(type);
        statusMessages.clear();
        // Each case serves its own body and media type on the same path, and a fresh provider
        // fetches it.
        server.addRoute("/xml/current_obs/KWEB.xml", HttpTestServer::ok(body, type));
        ObservationProvider provider(server.host(), "KWEB");
        LogCapture log;

        EXPECT_FALSE(provider.update(&model));

        ASSERT_TRUE(provider.caught.has_value());
        EXPECT_EQ(provider.caught->getErrorCode(), vpcore::VP_WEB_PAGE);
        // The media type shown in the message is the part before ';', lowercased. For example,
        // "text/html; charset=UTF-8" becomes "text/html" and "Application/XHTML+XML" becomes
        // "application/xhtml+xml".
        const std::string media = QString(type).section(';', 0, 0).toLower().toStdString();
        const std::string expected =
            "Document unsupported.\nThe service answered with a web page (" + media + ") from " +
            server.url("/xml/current_obs/KWEB.xml") + ", not with a document.";
        EXPECT_EQ(std::string(provider.caught->what()), expected);
        ASSERT_EQ(statusMessages.size(), 1u);
        EXPECT_EQ(statusMessages[0].message, "Could not update current weather. " + expected);
        EXPECT_TRUE(log.contains("ERROR: " + expected + "\n")) << log.text();
    }
}

// With a reachable connectivity server, any failed fetch is a retrieval error, whether the server
// is closed, the path is missing (404) or the host cannot be resolved.
TEST_F(AbstractXMLWeatherInfoProviderTest, FailedFetchIsARetrievalErrorWhileTheNetworkIsUp) {
    // Any answer from this server, even a 404, shows that the network works.
    HttpTestServer connectivity;  // answers 404 "no route", which still proves a network
    qputenv("OMBRIX_CONNECTIVITY_URL", connectivity.url("/").c_str());
    HttpTestServer server;  // no route: 404
    struct Case {
        const char* name;
        std::string host;
    };
    const std::vector<Case> cases = {
        {"server down", "127.0.0.1:" + std::to_string(closedPort())},
        {"document not found", server.host()},
        {"host not found", "nws-feed.invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statusMessages.clear();
        ObservationProvider provider(c.host, "KXYZ");
        LogCapture log;

        EXPECT_FALSE(provider.update(&model));

        ASSERT_TRUE(provider.caught.has_value());
        EXPECT_EQ(provider.caught->getErrorCode(), vpcore::VP_RETRIEVAL_ERROR);
        const std::string message = provider.caught->what();
        // rfind(prefix, 0) == 0 is a starts-with test. The next check requires some detail after
        // the prefix.
        EXPECT_EQ(message.rfind("Error retrieving document: ", 0), 0u) << message;
        EXPECT_GT(message.size(), std::string("Error retrieving document: ").size());
        // The detail goes to the log only.
        ASSERT_EQ(statusMessages.size(), 1u);
        EXPECT_EQ(statusMessages[0].message, "Could not update current weather. ");
        EXPECT_TRUE(log.contains("ERROR: " + message + "\n")) << log.text();
    }
    // Failed fetches leave the sanity-check connection enabled.
    EXPECT_TRUE(vpcore::RemoteResourceService::instance().isSanityCheckConnectionEnabled());
}

// When the connectivity URL cannot be resolved either, the failed fetch is classed as no network,
// and the status message says so instead of staying bare.
TEST_F(AbstractXMLWeatherInfoProviderTest, FailedLookupWithTheNetworkDownIsNoNetworkConnection) {
    qputenv("OMBRIX_CONNECTIVITY_URL", "http://connectivity-check.invalid/");
    ObservationProvider provider("nws-feed.invalid", "KXYZ");
    LogCapture log;

    EXPECT_FALSE(provider.update(&model));

    ASSERT_TRUE(provider.caught.has_value());
    EXPECT_EQ(provider.caught->getErrorCode(), vpcore::VP_NO_NETWORK_CONNECTION);
    const std::string message = provider.caught->what();
    EXPECT_EQ(message.rfind("Error retrieving document: ", 0), 0u) << message;
    ASSERT_EQ(statusMessages.size(), 1u);
    EXPECT_EQ(statusMessages[0].message,
              "Could not update current weather. No network connection.");
    EXPECT_TRUE(log.contains("ERROR: " + message + "\n")) << log.text();
}

// An empty URL stops both update() and test() before any request, with their own log lines, no
// exception and no status message.
TEST_F(AbstractXMLWeatherInfoProviderTest, EmptyUrlFetchesNothing) {
    HttpTestServer server;
    ObservationProvider provider(server.host(), "");
    LogCapture log;

    EXPECT_FALSE(provider.update(&model));
    EXPECT_TRUE(log.contains("ERROR: Cannot update with no URL\n")) << log.text();

    log.clear();
    // test() logs a different line from update() for the same empty URL.
    EXPECT_FALSE(provider.test());
    EXPECT_TRUE(log.contains("ERROR: No URL\n")) << log.text();

    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(provider.caught.has_value());
    EXPECT_TRUE(statusMessages.empty());
}

// test() fetches and validates like an update but does not call doUpdate, so locationText stays
// empty. A failed test still produces one status message.
TEST_F(AbstractXMLWeatherInfoProviderTest, TestChecksTheDocumentWithoutAnUpdate) {
    HttpTestServer server;
    server.addRoute("/xml/current_obs/KSJC.xml",
                    HttpTestServer::fixture("providers/observation_good.xml"));
    server.addRoute("/xml/current_obs/KDTO.xml",
                    HttpTestServer::fixture("providers/observation_missing_elements.xml"));

    ObservationProvider good(server.host(), "KSJC");
    EXPECT_TRUE(good.test());
    EXPECT_EQ(good.getUrl(), server.url("/xml/current_obs/KSJC.xml"));
    EXPECT_TRUE(good.locationText.empty());  // doUpdate did not run
    EXPECT_TRUE(statusMessages.empty());

    ObservationProvider unsupported(server.host(), "KDTO");
    LogCapture log;
    EXPECT_FALSE(unsupported.test());
    ASSERT_EQ(statusMessages.size(), 1u);
    EXPECT_EQ(statusMessages[0].message.rfind(
                  "Could not update current weather. Document unsupported.", 0),
              0u);
    EXPECT_TRUE(log.contains("ERROR: Node validation error: relative_humidity does not exist.\n"));
    // One request from each provider; both use the same server.
    EXPECT_EQ(server.requestCount(), 2);
}

// With no required names, test() throws before fetching, while update() accepts the good document.
TEST_F(AbstractXMLWeatherInfoProviderTest, TestWithoutRequiredElementsThrows) {
    HttpTestServer server;
    server.addRoute("/xml/current_obs/KSJC.xml",
                    HttpTestServer::fixture("providers/observation_good.xml"));
    ObservationProvider provider(server.host(), "KSJC", {});
    try {
        provider.test();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No validation node list. Cannot test the document.");
    }
    EXPECT_EQ(server.requestCount(), 0);
    // An empty list validates any well-formed document on update.
    EXPECT_TRUE(provider.update(&model));
}

// The copy is made after setTimeout, so it keeps the shorter timeout. The delayed reply then makes
// its fetch fail with "Timed out." while it uses the same station URL.
TEST_F(AbstractXMLWeatherInfoProviderTest, CopyKeepsStationAndTimeout) {
    HttpTestServer server;
    server.addRoute(
        "/xml/current_obs/KSLW.xml",
        HttpTestServer::delayed(HttpTestServer::fixture("providers/observation_good.xml"), 3000));
    ObservationProvider provider(server.host(), "KSLW");
    provider.setTimeout(1);
    ObservationProvider copy(provider);

    EXPECT_FALSE(copy.update(&model));

    EXPECT_EQ(copy.getUrl(), server.url("/xml/current_obs/KSLW.xml"));
    ASSERT_TRUE(copy.caught.has_value());
    EXPECT_EQ(copy.caught->getErrorCode(), vpcore::VP_RETRIEVAL_ERROR);
    EXPECT_STREQ(copy.caught->what(), "Error retrieving document: Timed out.");
}

namespace {

// The same provider reading a local file: a file:// URL takes the same road through the
// remote resource service without Qt's network thread, so these tests also run under
// ThreadSanitizer. The location is the file's path.
class FileProvider : public ObservationProvider {
public:
    // The host is empty; the file path serves as the location that buildUrl turns into a URL.
    explicit FileProvider(const std::string& path,
                          std::vector<std::string> required = kObservationElements)
        : ObservationProvider(std::string(), path, std::move(required)) {}

protected:
    std::string buildUrl() const override {
        return QUrl::fromLocalFile(QString::fromStdString(location)).toString().toStdString();
    }
};

// There is no ThreadSanitizer skip here. Status messages are guarded by a mutex because the runner
// thread's updates may report from a thread other than the test's.
class FileProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        StatusService::Instance().registerUpdateHandler(
            StatusService::UpdateHandler(this, &FileProviderTest::onStatus));
    }
    void TearDown() override {
        StatusService::Instance().registerUpdateHandler(StatusService::UpdateHandler());
    }
    void onStatus(const StatusMessage_t& message) {
        std::lock_guard<std::mutex> lock(mutex);
        statusMessages.push_back(message);
    }

    std::mutex mutex;
    std::vector<StatusMessage_t> statusMessages;
    testsupport::TempDir dir;
    Model model;
};

std::string nested(int levels) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<current_observation>\r\n<location>Denton, TX</location>";
    for (int i = 0; i < levels; ++i) {
        body += "<n>";
    }
    for (int i = 0; i < levels; ++i) {
        body += "</n>";
    }
    return body + "\n</current_observation>\n";
}

// Runs one provider update on the scheduler's runner thread, as the program does.
class UpdateTask : public vpcore::IScheduledTask {
public:
    // Holds references, so the provider, the model and the counters must outlive the scheduler's
    // run. The counters are atomics because the test thread reads them while the runner writes
    // them.
    UpdateTask(ObservationProvider& provider, IWeatherModel& model, std::atomic<int>& passed,
               std::atomic<int>& done)
        : provider(provider), model(model), passed(passed), done(done) {}
    // done is incremented after passed, so once the test sees done equal to the number of rounds,
    // every passed increment is visible too.
    bool performTask() override {
        const bool result = provider.update(&model);
        if (result) {
            ++passed;
        }
        ++done;
        return result;
    }
    std::string getTaskName() const override { return "File Update"; }
    bool contributesToProgressBar() const override { return false; }
    std::string getDescription() const override { return std::string(); }

private:
    ObservationProvider& provider;
    IWeatherModel& model;
    std::atomic<int>& passed;
    std::atomic<int>& done;
};

}  // namespace

// An observation of `nodes` tree nodes on one line: the root, its location with its text
// (three nodes), then `unit`, which makes `unitNodes` nodes, as often as fits.
std::string manyNodes(int nodes, const std::string& unit = "<a/>", int unitNodes = 1) {
    std::string body = "<current_observation><location>Denton, TX</location>";
    // Integer division leaves out any part of a unit that does not fit. For example, nodes = 10
    // with unitNodes = 2 gives 3 units, so 3 + 3 × 2 = 9 nodes. Asking for the limit plus one
    // unit's nodes always adds exactly one unit.
    const int units = (nodes - 3) / unitNodes;
    // Reserving once avoids repeated reallocation when millions of units are appended.
    body.reserve(body.size() + static_cast<std::size_t>(units) * unit.size() + 32);
    for (int i = 0; i < units; ++i) {
        body += unit;
    }
    return body + "</current_observation>";
}

// Each refused reply must fail with a parse error, one status message and a matching log line, and
// must fail quickly. Replies at the limits must still be read up to their location.
TEST_F(FileProviderTest, DeepLargeOrCrowdedRepliesAreRefusedBeforeADocumentIsBuilt) {
    const int limit = AbstractXMLWeatherInfoProvider::MAX_DOCUMENT_DEPTH;
    const int nodeLimit = AbstractXMLWeatherInfoProvider::MAX_DOCUMENT_NODES;
    const std::string tooLarge = std::to_string(AbstractXMLWeatherInfoProvider::MAX_DOCUMENT_BYTES);
    // Padding with spaces inside <pad> brings the reply to exactly one byte over
    // MAX_DOCUMENT_BYTES: the padding length is the cap plus one minus the prefix and the closing
    // tags.
    std::string oversized = "<current_observation><location>Denton, TX</location><pad>";
    const std::string closing = "</pad></current_observation>";
    oversized.append(
        AbstractXMLWeatherInfoProvider::MAX_DOCUMENT_BYTES + 1 - oversized.size() - closing.size(),
        ' ');
    oversized += closing;
    struct Case {
        const char* name;
        std::string body;
        const char* error;  // the start of the parse error; null when accepted
    };
    // Only the start of the message is compared, because the column differs from case to case.
    const char* const crowded = "Error parsing document: more than 160000 nodes line: 1 col: ";
    std::vector<Case> cases = {
        {"as deep as accepted", nested(limit - 1), nullptr},
        {"one level deeper", nested(limit),
         "Error parsing document: elements nested deeper than 256 levels line: 3 col: "},
        // A broken proxy: a full parse of this took minutes and freeing it overflowed the stack.
        {"two hundred thousand levels", nested(200000),
         "Error parsing document: elements nested deeper than 256 levels line: 3 col: "},
        {"one byte over the size cap", oversized,
         "Error parsing document: the document has 16777217 bytes, more than the 16777216 "
         "accepted"},
        {"as many nodes as accepted", manyNodes(nodeLimit), nullptr},
        {"one element more", manyNodes(nodeLimit + 1), crowded},
        // Within the byte limit, but a tree of it took more than a gigabyte.
        {"four million empty elements", manyNodes(4000000), crowded},
    };
    // Every kind of node the tree keeps counts, one more than accepted of each; the last two
    // nearly fill 16 MiB: such documents made trees of 501 MB and 765 MB.
    const struct {
        // unit is what manyNodes repeats, and nodes is how many tree nodes one unit counts as
        // toward the node limit.
        const char* name;
        std::string unit;
        int nodes;
    } kinds[] = {
        // An attribute counts as two nodes, an element's table of attributes as 14.
        {"attributes", "<a b=\"1\"/>", 17},
        {"many attributes", "<a b=\"1\" c=\"2\" d=\"3\"/>", 21},
        {"namespace declarations", "<a xmlns:p=\"u\"/>", 17},
        {"undeclared prefixes", "<p:a/>", 1},
        {"text between elements", "t<a/>", 2},
        {"CDATA sections", "<![CDATA[c]]>", 1},
        {"comments", "<!---->", 1},
        {"processing instructions", "<?p?>", 1},
    };
    // Each kind adds a reply at the node limit, which is accepted, and one with one unit more,
    // which is refused.
    for (const auto& kind : kinds) {
        cases.push_back({kind.name, manyNodes(nodeLimit, kind.unit, kind.nodes), nullptr});
        cases.push_back(
            {kind.name, manyNodes(nodeLimit + kind.nodes, kind.unit, kind.nodes), crowded});
    }
    // Each "<!---->" is 7 bytes and one node. Asking for MAX_DOCUMENT_BYTES / 8 nodes keeps the
    // reply under the byte cap but far over the node limit. The processing-instruction case does
    // the same with 5-byte units and / 6.
    cases.push_back({"16 MiB of comments",
                     manyNodes(AbstractXMLWeatherInfoProvider::MAX_DOCUMENT_BYTES / 8, "<!---->"),
                     crowded});
    cases.push_back({"16 MiB of processing instructions",
                     manyNodes(AbstractXMLWeatherInfoProvider::MAX_DOCUMENT_BYTES / 6, "<?p?>"),
                     crowded});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statusMessages.clear();
        // Only <location> is required, so the synthetic bodies pass validation and only the limits
        // decide the outcome.
        FileProvider provider(dir.writeFile("reply.xml", c.body), {"location"});
        LogCapture log;

        // The time is measured so that a refusal can be shown not to come from a full parse.
        const auto started = std::chrono::steady_clock::now();
        const bool updated = provider.update(&model);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        if (c.error == nullptr) {
            EXPECT_TRUE(updated);
            EXPECT_EQ(provider.locationText, "Denton, TX");
            continue;
        }
        EXPECT_FALSE(updated);
        ASSERT_TRUE(provider.caught.has_value());
        EXPECT_EQ(provider.caught->getErrorCode(), vpcore::VP_PARSE_ERROR);
        const std::string message = provider.caught->what();
        EXPECT_EQ(message.rfind(c.error, 0), 0u) << message;
        EXPECT_TRUE(log.contains("ERROR: " + message + "\n")) << log.text();
        ASSERT_EQ(statusMessages.size(), 1u);
        EXPECT_EQ(statusMessages[0].message, "Could not update current weather. ");
        // Refused in a time that has nothing to do with a full parse (minutes, see above).
        EXPECT_LT(seconds, 30.0);
    }
}

namespace {

// A plain function is registered as the handler, so the count lives in a global atomic that the
// handler can reach from whatever thread calls it.
std::atomic<int> connectionReports{0};

void countConnectionReport(vpcore::NetworkConnectionFlag) {
    ++connectionReports;
}

}  // namespace

TEST_F(FileProviderTest, UpdatesOnTheRunnerThreadWhileTheGuiThreadUsesTheService) {
    const std::string good = std::string(OMBRIX_FIXTURE_DIR) + "/providers/observation_good.xml";
    const std::string missing =
        std::string(OMBRIX_FIXTURE_DIR) + "/providers/observation_missing_elements.xml";
    FileProvider runnerProvider(good);
    std::atomic<int> passed{0};
    std::atomic<int> done{0};
    const int rounds = 5;
    vpcore::TaskScheduler& scheduler = vpcore::TaskScheduler::instance();
    for (int i = 0; i < rounds; ++i) {
        // All rounds are queued before the scheduler starts, so the runner finds them waiting.
        scheduler.queueTask(new UpdateTask(runnerProvider, model, passed, done));
    }
    LogCapture log;
    vpcore::RemoteResourceService& service = vpcore::RemoteResourceService::instance();
    scheduler.startScheduler();

    // What the GUI thread does meanwhile: it registers a handler and reads the outcome. Two
    // fetches at once are left out: Qt guards its own shared data with locks that the race
    // detector cannot see.
    int registered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // At least one round: on a loaded machine the runner may finish before this loop starts.
    do {
        // At most 20 handlers are registered, so the loop keeps reading the service without
        // growing its handler list without end.
        if (registered < 20) {
            service.registerNetworkConnectionHandler(
                fastdelegate::FastDelegate1<vpcore::NetworkConnectionFlag>(&countConnectionReport));
            ++registered;
        }
        // Successful file fetches leave the service connected and never record a timeout error.
        EXPECT_TRUE(service.isNetworkConnected());
        EXPECT_NE(service.getLastError(), QNetworkReply::TimeoutError);
        // Switched on by every fetch of a provider.
        static_cast<void>(service.isSanityCheckConnectionEnabled());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (done < rounds && std::chrono::steady_clock::now() < deadline);
    // Waits for the remaining rounds, then shuts the scheduler down before the assertion, so the
    // scheduler stops even when a round never finished.
    const bool finished = testsupport::waitUntil([&] { return done == rounds; }, 30000);
    scheduler.shutdown();
    ASSERT_TRUE(finished);
    EXPECT_EQ(passed, rounds);
    EXPECT_EQ(runnerProvider.locationText, "San Jos\u00e9 International Airport, CA");
    // The scheduler logs this line once for each round that returned true.
    EXPECT_EQ(log.count("INFO: TaskScheduler - task <File Update> completed successfully"), rounds);

    // And the GUI thread's own check of a feed takes the same road.
    FileProvider goodFeed(good);
    FileProvider unsupportedFeed(missing);
    // test() on the test thread reads the files through the same service as the runner's updates.
    EXPECT_TRUE(goodFeed.test());
    EXPECT_FALSE(unsupportedFeed.test());
    // At least one registered handler was called during the fetches.
    EXPECT_GT(connectionReports, 0);
}
