#include "services/RemoteResourceService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "services/HttpReply.h"
#include "services/ServiceHost.h"

namespace vpcore {

namespace {

const char* const kDefaultConnectivityUrl = "http://www.example.com/";

const char* const kProgramVersion = OMBRIX_VERSION_TEXT;

// A front page is small; a larger answer still proves the network is there.
const qint64 kConnectivityPageBytes = 1 << 20;

// What Qt may read past a body's limit (local files).
const qint64 kReadChunkBytes = 64 << 10;

// Kept on a reply refused for its size, read by refusedSize().
const char* const kRefusedSizeProperty = "ombrixRefusedSize";
// Kept on a reply ended by the deadline, read by timedOut().
const char* const kTimedOutProperty = "ombrixTimedOut";

// A reply that never went to the network: finished at once with an error and no body.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(const QUrl& url, NetworkError code, const QString& text) {
        setUrl(url);
        setOperation(QNetworkAccessManager::GetOperation);
        setError(code, text);
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

// Feeds have no use for cookies, and a host must not fill a jar that lives for the run.
class NoCookieJar : public QNetworkCookieJar {
public:
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The manager of one thread. A manager lives on the thread that made it, and its replies with
// it; made anew for every fetch, each one's end waited for its HTTP thread, up to 5 s. Kept per
// thread, it is made once.
struct ThreadManager {
    QNetworkAccessManager* manager = nullptr;
    // A thread that is not a QThread (a test's std::thread) ends here.
    ~ThreadManager() { delete manager; }
};
thread_local ThreadManager threadManager;

void releaseThreadManager() {
    delete threadManager.manager;
    threadManager.manager = nullptr;
}

// Called while the QThread ends: deleted in the deferred deletions that follow at once, not in
// the middle of the signal that the manager itself receives.
void releaseEndingThreadManager() {
    QNetworkAccessManager* const manager = threadManager.manager;
    threadManager.manager = nullptr;
    if (manager != nullptr) {
        manager->deleteLater();
    }
}

QNetworkAccessManager& managerOfThisThread() {
    if (threadManager.manager != nullptr) {
        return *threadManager.manager;
    }
    auto* manager = new QNetworkAccessManager;
    manager->setCookieJar(new NoCookieJar);
    threadManager.manager = manager;
    QCoreApplication* const application = QCoreApplication::instance();
    if (application != nullptr && application->thread() == QThread::currentThread()) {
        // The GUI thread outlives the application object; its manager must not.
        qAddPostRoutine(releaseThreadManager);
    } else {
        // Emitted on the ending thread itself, while its event dispatcher still runs the
        // deferred deletions; the connection goes with the manager.
        QObject::connect(QThread::currentThread(), &QThread::finished, manager,
                         releaseEndingThreadManager, Qt::DirectConnection);
    }
    return *manager;
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

RemoteResourceService& RemoteResourceService::instance() {
    static RemoteResourceService service;
    return service;
}

QByteArray RemoteResourceService::userAgent() {
    // The NWS refuses a request that does not say who asks, and asks for a way to reach them.
    return "Ombrix/" + QByteArray(kProgramVersion) + " (+https://" +
           QByteArray::fromStdString(homeHost()) + "/)";
}

QString RemoteResourceService::connectivityUrl() {
    const QString configured = qEnvironmentVariable("OMBRIX_CONNECTIVITY_URL");
    return configured.isEmpty() ? QString::fromLatin1(kDefaultConnectivityUrl) : configured;
}

void RemoteResourceService::registerNetworkConnectionHandler(
    fastdelegate::FastDelegate1<NetworkConnectionFlag> handler) {
    std::lock_guard<std::mutex> lock(handlersMutex);
    networkConnectionHandlers.push_back(handler);
}

std::unique_ptr<QNetworkReply> RemoteResourceService::getResource(const QString& url,
                                                                  QString& error,
                                                                  int timeoutInSeconds) {
    return getResource(url, error, timeoutInSeconds, DEFAULT_MAX_BYTES);
}

std::unique_ptr<QNetworkReply> RemoteResourceService::getResource(const QString& url,
                                                                  QString& error,
                                                                  int timeoutInSeconds,
                                                                  qint64 maxBytes) {
    return getResource(url, error,
                       QDeadlineTimer(std::max(0, timeoutInSeconds) * 1000LL, Qt::PreciseTimer),
                       maxBytes);
}

bool RemoteResourceService::isWebAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

std::unique_ptr<QNetworkReply> RemoteResourceService::getResource(const QString& url,
                                                                  QString& error,
                                                                  const QDeadlineTimer& deadline,
                                                                  qint64 maxBytes,
                                                                  const QByteArray& accept) {
    // One deadline for everything below: a server must not win more time by redirecting.
    std::unique_ptr<QNetworkReply> reply =
        doGetResource(QUrl(url), error, deadline, maxBytes, accept);
    networkConnected = true;

    if (lastError == QNetworkReply::HostNotFoundError && sanityCheckConnection &&
        !deadline.hasExpired()) {
        const QNetworkReply::NetworkError requestError = lastError;
        const QString requestErrorText = error;
        QString checkError;
        const std::unique_ptr<QNetworkReply> check =
            doGetResource(QUrl(connectivityUrl()), checkError, deadline, kConnectivityPageBytes);
        if (lastError == QNetworkReply::HostNotFoundError) {
            networkConnected = false;
        }
        lastError = requestError;
        error = requestErrorText;
    }

    followRedirects(reply, error, deadline, maxBytes, accept);

    fireNetworkConnectionHandlers(networkConnected ? NetworkReachable : NetworkNotReachable);
    return reply;
}

void RemoteResourceService::followRedirects(std::unique_ptr<QNetworkReply>& reply, QString& error,
                                            const QDeadlineTimer& deadline, qint64 maxBytes,
                                            const QByteArray& accept) {
    QList<QUrl> chain{reply->url()};
    const auto chainText = [&chain] {
        QStringList addresses;
        for (const QUrl& address : chain) {
            addresses.append(address.toString());
        }
        return addresses.join(QStringLiteral(" -> "));
    };
    while (error.isEmpty() &&
           isRedirectStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) {
        QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (target.isEmpty()) {
            // Peeked, not read: a redirect that is not followed still hands its body over.
            target = QUrl(getRedirectUrl(QString::fromUtf8(reply->peek(reply->bytesAvailable()))));
        }
        if (target.isEmpty()) {
            return;
        }
        // A Location or anchor may be relative to the page that redirected; kept as a URL, an
        // escaped "/" or "?" in it stays escaped.
        const QUrl resolved = reply->url().resolved(target);
        // Anyone on the path of a plain http feed can answer it: a redirect must not lead to a
        // local file or to another kind of address, nor from a secure address to a plain one.
        if (!isWebAddress(resolved)) {
            error = QStringLiteral(
                        "Redirect to %1 refused: only http and https addresses are followed.")
                        .arg(resolved.toString());
            lastError = QNetworkReply::ProtocolUnknownError;
            return;
        }
        if (reply->url().scheme() == QLatin1String("https") &&
            resolved.scheme() == QLatin1String("http")) {
            error = QStringLiteral(
                        "Redirect to %1 refused: an https address is not followed to "
                        "an http one.")
                        .arg(resolved.toString());
            lastError = QNetworkReply::InsecureRedirectError;
            return;
        }
        const bool loop = chain.contains(resolved);
        chain.append(resolved);
        if (loop || chain.size() > MAX_REDIRECTS + 1) {
            // Handed over as it is, the empty body of the last redirect would read as a
            // document that ends before it starts.
            error = QStringLiteral("Too many redirects: %1 (%2).")
                        .arg(chainText(),
                             loop ? QStringLiteral("a loop")
                                  : QStringLiteral("more than %1 redirects").arg(MAX_REDIRECTS));
            lastError = QNetworkReply::TooManyRedirectsError;
            return;
        }
        reply = doGetResource(resolved, error, deadline, maxBytes, accept);
    }
}

std::unique_ptr<QNetworkReply> RemoteResourceService::doGetResource(const QUrl& url, QString& error,
                                                                    const QDeadlineTimer& deadline,
                                                                    qint64 maxBytes,
                                                                    const QByteArray& accept) {
    error.clear();
    {
        std::lock_guard<std::mutex> lock(fetchesMutex);
        if (refusingFetches) {
            return refuse(url, QNetworkReply::OperationCanceledError,
                          QStringLiteral("Operation canceled"), error);
        }
    }
    if (url.isLocalFile()) {
        // Opening a FIFO or a device waits for a writer outside any event loop, for good.
        const QFileInfo file(url.toLocalFile());
        if (file.exists() && !file.isFile() && !file.isDir()) {
            return refuse(url, QNetworkReply::ContentOperationNotPermittedError,
                          QStringLiteral("%1 is not a regular file.").arg(file.filePath()), error);
        }
    }

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    QList<QPair<QByteArray, QByteArray>> headers{{"User-Agent", userAgent()}};
    if (!accept.isEmpty()) {
        headers.append(qMakePair(QByteArray("Accept"), accept));
    }
    // Uncompressed: a body's size on the wire is its size and there is no bomb to defuse.
    headers.append(qMakePair(QByteArray("Accept-Encoding"), QByteArray("identity")));
    // Each fetch has a connection of its own, which the server closes after the answer:
    // nothing of one fetch is left over for the next.
    headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));

