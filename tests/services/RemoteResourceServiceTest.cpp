/*
 * Drives the process-wide fetch service against a local test HTTP server, local files and FIFOs,
 * and checks what each getResource call leaves behind: the reply it returns, the error text
 * written into the caller's string, getLastError, isNetworkConnected and the flags passed to
 * registered connection handlers. The fixture gives every test a fresh server and a reference to
 * the one service. It turns the connectivity check off before and after each test and drains the
 * flag recorder, so each test sees only its own flags. Several tests fetch on a QThread with no
 * event loop; the worker holds a mutex for its whole run and the test takes it after wait() to
 * read the results. Time-outs are passed as whole seconds, or in one test as a QDeadlineTimer.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "HttpTestServer.h"
#include "SchedulerTestSupport.h"
#include "TempDir.h"
#include "services/HttpReply.h"
#include "services/RemoteResourceService.h"
#include "services/ServiceHost.h"
#include "services/TaskScheduler.h"

using testsupport::HttpTestServer;
using vpcore::NetworkConnectionFlag;
using vpcore::RemoteResourceService;

namespace {

// The service keeps its handlers for the life of the process, so one static recorder is
// registered once and cleared by every test.
class FlagRecorder {
public:
    // Called by the service from whatever thread fetches, hence the lock. Flags are stored as ints
    // so expectations can compare plain vectors: across these tests 0 follows a fetch after which
    // the service counts itself connected, and 1 the one case where it does not.
    static void record(NetworkConnectionFlag flag) {
        std::lock_guard<std::mutex> lock(mutex());
        flags().push_back(static_cast<int>(flag));
    }
    // Swapping with an empty vector returns everything recorded since the last take and leaves the
    // store empty in one locked step, so a flag arriving meanwhile lands in this batch or the next
    // and is not lost.
    static std::vector<int> take() {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<int> taken;
        taken.swap(flags());
        return taken;
    }
    // call_once registers the handler a single time however many tests run; registering again in
    // each SetUp would add another handler, and a single fetch would then record {0, 0} where the
    // tests expect {0}.
    static void registerOnce() {
        static std::once_flag once;
        std::call_once(once, [] {
            RemoteResourceService::instance().registerNetworkConnectionHandler(
                fastdelegate::FastDelegate1<NetworkConnectionFlag>(&FlagRecorder::record));
        });
    }

private:
    // Function-local statics are built on first use, so the mutex and the store exist before any
    // handler call, whatever order the file's static objects are initialised in.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<int>& flags() {
        static std::vector<int> f;
        return f;
    }
};

// Names under .invalid never resolve; a failed lookup returns well before the time-out, which
// is generous for resolvers that answer slowly.
const QString kUnresolvable = QStringLiteral("http://nosuchhost.invalid/obs.xml");
// Time-outs are given to getResource in seconds: the slow-server test passes 1 and expects the
// call back between 900 and 1700 ms.
const int kLookupTimeout = 20;

class RemoteResourceServiceTest : public ::testing::Test {
protected:
    // Turning the connectivity check off makes each test start the same way whatever the test
    // before left; only tests that enable it expect a request to the check page. take() discards
    // flags left by earlier tests, including tests outside this fixture.
    void SetUp() override {
        SKIP_FETCH_TESTS_UNDER_TSAN();
        FlagRecorder::registerOnce();
        FlagRecorder::take();
        service.enableSanityCheckConnection(false);
    }
    // The service outlives the test, so the check and the check page address a test set are reset
    // here, also when an assertion ended the test early.
    void TearDown() override {
        service.enableSanityCheckConnection(false);
        qunsetenv("OMBRIX_CONNECTIVITY_URL");
    }

    QString url(const std::string& pathAndQuery) const {
        return QString::fromStdString(server.url(pathAndQuery));
    }
    // The time-out defaults to five seconds, which a local answer never needs; tests that want a
    // time-out pass a smaller one.
    std::unique_ptr<QNetworkReply> fetch(const std::string& pathAndQuery, QString& error,
                                         int timeout = 5) {
        return service.getResource(url(pathAndQuery), error, timeout);
    }
    // A missing attribute converts to 0, so a reply without an HTTP status reads as 0 instead of
    // failing.
    static int statusOf(const QNetworkReply& reply) {
        return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // A new server for each test, so routes and request counts start empty.
    HttpTestServer server;
    // A reference: every test and every worker thread works on the one process-wide instance.
    RemoteResourceService& service = RemoteResourceService::instance();
};

// A plain success: the document arrives whole, NoError is set, the service counts itself connected
// and the recorder gets one 0 for the single fetch.
TEST_F(RemoteResourceServiceTest, FetchesTheDocumentAndNamesTheProgram) {
    server.addRoute("/xml/current_obs/KXYZ.xml", HttpTestServer::ok("<current_observation/>"));
    // The error starts non-empty, so the test sees that a successful fetch clears it rather than
    // leaving it alone.
    QString error = "stale";

    auto reply = fetch("/xml/current_obs/KXYZ.xml", error);

    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->readAll().toStdString(), "<current_observation/>");
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(service.getLastError(), QNetworkReply::NoError);
    EXPECT_TRUE(service.isNetworkConnected());
    EXPECT_EQ(FlagRecorder::take(), std::vector<int>{0});

    // The program, its version and its home page, where the home host is said to be.
    qputenv("OMBRIX_HOME_HOST", "home.test:8443");
    // The home host is read per fetch: with the variable set, this second request's User-Agent
    // names home.test:8443 instead of the default host.
    fetch("/xml/current_obs/KXYZ.xml", error);
    // Unset straight away so no later fetch, in this test or another, sends the changed
    // User-Agent.
    qunsetenv("OMBRIX_HOME_HOST");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::pair<std::string, const char*> expected[] = {
        {requests[0].header("User-Agent"), "ombrix\\.example\\.org"},
        {requests[1].header("User-Agent"), "home\\.test:8443"},
    };
    for (const auto& sent : expected) {
        // \A and \z anchor the pattern to the whole header, so any text before or after it fails
        // the match.
        EXPECT_TRUE(QRegularExpression(
                        QString("\\AOmbrix/\\d+\\.\\d+ \\(\\+https://%1/\\)\\z").arg(sent.second))
                        .match(QString::fromStdString(sent.first))
                        .hasMatch())
            << sent.first;
    }
}

// The same three paths are fetched twice, six requests in all, and every one must carry
// "Connection: close"; toLower accepts the value in any case.
TEST_F(RemoteResourceServiceTest, EachFetchAsksForAConnectionOfItsOwn) {
    // One after another on one thread, as the location page fetches: none may rely on a
    // connection left open by the one before.
    const char* const paths[] = {"/Ombrix.version", "/a.xml", "/xml/current_obs/KXYZ.xml"};
    for (const char* path : paths) {
        // Each body names its own path, so a reply carried over from another request would show up
        // in the comparison.
        server.addRoute(path, HttpTestServer::ok(std::string("<b>") + path + "</b>"));
    }
    for (int round = 0; round < 2; ++round) {
        for (const char* path : paths) {
            SCOPED_TRACE(path);
            QString error;
            auto reply = fetch(path, error);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(reply->readAll().toStdString(), std::string("<b>") + path + "</b>");
        }
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.target);
        EXPECT_EQ(QString::fromStdString(request.header("Connection")).toLower().toStdString(),
                  "close");
    }
}

// Each error status maps to its Qt network error, yet the reply still comes back with its status
// and body, and the host counts as reachable, so the recorder gets one 0 per case, four in all.
TEST_F(RemoteResourceServiceTest, HttpErrorStatusesAreReportedWithTheirBody) {
    const std::pair<int, QNetworkReply::NetworkError> cases[] = {
        {404, QNetworkReply::ContentNotFoundError},
        {403, QNetworkReply::ContentAccessDenied},
        {500, QNetworkReply::InternalServerError},
        {503, QNetworkReply::ServiceUnavailableError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string path = "/status/" + std::to_string(c.first);
        server.addRoute(path, HttpTestServer::status(c.first, "failure page"));
        QString error;

        auto reply = fetch(path, error);

        EXPECT_EQ(service.getLastError(), c.second);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(statusOf(*reply), c.first);
        EXPECT_EQ(reply->readAll().toStdString(), "failure page");
        EXPECT_TRUE(service.isNetworkConnected());
    }
    EXPECT_EQ(FlagRecorder::take(), std::vector<int>(4, 0));
}

// Local files go through one network manager per thread; web addresses through none.
TEST_F(RemoteResourceServiceTest, EachThreadReadsFilesThroughOneManagerFreedWhenTheThreadEnds) {
    // The file: URL of a one-byte file, fetched twice on this thread and twice on a worker; the
    // http route /doc is used to show that web addresses carry no manager.
    testsupport::TempDir dir;
    const QString file =
        QUrl::fromLocalFile(QString::fromStdString(dir.writeFile("doc.xml", "x"))).toString();
    server.addRoute("/doc", HttpTestServer::ok("x"));
    QString error;
    auto first = service.getResource(file, error, 5);
    auto second = service.getResource(file, error, 5);

    // The reply has no QObject parent, so the unique_ptr returned is its only owner and resetting
    // it leaves the manager alone.
    EXPECT_EQ(first->parent(), nullptr);
    ASSERT_NE(first->manager(), nullptr);
    // Two fetches on one thread share one manager, and that manager lives on this thread.
    EXPECT_EQ(first->manager(), second->manager());
    EXPECT_EQ(first->manager()->thread(), QThread::currentThread());
    // An http fetch returns a reply with no manager at all.
    EXPECT_EQ(fetch("/doc", error)->manager(), nullptr);

    QPointer<QNetworkAccessManager> workerManager;
    QNetworkAccessManager* workerManagerAddress = nullptr;
    std::mutex results;  // the QThread's join is invisible to ThreadSanitizer
    // The worker holds the lock while it fetches; the test takes it only after wait(), which
    // orders the worker's writes before the reads below.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        std::lock_guard<std::mutex> lock(results);
        QString workerError;
        for (int i = 0; i < 2; ++i) {
            auto reply = RemoteResourceService::instance().getResource(file, workerError, 5);
            EXPECT_TRUE(workerError.isEmpty()) << workerError.toStdString();
            // The first round finds no address stored yet; the second must see the same manager
            // again.
            EXPECT_TRUE(workerManagerAddress == nullptr ||
                        workerManagerAddress == reply->manager());
            workerManagerAddress = reply->manager();
            // The QPointer clears itself when the manager is destroyed, which the raw address
            // cannot show; the address is kept to compare with this thread's manager.
            workerManager = reply->manager();
        }
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    std::lock_guard<std::mutex> lock(results);

    // Each thread has a manager of its own.
    EXPECT_NE(workerManagerAddress, first->manager());
    // Freed as its thread ended; this thread's manager lives on.
    EXPECT_TRUE(workerManager.isNull());
    // Resetting the first reply frees only the reply: a new fetch on this thread still gets the
    // manager the second reply holds.
    first.reset();
    EXPECT_EQ(service.getResource(file, error, 5)->manager(), second->manager());
}

// /slow answers after 1800 ms, past the one-second time-out. /next starts at about one second and
// answers at about 2500 ms, so it is still waiting when /slow's late answer arrives at about 1800
// ms; a reply mixed up with the old connection would read "late".
TEST_F(RemoteResourceServiceTest, SlowServerTimesOutAndItsLateAnswerLeavesTheNextRequestAlone) {
    server.addRoute("/slow", HttpTestServer::delayed(HttpTestServer::ok("late"), 1800));
    // The next request is still waiting when the late answer arrives.
    server.addRoute("/next", HttpTestServer::delayed(HttpTestServer::ok("next"), 1500));
    QString error;

    QElapsedTimer clock;
    clock.start();
    auto slow = fetch("/slow", error, 1);
    // Measured around the fetch alone: 900 to 1700 ms shows the call returned at its one-second
    // deadline, not when the answer came at 1800 ms.
    const qint64 waited = clock.elapsed();

    EXPECT_EQ(error.toStdString(), "Timed out.");
    EXPECT_EQ(service.getLastError(), QNetworkReply::TimeoutError);
    // Pins the enumerator's numeric value as well as its name.
    EXPECT_EQ(static_cast<int>(service.getLastError()), 4);
    // Ended at the deadline: nothing reads on for it.
    EXPECT_TRUE(slow->isFinished());
    // timedOut() reads the time-out off the reply itself, apart from getLastError, which the next
    // fetch overwrites.
    EXPECT_TRUE(RemoteResourceService::timedOut(*slow));
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 1700);
    // A time-out still counts as connected: one 0.
    EXPECT_EQ(FlagRecorder::take(), std::vector<int>{0});

    auto next = fetch("/next", error, 5);

    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(service.getLastError(), QNetworkReply::NoError);
    EXPECT_EQ(next->readAll().toStdString(), "next");
    // Each path was asked exactly once, so the timed-out fetch was not retried.
    EXPECT_EQ(server.requestCount("/slow"), 1);
    EXPECT_EQ(server.requestCount("/next"), 1);
}

// Each case points /moved at /target.xml in a different way, and each must end at the target with
// status 200 and its body, without an error.
TEST_F(RemoteResourceServiceTest, FollowsARedirectByLocationOrAnchor) {
    struct Case {
        const char* name;
        HttpTestServer::Response redirect;
    };
    server.addRoute("/target.xml", HttpTestServer::ok("<target/>"));
    // Covers 301, 302, 303, 307 and 308, with a Location header or only an anchor in the body,
    // absolute or relative; "target.xml" without a slash resolves against /moved to /target.xml.
    const Case cases[] = {
        {"302 with Location", HttpTestServer::redirect(302, server.url("/target.xml"))},
        {"301 with Location", HttpTestServer::redirect(301, server.url("/target.xml"))},
        {"301 with an anchor only", HttpTestServer::anchorRedirect(301, server.url("/target.xml"))},
        {"302 with an anchor only", HttpTestServer::anchorRedirect(302, server.url("/target.xml"))},
        {"302 with a relative Location", HttpTestServer::redirect(302, "/target.xml")},
        {"301 with a relative anchor", HttpTestServer::anchorRedirect(301, "target.xml")},
        {"303 with Location", HttpTestServer::redirect(303, server.url("/target.xml"))},
        {"307 with a relative Location", HttpTestServer::redirect(307, "target.xml")},
        {"308 with Location", HttpTestServer::redirect(308, server.url("/target.xml"))},
        {"308 with an anchor only", HttpTestServer::anchorRedirect(308, "/target.xml")},
    };
    int expectedTargetRequests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Adding /moved again replaces its answer each round, so /moved is asked ten times in all.
        server.addRoute("/moved", c.redirect);
        QString error;

        auto reply = fetch("/moved", error);

        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(statusOf(*reply), 200);
        EXPECT_EQ(reply->readAll().toStdString(), "<target/>");
        EXPECT_EQ(reply->url().path().toStdString(), "/target.xml");
        // The counter rises by one per case, so each redirect led to exactly one request for the
        // target.
        EXPECT_EQ(server.requestCount("/target.xml"), ++expectedTargetRequests);
    }
    EXPECT_EQ(server.requestCount("/moved"), 10);
    // One flag per fetch, not one per hop.
    EXPECT_EQ(FlagRecorder::take(), std::vector<int>(10, 0));
}

// Only the first body's anchor has the accepted form; it is followed once, and the second anchor,
// /other, never. Single quotes, upper-case tags, an unclosed quote, no anchor or an empty body
// leave nothing to follow.
TEST_F(RemoteResourceServiceTest, AnchorMustBeADoubleQuotedLowerCaseHref) {
    server.addRoute("/target.xml", HttpTestServer::ok("<target/>"));
    const std::string target = server.url("/target.xml");
    const std::pair<std::string, bool> bodies[] = {
        {"<p>see <a href=\"" + target + "\">here</a> or <a href=\"/other\">there</a></p>", true},
        {"<a href='" + target + "'>here</a>", false},
        {"<A HREF=\"" + target + "\">here</A>", false},
        {"<a href=\"" + target, false},
        {"no anchor at all", false},
        {"", false},
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.first);
        server.addRoute("/moved", HttpTestServer::status(301, body.first));
        const int before = server.requestCount("/target.xml");
        QString error;

        auto reply = fetch("/moved", error);

        if (body.second) {
            EXPECT_EQ(statusOf(*reply), 200);
            EXPECT_EQ(server.requestCount("/target.xml"), before + 1);
        } else {
            // Nothing to follow: the redirect reply itself comes back, its body still whole.
            EXPECT_EQ(statusOf(*reply), 301);
            EXPECT_EQ(reply->readAll().toStdString(), body.first);
            EXPECT_EQ(server.requestCount("/target.xml"), before);
            EXPECT_EQ(server.requestCount("/other"), 0);
        }
    }
}

// Each case builds a chain of redirects of the listed codes and fetches its first address; chains
// within the limit end at the document, the six-hop chain ends in TooManyRedirectsError.
TEST_F(RemoteResourceServiceTest, FollowsAChainOfUpToFiveRedirectsOfEveryKind) {
    struct Case {
        const char* name;
        std::vector<int> codes;  // of each hop, in order
    };
    const Case cases[] = {
        {"two hops", {302, 301}},
        {"five hops", {301, 302, 303, 307, 308}},
        {"six hops", {302, 302, 302, 302, 302, 302}},
        {"303 then 302", {303, 302}},
        {"307 then 301", {307, 301}},
        {"308 then 302", {308, 302}},
        {"302 then 303", {302, 303}},
        {"301 then 307", {301, 307}},
        {"302 then 308", {302, 308}},
    };
    // The round number goes into the base path, so each case has its own routes and request
    // counts.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // /chainN/0 -> /chainN/1 -> ... -> /chainN/<hops>, the document; relative and absolute
        // Locations by turns.
        const std::string base = "/chain" + std::to_string(++round) + "/";
        const int hops = static_cast<int>(c.codes.size());
        for (int hop = 0; hop < hops; ++hop) {
            const std::string next = std::to_string(hop + 1);
            // Even hops give an absolute Location, odd hops the bare next number, which resolves
            // against the /chainN/ folder: for two hops, /chain1/0 points to the full address of
            // /chain1/1, and /chain1/1 to "2", that is /chain1/2, the document.
            server.addRoute(base + std::to_string(hop),
                            HttpTestServer::redirect(
                                c.codes[hop], hop % 2 == 0 ? server.url(base + next) : next));
        }
        server.addRoute(base + std::to_string(hops), HttpTestServer::ok("<end/>"));
        QString error;

        auto reply = fetch(base + "0", error);

        // Hops past the limit are not asked. For "six hops", min(6, MAX_REDIRECTS + 1) is 6 with
        // the limit of five the error text names, so /chain3/0 to /chain3/5 are each asked once
        // and /chain3/6 never.
        for (int hop = 0; hop < std::min(hops, RemoteResourceService::MAX_REDIRECTS + 1); ++hop) {
            EXPECT_EQ(server.requestCount(base + std::to_string(hop)), 1) << hop;
        }
        // One flag per fetch, whatever the chain's length.
        EXPECT_EQ(FlagRecorder::take(), std::vector<int>{0});
        if (hops <= RemoteResourceService::MAX_REDIRECTS) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(statusOf(*reply), 200);
            EXPECT_EQ(reply->readAll().toStdString(), "<end/>");
            EXPECT_EQ(reply->url().toString().toStdString(),
                      server.url(base + std::to_string(hops)));
            continue;
        }
        // The sixth is not followed, and the error names the whole chain.
        EXPECT_EQ(server.requestCount(base + std::to_string(hops)), 0);
        EXPECT_EQ(service.getLastError(), QNetworkReply::TooManyRedirectsError);
        EXPECT_TRUE(error.startsWith("Too many redirects: ")) << error.toStdString();
        EXPECT_TRUE(error.contains("more than 5 redirects")) << error.toStdString();
        // The error lists every address of the chain, the last Location that was not followed
        // included: seven addresses for six hops.
        for (int hop = 0; hop <= hops; ++hop) {
            EXPECT_TRUE(error.contains(url(base + std::to_string(hop)))) << error.toStdString();
        }
    }
}

// /loop's hostile route and the /a, /b pair each lead back to their start. The loop is told as
// soon as an address repeats, so each route is asked once, and the error begins and ends with the
// starting address.
TEST_F(RemoteResourceServiceTest, ARedirectLoopIsARetrievalErrorAtOnce) {
    server.addRoute("/loop", HttpTestServer::hostile("redirect-loop"));
    server.addRoute("/a", HttpTestServer::redirect(302, "/b"));
    server.addRoute("/b", HttpTestServer::redirect(307, server.url("/a")));
    for (const char* path : {"/loop", "/a"}) {
        SCOPED_TRACE(path);
        QString error;

        auto reply = fetch(path, error);

        EXPECT_EQ(service.getLastError(), QNetworkReply::TooManyRedirectsError);
        EXPECT_TRUE(error.startsWith("Too many redirects: " + url(path) + " -> "))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith(" -> " + url(path) + " (a loop).")) << error.toStdString();
        EXPECT_EQ(FlagRecorder::take(), std::vector<int>{0});
    }
    EXPECT_EQ(server.requestCount("/loop"), 1);
    EXPECT_EQ(server.requestCount("/a"), 1);
    EXPECT_EQ(server.requestCount("/b"), 1);
}

// With the check off, a failed host lookup leaves the connected state alone: still connected, one
// 0, and the check page set in the environment is not asked.
TEST_F(RemoteResourceServiceTest, UnresolvableHostWithoutTheCheckCountsAsConnected) {
    server.addRoute("/", HttpTestServer::ok("<html>front page</html>", "text/html"));
    qputenv("OMBRIX_CONNECTIVITY_URL", server.url("/").c_str());
    QString error;

    auto reply = service.getResource(kUnresolvable, error, kLookupTimeout);

    EXPECT_EQ(service.getLastError(), QNetworkReply::HostNotFoundError);
    // Pins the numeric value of HostNotFoundError too.
    EXPECT_EQ(static_cast<int>(service.getLastError()), 3);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(service.isNetworkConnected());
    EXPECT_EQ(FlagRecorder::take(), std::vector<int>{0});
    EXPECT_EQ(server.requestCount("/"), 0);  // the check page is left alone
}

TEST_F(RemoteResourceServiceTest, UnresolvableHostAndCheckPageMeansNoNetwork) {
    // A fetch with the check still off records the error text a failed lookup gives, to compare
    // once the check is on.
    QString firstError;
    service.getResource(kUnresolvable, firstError, kLookupTimeout);
    FlagRecorder::take();
    // The check page is itself unresolvable, so both lookups fail and the service counts itself
    // disconnected, reporting one 1.
    qputenv("OMBRIX_CONNECTIVITY_URL", "http://connectivity-check.invalid/");
    service.enableSanityCheckConnection(true);
    QString error;

    auto reply = service.getResource(kUnresolvable, error, kLookupTimeout);

    EXPECT_FALSE(service.isNetworkConnected());
    EXPECT_EQ(FlagRecorder::take(), std::vector<int>{1});
    // The outcome reported is that of the document asked for, not of the check.
    EXPECT_EQ(service.getLastError(), QNetworkReply::HostNotFoundError);
    // The check's own failure leaves the document's error text and status as they were, and the
    // reply returned is the document's.
    EXPECT_EQ(error, firstError);
    EXPECT_EQ(reply->url().host(), "nosuchhost.invalid");

    // The next successful request counts as connected again.
    server.addRoute("/doc", HttpTestServer::ok("x"));
    // The next success flips the state back and reports a 0.
    fetch("/doc", error);
    EXPECT_TRUE(service.isNetworkConnected());
    EXPECT_EQ(FlagRecorder::take(), std::vector<int>{0});
}

// With the check page reachable, the failed lookup brings one request to it and the state stays
// connected; a 404 from a reachable host is no lookup failure, so the check page is not asked a
// second time.
TEST_F(RemoteResourceServiceTest, CheckPageReachableMeansConnectedAndOnlyHostLookupsAreChecked) {
    server.addRoute("/", HttpTestServer::ok("<html>front page</html>", "text/html"));
    qputenv("OMBRIX_CONNECTIVITY_URL", server.url("/").c_str());
    service.enableSanityCheckConnection(true);
    ASSERT_TRUE(service.isSanityCheckConnectionEnabled());
    QString error;

    auto reply = service.getResource(kUnresolvable, error, kLookupTimeout);

    EXPECT_EQ(server.requestCount("/"), 1);
    EXPECT_TRUE(service.isNetworkConnected());
    EXPECT_EQ(service.getLastError(), QNetworkReply::HostNotFoundError);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(FlagRecorder::take(), std::vector<int>{0});

    server.addRoute("/missing", HttpTestServer::status(404));
    fetch("/missing", error);
    EXPECT_EQ(service.getLastError(), QNetworkReply::ContentNotFoundError);
    EXPECT_EQ(server.requestCount("/"), 1);
}

// QThread::create runs the function without starting an event loop, so the fetch has to complete
// by itself; the reply belongs to the worker thread.
TEST_F(RemoteResourceServiceTest, FetchesFromAWorkerThreadWithoutItsOwnEventLoop) {
    server.addRoute("/forecast", HttpTestServer::ok("<dwml/>"));
    const QString target = url("/forecast");
    std::string body;
    QString error = "unset";
    bool onWorker = false;
    // The join of a QThread is invisible to ThreadSanitizer; the mutex makes the hand-over
    // of the results explicit.
    std::mutex results;

    std::unique_ptr<QThread> worker(QThread::create([&] {
        std::lock_guard<std::mutex> lock(results);
        auto reply = RemoteResourceService::instance().getResource(target, error, 5);
        body = reply->readAll().toStdString();
        onWorker = reply->thread() == QThread::currentThread();
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    std::lock_guard<std::mutex> lock(results);

    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(body, "<dwml/>");
    EXPECT_EQ(FlagRecorder::take(), std::vector<int>{0});
}

// A FIFO in a temporary folder. Opened for reading it waits for a writer: should a fetch open
// it after all, a writer comes after 10 s, so that the test fails instead of hanging.
class Fifo {
public:
    // dir is declared before path, so it exists when filePath names the FIFO. The rescuer waits up
    // to 10 s, or until the destructor sets done, then opens the FIFO for writing without
    // blocking.
    Fifo() : path(dir.filePath("hostile.fifo")) {
        ok = ::mkfifo(path.c_str(), 0600) == 0;
        rescuer = std::thread([this] {
            schedtest::waitUntil([this] { return done.load(); }, 10000);
            // A non-blocking write open of a FIFO fails while nobody has it open for reading, so
            // success means a reader was waiting; the open also releases that reader.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
        });
    }
    // done lets the rescuer stop waiting at once, so a passing test does not spend 10 s here; join
    // keeps the thread from outliving dir and path.
    ~Fifo() {
        done = true;
        rescuer.join();
    }
    testsupport::TempDir dir;
    const std::string path;
    bool ok = false;
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};  // someone was reading it
    std::thread rescuer;
};

TEST_F(RemoteResourceServiceTest, ABodyPastTheLimitIsNotReadFurtherAndRefused) {
    // 64 << 10 is 65,536 bytes. The refused sizes read back are 65,537 for the announced length
    // and the local file, -1 for the endless body whose size is never known, and 0 for a body of
    // exactly 65,536 bytes, which is accepted.
    const qint64 limit = 64 << 10;
    testsupport::TempDir dir;
    const QString largeFile = QUrl::fromLocalFile(QString::fromStdString(dir.writeFile(
                                                      "large.xml", std::string(limit + 1, 'x'))))
                                  .toString();
    server.addRoute("/announced", HttpTestServer::ok(std::string(limit + 1, 'x')));
    server.addRoute("/endless", HttpTestServer::hostile("endless"));
    server.addRoute("/at-limit", HttpTestServer::ok(std::string(limit, 'x')));
    struct Case {
        const char* name;
        QString url;
        qint64 refusedSize;  // 0: accepted
    };
    const Case cases[] = {
        {"a length announced past the limit", url("/announced"), limit + 1},
        {"a body that never ends", url("/endless"), -1},
        {"a local file past the limit", largeFile, limit + 1},
        {"a body of just the limit", url("/at-limit"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;

        // The fourth argument sets this fetch's size limit.
        const auto reply = service.getResource(c.url, error, 20, limit);

        EXPECT_EQ(RemoteResourceService::refusedSize(*reply), c.refusedSize);
        if (c.refusedSize == 0) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(reply->readAll().size(), limit);
            continue;
        }
        EXPECT_EQ(service.getLastError(), QNetworkReply::UnknownContentError);
        EXPECT_TRUE(error.contains("more than the")) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::number(limit))) << error.toStdString();
        // Nothing of it is handed over.
        EXPECT_FALSE(reply->isOpen());
    }
    // The endless body was read no further than the limit and what the sockets and one read
    // chunk hold; read to the time-out it would have been hundreds of megabytes.
    EXPECT_LT(server.hostileBytesStreamed(), 64LL << 20);
    // Asked for as it is, so that the size on the wire is the body's.
    EXPECT_EQ(server.requests().back().header("Accept-Encoding"), "identity");

    // Without a limit of its own a fetch takes the default, which a feed never reaches.
    QString error;
    // Without a fourth argument the same 65,537 bytes pass under the default limit.
    auto reply = fetch("/announced", error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(reply->readAll().size(), limit + 1);
}

// /slow-redirect answers after 1500 ms with a redirect to /stall, so with a two-second time-out
// only about 500 ms are left for /stall. Two fresh seconds there would end near 3500 ms, past the
// 3400 ms allowed.
TEST_F(RemoteResourceServiceTest, TheTimeOutBoundsTheWholeFetchWhateverTheServerSends) {
    server.addRoute("/trickle", HttpTestServer::hostile("trickle"));
    server.addRoute("/stall", HttpTestServer::hostile("stall"));
    // A slow redirect to a stall: the time-out is not given afresh to the target.
    server.addRoute(
        "/slow-redirect",
        HttpTestServer::delayed(HttpTestServer::redirect(302, server.url("/stall")), 1500));
    for (const char* path : {"/trickle", "/stall", "/slow-redirect"}) {
        SCOPED_TRACE(path);
        QString error;
        const auto started = std::chrono::steady_clock::now();

        const auto reply = fetch(path, error, 2);

        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(error.toStdString(), "Timed out.");
        EXPECT_EQ(service.getLastError(), QNetworkReply::TimeoutError);
        EXPECT_LT(waited, std::chrono::milliseconds(3400));
    }
    // /stall is asked twice: once directly and once through the redirect.
    EXPECT_EQ(server.requestCount("/stall"), 2);

    // A plain fetch afterwards shows that nothing of the failed fetches lingers.
    server.addRoute("/doc", HttpTestServer::ok("<doc/>"));
    QString error;
    EXPECT_EQ(fetch("/doc", error)->readAll().toStdString(), "<doc/>");
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

// setHostileTargets tells the hostile routes which local file and FIFO to redirect to. Each case
// must be refused before its target is read: the error names the refused address, the status is
// ProtocolUnknownError, the reply holds none of the file's text, and the FIFO is not opened for
// reading.
TEST_F(RemoteResourceServiceTest, RedirectsLeadOnlyToHttpAndHttpsAddresses) {
    testsupport::TempDir dir;
    const std::string secret = dir.writeFile("secret.xml", "<secret>local text</secret>");
    Fifo fifo;
    ASSERT_TRUE(fifo.ok);
    server.addRoute("/target.xml", HttpTestServer::ok("<target/>"));
    server.setHostileTargets(secret, fifo.path);
    struct Case {
        const char* name;
        HttpTestServer::Response redirect;
        const char* refusedTarget;  // the start of the address in the error
    };
    const Case cases[] = {
        {"302 to a local file", HttpTestServer::hostile("redirect-file"), "file://"},
        {"302 to a FIFO", HttpTestServer::hostile("redirect-fifo"), "file://"},
        {"302 to ftp", HttpTestServer::hostile("redirect-scheme"), "ftp://"},
        {"301 anchor to a local file", HttpTestServer::anchorRedirect(301, "file://" + secret),
         "file://"},
        {"302 to a relative address of another scheme",
         HttpTestServer::redirect(302, "gopher:/target.xml"), "gopher:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.addRoute("/moved", c.redirect);
        QString error;

        const auto reply = fetch("/moved", error);

        EXPECT_TRUE(error.startsWith(QString("Redirect to ") + c.refusedTarget))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith("refused: only http and https addresses are followed."))
            << error.toStdString();
        EXPECT_EQ(service.getLastError(), QNetworkReply::ProtocolUnknownError);
        EXPECT_FALSE(reply->readAll().contains("local text"));
        EXPECT_EQ(FlagRecorder::take(), std::vector<int>{0});
    }
    // A fetch that had opened the FIFO would have waited for the rescuer, which sets opened.
    EXPECT_FALSE(fifo.opened);

    // The next fetch is not troubled, and a redirect to https is still followed.
    server.addRoute("/moved", HttpTestServer::redirect(302, server.url("/target.xml")));
    QString error;
    EXPECT_EQ(fetch("/moved", error)->readAll().toStdString(), "<target/>");
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // A redirect to https is followed: the fetch then fails at port 1 on its own, and its error
    // does not begin with the refused-redirect text.
    server.addRoute("/secure", HttpTestServer::redirect(302, "https://127.0.0.1:1/x.xml"));
    fetch("/secure", error);
    EXPECT_FALSE(error.startsWith("Redirect to")) << error.toStdString();
}

// The FIFO is refused by its file type before it is opened, so the fetch neither blocks nor reads;
// the reply still comes back non-null, finished and empty.
TEST_F(RemoteResourceServiceTest, ALocalPathThatIsNoRegularFileIsNotOpened) {
    Fifo fifo;
    ASSERT_TRUE(fifo.ok);
    QString error;

    const auto reply = service.getResource(
        QUrl::fromLocalFile(QString::fromStdString(fifo.path)).toString(), error, 5);

    EXPECT_EQ(error.toStdString(), fifo.path + " is not a regular file.");
    EXPECT_EQ(service.getLastError(), QNetworkReply::ContentOperationNotPermittedError);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isFinished());
    EXPECT_TRUE(reply->readAll().isEmpty());
    EXPECT_FALSE(fifo.opened);
}

// The worker fetches /stall with a 60-second time-out; waiting until the server has seen the
// request makes the abort hit a fetch in flight. abortFetches, called on this thread, must end it
// in under three seconds with OperationCanceledError.
TEST_F(RemoteResourceServiceTest, AbortEndsFetchesOnOtherThreadsAndRefusesNewOnes) {
    server.addRoute("/stall", HttpTestServer::hostile("stall"));
    server.addRoute("/doc", HttpTestServer::ok("<doc/>"));
    const QString stall = url("/stall");
    std::mutex results;
    QString error;
    QNetworkReply::NetworkError code = QNetworkReply::NoError;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        std::lock_guard<std::mutex> lock(results);
        RemoteResourceService::instance().getResource(stall, error, 60);
        code = RemoteResourceService::instance().getLastError();
    }));
    worker->start();
    ASSERT_TRUE(schedtest::waitUntil([&] { return server.requestCount("/stall") == 1; }));
    const auto started = std::chrono::steady_clock::now();

    service.abortFetches();

    ASSERT_TRUE(worker->wait(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    {
        std::lock_guard<std::mutex> lock(results);
        EXPECT_EQ(code, QNetworkReply::OperationCanceledError);
        EXPECT_FALSE(error.isEmpty());
    }
    // Refused until fetches are accepted again; no request goes out meanwhile.
    QString refused;
    // While fetches are aborted, a fetch fails at once with the cancel text and sends nothing:
    // /doc is not asked until acceptFetches.
    auto reply = fetch("/doc", refused);
    EXPECT_EQ(refused.toStdString(), "Operation canceled");
    EXPECT_EQ(service.getLastError(), QNetworkReply::OperationCanceledError);
    EXPECT_EQ(server.requestCount("/doc"), 0);

    service.acceptFetches();
    QString accepted;
    EXPECT_EQ(fetch("/doc", accepted)->readAll().toStdString(), "<doc/>");
    EXPECT_TRUE(accepted.isEmpty()) << accepted.toStdString();
}

// The hanging task's first fetch stalls until shutdown ends it; its second fetch in the same run
// is refused without a request, and its body runs to the end once. After startScheduler again, the
// later task fetches /doc, so a restarted scheduler's tasks may fetch again.
TEST_F(RemoteResourceServiceTest, SchedulerShutdownEndsTheRunningTasksFetch) {
    server.addRoute("/stall", HttpTestServer::hostile("stall"));
    server.addRoute("/doc", HttpTestServer::ok("<doc/>"));
    const QString stall = url("/stall");
    const QString doc = url("/doc");
    std::atomic<int> fetchesAfterTheAbort{0};
    std::atomic<bool> secondRefused{false};
    std::atomic<bool> docFetched{false};
    schedtest::RecordingTask hanging("Hanging Fetch");
    hanging.setBody([&] {
        QString error;
        RemoteResourceService::instance().getResource(stall, error, 60);
        // A task that goes on fetching once its first fetch is ended is refused too.
        RemoteResourceService::instance().getResource(doc, error, 60);
        secondRefused = error == "Operation canceled";
        ++fetchesAfterTheAbort;
        return false;
    });
    schedtest::RecordingTask later("Later Fetch");
    later.setBody([&] {
        QString error;
        docFetched =
            RemoteResourceService::instance().getResource(doc, error, 10)->readAll() == "<doc/>";
        return docFetched.load();
    });
    vpcore::TaskScheduler& scheduler = vpcore::TaskScheduler::instance();
    schedtest::ShutdownAtScopeExit stopAtEnd;
    scheduler.startScheduler();
    scheduler.scheduleAtInterval(&hanging, 3600, true);
    ASSERT_TRUE(schedtest::waitUntil([&] { return server.requestCount("/stall") == 1; }));
    const auto started = std::chrono::steady_clock::now();

    // runOrDie bounds the shutdown at 20 seconds so a shutdown that never returns fails the test
    // instead of hanging it; the three seconds checked next are the real requirement.
    schedtest::runOrDie([&] { scheduler.shutdown(); }, 20000, "shutdown");

    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(fetchesAfterTheAbort, 1);
    EXPECT_TRUE(secondRefused);
    EXPECT_EQ(server.requestCount("/doc"), 0);

    // Started again, the scheduler's tasks fetch as before.
    scheduler.startScheduler();
    scheduler.scheduleAtInterval(&later, 3600, true);
    EXPECT_TRUE(schedtest::waitUntil([&] { return docFetched.load(); }));
}

}  // namespace

namespace {

// Raised from the fetching thread on each call of every registered copy of the handler, hence
// atomic; it counts across all fetches of the test.
std::atomic<int> lateHandlerCalls{0};

void countLateHandlerCall(NetworkConnectionFlag) {
    ++lateHandlerCalls;
}

}  // namespace

// Headers that never end are refused once they pass the header budget, well within the
// time-out, on whichever thread the fetch runs; nothing reads them afterwards, and the next
// fetch is not troubled. A reply of too many header lines is refused the same way.
TEST_F(RemoteResourceServiceTest, EndlessHeadersEndAtTheirBudgetAndAreNotReadAfterwards) {
    // The endless-headers route is fetched once on this thread and once on a worker, each followed
    // by a plain /doc fetch; then two routes test the header-line limit on their own.
    server.addRoute("/headers", HttpTestServer::hostile("endless-headers"));
    server.addRoute("/doc", HttpTestServer::ok("<doc/>"));
    const QString target = url("/headers");
    const QString good = url("/doc");
    struct Outcome {
        QString error;
        QNetworkReply::NetworkError code = QNetworkReply::NoError;
        std::chrono::steady_clock::duration took{};
        QString next;
    };
    // The same steps on either thread: fetch the endless headers with a 20-second time-out, time
    // it, note the status, then fetch a plain document to show the next fetch is unharmed.
    const auto fetchBoth = [&target, &good](Outcome& outcome) {
        const auto started = std::chrono::steady_clock::now();
        auto reply = RemoteResourceService::instance().getResource(target, outcome.error, 20);
        outcome.took = std::chrono::steady_clock::now() - started;
        outcome.code = RemoteResourceService::instance().getLastError();
        QString error;
        outcome.next = QString::fromUtf8(
            RemoteResourceService::instance().getResource(good, error, 5)->readAll());
    };

    Outcome here;
    fetchBoth(here);

    Outcome there;
    std::mutex results;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        std::lock_guard<std::mutex> lock(results);
        fetchBoth(there);
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(30000));
    std::lock_guard<std::mutex> lock(results);

    for (const Outcome* outcome : {&here, &there}) {
        EXPECT_EQ(outcome->error.toStdString(),
                  "The reply's headers pass the 65536 bytes accepted.");
        EXPECT_EQ(outcome->code, QNetworkReply::ProtocolFailure);
        // Under 10 s of a 20-second time-out: ended by the header budget, not by the clock.
        EXPECT_LT(outcome->took, std::chrono::seconds(10));
        EXPECT_EQ(outcome->next.toStdString(), "<doc/>");
    }

    // Once the fetches have ended, nobody reads the headers any more.
    const long long sent = server.hostileBytesStreamed();
    EXPECT_GT(sent, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Half a second later, under 1 MiB more has been streamed, so nothing is still reading the
    // refused headers.
    EXPECT_LT(server.hostileBytesStreamed() - sent, 1LL << 20);

    HttpTestServer::Response crowded = HttpTestServer::ok("<doc/>");
    // MAX_HEADER_LINES extra lines, on top of the headers ok() already sends, take the reply past
    // the line limit and bring the 256-line error. The full reply stays within both limits: 100
    // lines of about 212 bytes, some 21,000 bytes against 65,536, so it is accepted whole.
    for (int i = 0; i < vpcore::HttpReply::MAX_HEADER_LINES; ++i) {
        crowded.headers.emplace_back("X-Line-" + std::to_string(i), "1");
    }
    HttpTestServer::Response full = HttpTestServer::ok("<doc/>");
    for (int i = 0; i < 100; ++i) {
        full.headers.emplace_back("X-Line-" + std::to_string(i), std::string(200, 'v'));
    }
    server.addRoute("/crowded", crowded);
    server.addRoute("/full", full);
    QString error;
    fetch("/crowded", error);
    EXPECT_EQ(error.toStdString(), "The reply has more than 256 header lines.");
    EXPECT_EQ(service.getLastError(), QNetworkReply::ProtocolFailure);
    auto reply = fetch("/full", error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(reply->rawHeader("X-Line-99").size(), 200);
    EXPECT_EQ(reply->readAll().toStdString(), "<doc/>");
}

// A fetch that times out, is refused for its headers or is aborted ends its own connection and
// no other: another thread's download from the same server and port arrives whole.
TEST_F(RemoteResourceServiceTest, AFailedFetchLeavesAnotherThreadsDownloadWhole) {
    // 48 MiB of letters from a fixed-seed linear congruential step, so any misplaced, repeated or
    // missing stretch changes the bytes compared below; a body of one repeated byte would hide
    // that.
    std::string large(48 << 20, ' ');
    unsigned int state = 99;
    for (char& letter : large) {
        state = state * 1103515245u + 12345u;
        letter = static_cast<char>('a' + (state >> 16) % 26);
    }
    server.addRoute("/large", HttpTestServer::ok(large, "application/octet-stream"));
    server.addRoute("/large-chunked",
                    HttpTestServer::chunked(HttpTestServer::ok(large, "application/octet-stream")));
    // Accepted, never answered: no header arrives before the time-out.
    server.addRoute("/silent", HttpTestServer::delayed(HttpTestServer::ok("late"), 4000));
    server.addRoute("/headers", HttpTestServer::hostile("endless-headers"));
    const QString targets[] = {url("/large"), url("/large-chunked")};
    std::atomic<bool> stop{false};
    std::atomic<int> downloads{0};
    std::mutex results;
    std::vector<std::string> failures;
    // The downloader alternates the plain and chunked routes, each with a 60-second deadline and a
    // 64 MiB limit above the 48 MiB body, and records every download that fails, falls short or
    // differs.
    std::unique_ptr<QThread> downloader(QThread::create([&] {
        for (int n = 0; !stop; ++n) {
            QString error;
            auto reply = RemoteResourceService::instance().getResource(
                targets[n % 2], error, QDeadlineTimer(60000), 64 << 20);
            const QByteArray body = reply->readAll();
            if (!error.isEmpty() || body.size() != static_cast<int>(large.size()) ||
                body != QByteArray::fromStdString(large)) {
                std::lock_guard<std::mutex> lock(results);
                failures.push_back(error.toStdString() + " after " + std::to_string(body.size()) +
                                   " bytes");
            }
            ++downloads;
        }
    }));
    downloader->start();
    // The failing fetches start only once a download is under way, so they run beside it.
    ASSERT_TRUE(schedtest::waitUntil([&] { return server.requestCount("/large") > 0; }));

    // Named by name, as the NWS hosts are: only the port is the download's.
    const std::string byName = "http://localhost:" + std::to_string(server.port());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QString error;
        // /silent answers after 4 s, past the one-second time-out, so its connection is dropped
        // while the download on the same port goes on; the endless headers are then refused on
        // their budget.
        service.getResource(QString::fromStdString(byName + "/silent"), error, 1);
        EXPECT_EQ(error.toStdString(), "Timed out.");
        service.getResource(QString::fromStdString(byName + "/headers"), error, 1);
        EXPECT_FALSE(error.isEmpty());
    }
    const int before = downloads;
    // At least one download finishes after the failing fetches, so the check covers downloads that
    // overlapped them.
    ASSERT_TRUE(schedtest::waitUntil([&] { return downloads > before; }, 60000));
    stop = true;
    ASSERT_TRUE(downloader->wait(60000));

    std::lock_guard<std::mutex> lock(results);
    EXPECT_GE(downloads, 2);
    // The message is streamed only when the expectation fails, so failures.front() is read only
    // when the list is not empty.
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << downloads
                                  << " downloads failed, the first: " << failures.front();
}

// A body that ends before its length or inside a chunk is an error, never a short success; a
// body whose chunks arrive whole, or that ends with the connection by design, is a success.
TEST_F(RemoteResourceServiceTest, ABodyCutShortIsAnErrorAndAWholeOneIsNot) {
    // The chunked route carries 100,000 bytes; the reset and cut-chunks routes end the connection
    // before their bodies are whole.
    const std::string document(100000, 'd');
    server.addRoute("/reset", HttpTestServer::hostile("reset"));
    server.addRoute("/cut-chunks", HttpTestServer::hostile("cut-chunks"));
    server.addRoute("/chunked", HttpTestServer::chunked(HttpTestServer::ok(document)));
    server.addRoute("/empty", HttpTestServer::ok(""));
    server.addRoute("/no-content", HttpTestServer::status(204));
    struct Case {
        const char* path;
        const char* error;  // the start of the error; empty: success
        std::string body;
    };
    const Case cases[] = {
        {"/reset", "The reply ended after ", ""},
        {"/cut-chunks", "The reply ended in the middle of its chunks after ", ""},
        {"/chunked", "", document},
        {"/empty", "", ""},
        {"/no-content", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QString error;

        auto reply = fetch(c.path, error);

        // An empty error in the table means success; a cut body sets RemoteHostClosedError both on
        // the service and on the reply itself.
        if (*c.error != '\0') {
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
            EXPECT_EQ(service.getLastError(), QNetworkReply::RemoteHostClosedError);
            EXPECT_EQ(reply->error(), QNetworkReply::RemoteHostClosedError);
            continue;
        }
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(service.getLastError(), QNetworkReply::NoError);
        EXPECT_EQ(reply->readAll().toStdString(), c.body);
    }
    QString error;
    fetch("/reset", error);
    // The message gives the bytes received and the bytes expected, as "after N of M bytes.".
    EXPECT_TRUE(QRegularExpression("\\AThe reply ended after \\d+ of \\d+ bytes\\.\\z")
                    .match(error)
                    .hasMatch())
        << error.toStdString();
}

// Values are percent-encoded once, by urlValue(), where the address is built; the fetch sends
// the address as given and does not decode an escaped "/", "?" or "#".
TEST_F(RemoteResourceServiceTest, TheAddressIsSentAsItIsGiven) {
    // urlValue escapes "?" and "#", so the station stays one path segment. The request target must
    // equal the address byte for byte, and "%C3%A9", already encoded, must be sent as it stands,
    // not encoded twice.
    const std::string station = vpcore::urlValue("KAUS.xml?x=1#");
    const std::string targets[] = {
        "/xml/current_obs/" + station + ".xml",
        "/xml/current_obs/" + vpcore::urlValue("a/b") + ".xml",
        "/alerts/active?point=" + vpcore::urlValue("30.2672,-97.7431"),
        "/zip?listZipCodeList=" + vpcore::urlValue("787 01") + "&x=%C3%A9",
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        server.addRoute(target, HttpTestServer::ok("<doc/>"));
        QString error;

        auto reply = fetch(target, error);

        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back().target, target);
    }
    // requests() keeps every request of the test in order, so front() is the first target's; its
    // decoded path shows "?x=1#" inside the path, not split off as query and fragment.
    EXPECT_EQ(server.requests().front().path, "/xml/current_obs/KAUS.xml?x=1#.xml");

    // A redirect's Location is followed as it is written too.
    server.addRoute("/moved", HttpTestServer::redirect(302, targets[0]));
    QString error;
    // The redirect's Location carries the same escapes and must reach the server unchanged.
    fetch("/moved", error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(server.requests().back().target, targets[0]);
}

// https is read over TLS with the certificate checked; a redirect may lead from http to https
// but never from https back to http.
TEST_F(RemoteResourceServiceTest, HttpsIsReadOverTlsAndNeverRedirectedToHttp) {
    HttpTestServer secure(HttpTestServer::Scheme::Https);
    secure.addRoute("/doc", HttpTestServer::ok("<secure/>"));
    secure.addRoute("/moved", HttpTestServer::redirect(301, "/doc"));
    secure.addRoute("/down", HttpTestServer::redirect(302, server.url("/doc")));
    server.addRoute("/doc", HttpTestServer::ok("<plain/>"));
    server.addRoute("/up", HttpTestServer::redirect(302, secure.url("/moved")));
    QString error;

    // Not trusted yet: the handshake fails, nothing is read.
    auto untrusted = service.getResource(QString::fromStdString(secure.url("/doc")), error, 10);
    // Before the test certificate is trusted the handshake fails, and no request reaches /doc.
    EXPECT_EQ(service.getLastError(), QNetworkReply::SslHandshakeFailedError);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(secure.requestCount("/doc"), 0);

    // Trusted for this test only: the process's other tests see the system's authorities.
    struct Trust {
        // original is the only member and is initialised before the constructor body, so it holds
        // the default configuration as it was; the destructor restores it on every way out of the
        // test, failed assertions included.
        Trust() {
            QSslConfiguration trusting = original;
            trusting.addCaCertificates(QString::fromStdString(HttpTestServer::certificateFile()));
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        ~Trust() { QSslConfiguration::setDefaultConfiguration(original); }
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    } trust;

    auto reply = service.getResource(QString::fromStdString(secure.url("/doc")), error, 10);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(reply->readAll().toStdString(), "<secure/>");

    // /up leads from http to the https /moved and on to /doc: an upgrade is followed, and the
    // reply's address is the final one.
    reply = fetch("/up", error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(reply->readAll().toStdString(), "<secure/>");
    EXPECT_EQ(reply->url().toString().toStdString(), secure.url("/doc"));

    // From https to http is refused before the http server is asked, with InsecureRedirectError.
    reply = service.getResource(QString::fromStdString(secure.url("/down")), error, 10);
    EXPECT_EQ(error.toStdString(), "Redirect to " + server.url("/doc") +
                                       " refused: an https address is not followed to an "
                                       "http one.");
    EXPECT_EQ(service.getLastError(), QNetworkReply::InsecureRedirectError);
    EXPECT_EQ(server.requestCount("/doc"), 0);

    // A closed port fails at once, as over http.
    service.getResource("https://127.0.0.1:1/x.xml", error, 10);
    // Port 1 refuses at once, giving ConnectionRefusedError and its plain text rather than a
    // handshake or time-out error.
    EXPECT_EQ(service.getLastError(), QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(error.toStdString(), "Connection refused");
}

// From a local file, so that it also runs under ThreadSanitizer: the GUI thread registers
// handlers while the runner thread fetches and calls them.
TEST(RemoteResourceServiceThreadsTest, HandlersAreRegisteredWhileAnotherThreadFetches) {
    // Outside the fixture, so SetUp does not run and no test server is used: the fetcher loops
    // over a local file while this thread registers 200 more handlers.
    testsupport::TempDir dir;
    const QString target =
        QUrl::fromLocalFile(QString::fromStdString(dir.writeFile("obs.xml", "<obs/>"))).toString();
    std::atomic<bool> stop{false};
    std::atomic<int> fetched{0};
    std::atomic<int> failed{0};
    std::unique_ptr<QThread> fetcher(QThread::create([&] {
        while (!stop) {
            QString error;
            const auto reply = RemoteResourceService::instance().getResource(target, error, 5);
            if (!error.isEmpty() || reply->readAll() != "<obs/>") {
                ++failed;
            }
            ++fetched;
        }
    }));
    fetcher->start();
    const int handlers = 200;
    // Every twentieth registration waits up to 5 s for another fetch to finish, so registrations
    // interleave with running fetches instead of all ending before the fetcher gets going.
    for (int i = 0; i < handlers; ++i) {
        RemoteResourceService::instance().registerNetworkConnectionHandler(
            fastdelegate::FastDelegate1<NetworkConnectionFlag>(&countLateHandlerCall));
        if (i % 20 == 0) {
            const int seen = fetched;
            QElapsedTimer waited;
            waited.start();
            while (fetched == seen && waited.elapsed() < 5000) {
                QThread::msleep(1);
            }
        }
    }
    const int before = fetched;
    QElapsedTimer waited;
    waited.start();
    // Two more fetches after the last registration: the first may have begun before it, but the
    // second began after and so called all 200 handlers.
    while (fetched < before + 2 && waited.elapsed() < 10000) {
        QThread::msleep(1);
    }
    stop = true;
    ASSERT_TRUE(fetcher->wait(10000));

    EXPECT_GE(fetched, before + 2);
    EXPECT_EQ(failed, 0);
    // The last whole fetch called every handler.
    EXPECT_GE(lateHandlerCalls, handlers);
}