    std::unique_ptr<QNetworkReply> reply;
    if (isWebAddress(url)) {
        // Read here, within a header budget, and ended on its own connection alone.
        reply = std::make_unique<HttpReply>(url, headers);
    } else {
        // Local files (and whatever else the program names itself) go through Qt.
        QNetworkRequest request{url};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        for (const auto& header : headers) {
            request.setRawHeader(header.first, header.second);
        }
        reply.reset(managerOfThisThread().get(request));
        // The caller owns the reply; the manager outlives it, as it lives as long as this
        // thread.
        reply->setParent(nullptr);
        // Reading stops once the limit and some more wait here, and that more is the sign
        // to refuse the body.
        reply->setReadBufferSize(maxBytes + kReadChunkBytes);
    }
    QNetworkReply* const raw = reply.get();

    // The body is checked as it arrives; a length announced beyond the limit ends the fetch
    // before the body.
    const auto refuseSize = [raw](qint64 size) {
        raw->setProperty(kRefusedSizeProperty, size);
        raw->abort();
    };
    connect(raw, &QNetworkReply::metaDataChanged, &loop, [raw, maxBytes, refuseSize] {
        bool known = false;
        const qint64 announced =
            raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maxBytes) {
            refuseSize(announced);
        }
    });
    connect(raw, &QIODevice::readyRead, &loop, [raw, maxBytes, refuseSize] {
        if (raw->isRunning() && raw->bytesAvailable() > maxBytes) {
            refuseSize(-1);
        }
    });
    connect(raw, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    const bool registered = registerFetch(&loop, raw);
    timer.start(static_cast<int>(std::min<qint64>(deadline.remainingTime(), INT_MAX)));
    if (registered && !raw->isFinished()) {
        loop.exec();
    }
    unregisterFetch(&loop);

    const bool timedOutHere = !timer.isActive() && !raw->isFinished();
    if (timedOutHere) {
        // Ended here, its connection closed: nothing reads on for a reply nobody waits for.
        raw->setProperty(kTimedOutProperty, true);
        raw->abort();
        error = QStringLiteral("Timed out.");
        lastError = QNetworkReply::TimeoutError;
        return reply;
    }
    timer.stop();
    if (refusedSize(*raw) == 0 && raw->error() == QNetworkReply::NoError &&
        raw->bytesAvailable() > maxBytes) {
        // A reply finished before its size was seen: a local file, or a last chunk.
        refuseSize(raw->bytesAvailable());
    }
    const qint64 refused = refusedSize(*raw);
    if (refused != 0) {
        error = refused > 0 ? QStringLiteral("The reply has %1 bytes, more than the %2 accepted.")
                                  .arg(QString::number(refused), QString::number(maxBytes))
                            : QStringLiteral("The reply has more than the %1 bytes accepted.")
                                  .arg(QString::number(maxBytes));
        lastError = QNetworkReply::UnknownContentError;
        return reply;
    }
    lastError = raw->error();
    if (lastError != QNetworkReply::NoError) {
        error = raw->errorString();
    }
    return reply;
}

std::unique_ptr<QNetworkReply> RemoteResourceService::refuse(const QUrl& url,
                                                             QNetworkReply::NetworkError code,
                                                             const QString& text, QString& error) {
    error = text;
    lastError = code;
    return std::make_unique<RefusedReply>(url, code, text);
}

qint64 RemoteResourceService::refusedSize(const QNetworkReply& reply) {
    return reply.property(kRefusedSizeProperty).toLongLong();
}

bool RemoteResourceService::timedOut(const QNetworkReply& reply) {
    return reply.property(kTimedOutProperty).toBool();
}

bool RemoteResourceService::registerFetch(QEventLoop* loop, QNetworkReply* reply) {
    std::lock_guard<std::mutex> lock(fetchesMutex);
    if (refusingFetches) {
        // Stopped between the first look and now: end it here, on its own thread.
        reply->abort();
        return false;
    }
    activeFetches.emplace_back(loop, reply);
    return true;
}

void RemoteResourceService::unregisterFetch(QEventLoop* loop) {
    std::lock_guard<std::mutex> lock(fetchesMutex);
    activeFetches.erase(std::remove_if(activeFetches.begin(), activeFetches.end(),
                                       [loop](const auto& fetch) { return fetch.first == loop; }),
                        activeFetches.end());
}

void RemoteResourceService::abortFetches() {
    std::lock_guard<std::mutex> lock(fetchesMutex);
    refusingFetches = true;
    for (const auto& fetch : activeFetches) {
        // A reply belongs to its fetching thread: the abort is posted there. Posted to the
        // loop, it is dropped if the fetch ends first (the loop dies with it).
        QNetworkReply* const reply = fetch.second;
        QMetaObject::invokeMethod(
            fetch.first, [reply] { reply->abort(); }, Qt::QueuedConnection);
    }
}

void RemoteResourceService::acceptFetches() {
    std::lock_guard<std::mutex> lock(fetchesMutex);
    refusingFetches = false;
}

QString RemoteResourceService::getRedirectUrl(const QString& body) {
    const QString opening = QStringLiteral("<a href=\"");
    const int start = body.indexOf(opening);
    if (start < 0) {
        return QString();
    }
    const int from = start + opening.size();
    const int end = body.indexOf(QStringLiteral("\">"), from);
    if (end < 0) {
        return QString();
    }
    return body.mid(from, end - from);
}

void RemoteResourceService::fireNetworkConnectionHandlers(NetworkConnectionFlag flag) {
    // Called on a copy, without the lock: a handler may register another one.
    std::vector<fastdelegate::FastDelegate1<NetworkConnectionFlag>> handlers;
    {
        std::lock_guard<std::mutex> lock(handlersMutex);
        handlers = networkConnectionHandlers;
    }
    for (const auto& handler : handlers) {
        handler(flag);
    }
}

}  // namespace vpcore
