/*
 * Carries out one GET by hand. The constructor builds the request bytes and opens a plain or TLS
 * socket, and sendRequest writes them once the connection is ready. readSocket then moves socket
 * bytes into pending and calls parse, a state machine over stage that walks the status line, the
 * headers and a body framed by length, by chunks or by the close, appending it to body, from which
 * readData serves the caller. Header and trailer lines all pass through takeHeaderLine and spend
 * one shared byte and line budget. Every ending goes through succeed or fail, which both call end,
 * so stage Done is the one flag that later socket signals and abort check.
 */
#include "services/HttpReply.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>
#include <cstring>

namespace vpcore {

namespace {

// What the socket holds before it is parsed: a body never waits here in bulk.
const qint64 kSocketBufferBytes = 64 << 10;

// A chunk-size line is a hexadecimal number and perhaps an extension.
const int kMaxChunkSizeLine = 1024;

// True only when the last coding listed is chunked, case and spaces aside: "gzip, chunked" is
// chunked, while "chunked, gzip" is not and headersEnded then reads it to the end of the
// connection.
bool isChunked(const QByteArray& transferEncoding) {
    const QList<QByteArray> codings = transferEncoding.split(',');
    return !codings.isEmpty() && codings.last().trimmed().toLower() == "chunked";
}

// The reply error of an HTTP error status, as Qt's own HTTP replies name them.
QNetworkReply::NetworkError statusError(int status) {
    // Codes without an entry fall back by class, so 502 gives UnknownServerError while 400 or 429
    // gives UnknownContentError; succeed calls this only for status 400 and up.
    switch (status) {
        case 401:
            return QNetworkReply::AuthenticationRequiredError;
        case 403:
            return QNetworkReply::ContentAccessDenied;
        case 404:
            return QNetworkReply::ContentNotFoundError;
        case 405:
            return QNetworkReply::ContentOperationNotPermittedError;
        case 407:
            return QNetworkReply::ProxyAuthenticationRequiredError;
        case 409:
            return QNetworkReply::ContentConflictError;
        case 410:
            return QNetworkReply::ContentGoneError;
        case 418:
            return QNetworkReply::ProtocolInvalidOperationError;
        case 500:
            return QNetworkReply::InternalServerError;
        case 501:
            return QNetworkReply::OperationNotImplementedError;
        case 503:
            return QNetworkReply::ServiceUnavailableError;
        default:
            return status >= 500 ? QNetworkReply::UnknownServerError
                                 : QNetworkReply::UnknownContentError;
    }
}

}  // namespace

HttpReply::HttpReply(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& requestHeaders) {
    setUrl(url);
    setRequest(QNetworkRequest(url));
    setOperation(QNetworkAccessManager::GetOperation);
    open(QIODevice::ReadOnly);

    const bool secure = url.scheme() == QLatin1String("https");
    const int defaultPort = secure ? 443 : 80;
    // url.port returns defaultPort when the URL names none, so an explicit :443 on https is
    // treated like no port and is left out of Host.
    const int port = url.port(defaultPort);
    // Sent as the caller encoded it: a %2F in a value stays one.
    QByteArray target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // A URL with an empty path encodes to "" or to "?q=1" once scheme and authority are removed,
    // and the request target must start with a slash, giving "/?q=1".
    if (!target.startsWith('/')) {
        target.prepend('/');
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // url.host gives an IPv6 literal without brackets, and Host needs them, as in [::1]:8080.
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (port != defaultPort) {
        host += ':' + QByteArray::number(port);
    }
    // Caller headers follow Host unchanged and in the given order; the blank line after them ends
    // the request.
    requestBytes = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& header : requestHeaders) {
        requestBytes += header.first + ": " + header.second + "\r\n";
    }
    requestBytes += "\r\n";

    // For https the request waits for encrypted rather than connected, so it is written only after
    // the TLS handshake.
    if (secure) {
        auto* tls = new QSslSocket(this);
        socket = tls;
        connect(tls, &QSslSocket::encrypted, this, &HttpReply::sendRequest);
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, &HttpReply::sendRequest);
    }
    // Straight to the host: asking the desktop's proxy settings (libproxy) for every fetch
    // costs a thread of its own and, with automatic discovery, a wait of its own.
    socket->setProxy(QNetworkProxy::NoProxy);
    // Caps what Qt buffers ahead of readSocket; pending and body still grow with whatever has been
    // received but not yet parsed or read.
    socket->setReadBufferSize(kSocketBufferBytes);
    connect(socket, &QTcpSocket::readyRead, this, &HttpReply::readSocket);
    connect(socket, &QTcpSocket::disconnected, this, &HttpReply::socketEnded);
    connect(socket, &QTcpSocket::errorOccurred, this, &HttpReply::socketFailed);
    if (secure) {
        // The certificate is checked against url.host(), the bare name without brackets or port.
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(url.host(),
                                                                 static_cast<quint16>(port));
    } else {
        socket->connectToHost(url.host(), static_cast<quint16>(port));
    }
}

HttpReply::~HttpReply() = default;

void HttpReply::abort() {
    // Before the end, cancellation is reported like any failure, errorOccurred and then finished.
    // Once the reply is done, abort only closes the device, so a finished reply emits nothing a
    // second time.
    if (stage != Stage::Done) {
        stage = Stage::Done;
        socket->abort();
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        QIODevice::close();
        setFinished(true);
        emit errorOccurred(OperationCanceledError);
        emit finished();
        return;
    }
    QIODevice::close();
}

qint64 HttpReply::bytesAvailable() const {
    // readData serves body directly, so its unread part is added to what QIODevice's own buffer
    // already holds.
    return QNetworkReply::bytesAvailable() + body.size() - bodyRead;
}

qint64 HttpReply::readData(char* data, qint64 maxSize) {
    const qint64 size = std::min<qint64>(maxSize, body.size() - bodyRead);
    if (size <= 0) {
        // -1 signals the end of data only after the reply is done; 0 means more may still arrive.
        return stage == Stage::Done ? -1 : 0;
    }
    std::memcpy(data, body.constData() + bodyRead, static_cast<size_t>(size));
    bodyRead += size;
    // Once all of body has been read it is cleared, so consumed bytes are not kept; a partial read
    // only advances bodyRead.
    if (bodyRead == body.size()) {
        body.clear();
        bodyRead = 0;
    }
    return size;
}

void HttpReply::sendRequest() {
    // Only from Connecting: after an abort or a failure (stage Done) nothing is written, and the
    // request never goes twice.
    if (stage == Stage::Connecting) {
        stage = Stage::StatusLine;
        socket->write(requestBytes);
        // A server may answer before it has read the request.
        readSocket();
    }
}

void HttpReply::readSocket() {
    // Nothing is an answer before the request has gone out.
    while (stage != Stage::Done && stage != Stage::Connecting && socket->bytesAvailable() > 0) {
        // Takes at most one socket-buffer-sized slice per pass and parses it before reading more.
        pending += socket->read(kSocketBufferBytes);
        const qint64 before = received;
        const bool going = parse();
        // readyRead is emitted only when body bytes arrived in this pass, not for progress in the
        // headers.
        if (received != before) {
            // A handler may abort the reply (a body past the caller's limit).
            emit readyRead();
        }
        // parse returns false only once the reply is done, so the loop stops then even if the
        // socket still holds bytes.
        if (!going) {
            return;
        }
    }
}

bool HttpReply::parse() {
    // Each case either advances stage and loops to parse the next part from the same pending
    // bytes, or returns true to wait for more input, or false once the reply has ended.
    for (;;) {
        QByteArray line;
        switch (stage) {
            case Stage::Connecting:
            case Stage::Done:
                return false;
            case Stage::StatusLine:
                if (!takeHeaderLine(line)) {
                    // An incomplete line waits for more bytes; a spent budget has already failed
                    // the reply, and the Done check turns that into false.
                    return stage != Stage::Done;
                }
                if (!readStatusLine(line)) {
                    return false;
                }
                stage = Stage::Headers;
                break;
            case Stage::Headers:
                if (!takeHeaderLine(line)) {
                    return stage != Stage::Done;
                }
                // The empty line ends the headers, and headersEnded picks the next stage, which
                // may be StatusLine again for an interim answer.
                if (!line.isEmpty()) {
                    readHeaderLine(line);
                } else if (!headersEnded()) {
                    return false;
                }
                break;
            case Stage::Body:
                // Without a frame (-1) everything that arrives belongs to the body until the
                // connection closes, and socketEnded then finishes the reply.
                if (remaining < 0) {
                    appendBody(pending.size());
                    return true;
                }
                // Takes no more than remaining, so bytes past the announced length stay in pending
                // and are dropped by end().
                appendBody(std::min<qint64>(remaining, pending.size()));
                if (remaining > 0) {
                    return true;
                }
                succeed();
                return false;
            case Stage::ChunkSize: {
                const int end = pending.indexOf('\n');
                if (end < 0) {
                    // With no newline yet, more than kMaxChunkSizeLine waiting bytes cannot be a
                    // size line; for example, 2000 bytes without a line end fail.
                    if (pending.size() > kMaxChunkSizeLine) {
                        fail(ProtocolFailure, QStringLiteral("The reply has a broken chunk."));
                        return false;
                    }
                    return true;
                }
                // trimmed removes the \r before the \n as well as any spaces.
                line = pending.left(end).trimmed();
                pending.remove(0, end + 1);
                if (!readChunkSize(line)) {
                    return false;
                }
                break;
            }
            case Stage::ChunkData:
                // remaining here is the size of the current chunk, set by readChunkSize.
                appendBody(std::min<qint64>(remaining, pending.size()));
                if (remaining > 0) {
                    return true;
                }
                stage = Stage::ChunkEnd;
                break;
            case Stage::ChunkEnd: {
                const int end = pending.indexOf('\n');
                if (end < 0) {
                    // Only a line end may follow a chunk's data: a single waiting byte may be its
                    // \r, but two or more without a \n cannot be.
                    if (pending.size() > 1) {
                        fail(ProtocolFailure, QStringLiteral("The reply has a broken chunk."));
                        return false;
                    }
                    return true;
                }
                if (!pending.left(end).trimmed().isEmpty()) {
                    fail(ProtocolFailure, QStringLiteral("The reply has a broken chunk."));
                    return false;
                }
                pending.remove(0, end + 1);
                stage = Stage::ChunkSize;
                break;
            }
            case Stage::Trailers:
                // Trailer lines spend the same budget as the headers and are dropped; only the
                // empty line that ends them matters.
                if (!takeHeaderLine(line)) {
                    return stage != Stage::Done;
                }
                if (line.isEmpty()) {
                    succeed();
                    return false;
                }
                break;
        }
    }
}

bool HttpReply::takeHeaderLine(QByteArray& line) {
    const int end = pending.indexOf('\n');
    // A line counts with its \n. An incomplete line counts all of pending, so a line that never
    // ends fails as soon as it passes the budget instead of waiting: with 65000 bytes already
    // spent, 600 waiting bytes without a newline exceed 65536.
    const qint64 lineBytes = end < 0 ? pending.size() : end + 1;
    if (headerBytes + lineBytes > MAX_HEADER_BYTES) {
        fail(ProtocolFailure, QStringLiteral("The reply's headers pass the %1 bytes accepted.")
                                  .arg(MAX_HEADER_BYTES));
        return false;
    }
    if (end < 0) {
        return false;
    }
    // Only complete lines count, and headerLines is never reset, so the status line, interim
    // answers and trailers all share the limit.
    if (++headerLines > MAX_HEADER_LINES) {
        fail(ProtocolFailure,
             QStringLiteral("The reply has more than %1 header lines.").arg(MAX_HEADER_LINES));
        return false;
    }
    headerBytes += lineBytes;
    line = pending.left(end);
    pending.remove(0, end + 1);
    // A bare \n line end is accepted as well; only one trailing \r is removed.
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return true;
}

bool HttpReply::readStatusLine(const QByteArray& line) {
    // "HTTP/1.1 200 OK"; the reason may be empty or missing.
    const QList<QByteArray> parts = line.split(' ');
    bool isNumber = false;
    const int code = parts.size() >= 2 ? parts[1].toInt(&isNumber) : 0;
    // The prefix admits HTTP/1.0 and 1.1 alike; the size and floor checks restrict the code to
    // three digits from 100 to 999.
    if (!line.startsWith("HTTP/1.") || !isNumber || parts[1].size() != 3 || code < 100) {
        fail(ProtocolFailure, QStringLiteral("The reply is not an HTTP/1 answer."));
        return false;
    }
    status = code;
    // headers is cleared at each status line, so the lines of an interim 1xx answer do not carry
    // into the final one.
    headers.clear();
    // The reason is everything after the second space, spaces included; "HTTP/1.1 404" has no
    // second space and gets an empty phrase.
    const int reasonStart = line.indexOf(' ', line.indexOf(' ') + 1);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                 reasonStart < 0 ? QByteArray() : line.mid(reasonStart + 1));
    return true;
}

void HttpReply::readHeaderLine(const QByteArray& line) {
    if ((line.startsWith(' ') || line.startsWith('\t')) && !headers.isEmpty()) {
        // A folded line continues the header before it.
        headers.last().second += ' ' + line.trimmed();
        return;
    }
    const int colon = line.indexOf(':');
    // A line with no colon, or with nothing before it, is skipped rather than failing the reply.
    if (colon <= 0) {
        return;
    }
    headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
}

bool HttpReply::headersEnded() {
    // Any code from 100 to 199 counts, 101 included.
    if (status < 200) {
        // An interim answer (100 Continue, 103 Early Hints): the real one follows.
        stage = Stage::StatusLine;
        return true;
    }
    // Repeated headers are one, their values joined, as Qt's own replies have them.
    QList<QPair<QByteArray, QByteArray>> joined;
    for (const auto& header : headers) {
        // Names match regardless of case, and the first spelling and position are kept:
        // "Set-Cookie: a" then "set-cookie: b" become "Set-Cookie: a, b".
        const auto same = std::find_if(joined.begin(), joined.end(), [&header](const auto& known) {
            return known.first.compare(header.first, Qt::CaseInsensitive) == 0;
        });
        if (same == joined.end()) {
            joined.append(header);
        } else {
            same->second += ", " + header.second;
        }
    }
    QByteArray length;
    QByteArray transferEncoding;
    for (const auto& header : joined) {
        setRawHeader(header.first, header.second);
        if (header.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            length = header.second;
        } else if (header.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            transferEncoding = header.second;
        } else if (header.first.compare("Location", Qt::CaseInsensitive) == 0 && status >= 300 &&
                   status < 400) {
            // The target is stored as sent, possibly relative; it is not resolved against url
            // here.
            setAttribute(QNetworkRequest::RedirectionTargetAttribute,
                         QUrl::fromEncoded(header.second));
        }
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);

    // 204 and 304 have no body, whatever their headers say.
    const bool bodyless = status == 204 || status == 304;
    if (!bodyless && !transferEncoding.isEmpty()) {
        // Chunked, or (another coding last) to the end of the connection; a length beside
        // a transfer coding is not the body's.
        remaining = -1;
        stage = isChunked(transferEncoding) ? Stage::ChunkSize : Stage::Body;
    } else if (!bodyless && !length.isEmpty()) {
        // Repeated lengths that agree came joined: "12, 12".
        const QList<QByteArray> values = length.split(',');
        bool valid = true;
        for (const QByteArray& value : values) {
            bool isNumber = false;
            const qint64 size = value.trimmed().toLongLong(&isNumber);
            // announced starts at -1, and each value must be a non-negative number equal to the
            // one before it: "12, 12" gives 12, while "12, 13" or "12, x" fails.
            valid = valid && isNumber && size >= 0 && (announced < 0 || size == announced);
            announced = size;
        }
        if (!valid) {
            fail(ProtocolFailure,
                 QStringLiteral("The reply has an invalid length: %1.").arg(QString(length)));
            return false;
        }
        remaining = announced;
        stage = Stage::Body;
    } else {
        // With neither a length nor a coding, a 204 or 304 body is empty and any other runs to the
        // end of the connection.
        remaining = bodyless ? 0 : -1;
        stage = Stage::Body;
    }
    // A handler may refuse the reply here (a length past the caller's limit).
    emit metaDataChanged();
    // A metaDataChanged handler that aborts sets stage Done, and nothing more is parsed.
    if (stage == Stage::Done) {
        return false;
    }
    // A Content-Length of 0 or a bodyless status finishes here, without waiting for the connection
    // to close.
    if (remaining == 0) {
        succeed();
        return false;
    }
    return true;
}

bool HttpReply::readChunkSize(const QByteArray& line) {
    const int extension = line.indexOf(';');
    const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
    bool isNumber = false;
    const qint64 size = digits.toLongLong(&isNumber, 16);
    // At most 15 hex digits keeps a chunk under 2^60 bytes, so remaining and received cannot
    // overflow qint64; "1a" gives 26 bytes.
    if (!isNumber || size < 0 || digits.size() > 15) {
        fail(ProtocolFailure, QStringLiteral("The reply has a broken chunk."));
        return false;
    }
    if (size == 0) {
        // The zero-size last chunk leads on to the trailers, which end at an empty line.
        stage = Stage::Trailers;
    } else {
        remaining = size;
        stage = Stage::ChunkData;
    }
    return true;
}

void HttpReply::appendBody(qint64 size) {
    // Called with 0 when pending is empty or remaining is 0; nothing changes then.
    if (size <= 0) {
        return;
    }
    body.append(pending.constData(), size);
    pending.remove(0, size);
    received += size;
    // remaining stays -1 for a body read to the end of the connection.
    if (remaining > 0) {
        remaining -= size;
    }
}

void HttpReply::socketEnded() {
    // A disconnect after succeed or fail, for instance from the abort in end(), is ignored.
    if (stage == Stage::Done) {
        return;
    }
    // What the socket still holds came before its end.
    readSocket();
    if (stage == Stage::Done) {
        return;
    }
    switch (stage) {
        case Stage::Body:
            // Only a body without a frame is whole at the close; a body short of its
            // Content-Length fails, naming received against announced bytes.
            if (remaining < 0) {
                succeed();
            } else {
                fail(RemoteHostClosedError, QStringLiteral("The reply ended after %1 of %2 bytes.")
                                                .arg(received)
                                                .arg(announced));
            }
            break;
        case Stage::ChunkSize:
        case Stage::ChunkData:
        case Stage::ChunkEnd:
        case Stage::Trailers:
            fail(RemoteHostClosedError,
                 QStringLiteral("The reply ended in the middle of its chunks after %1 bytes.")
                     .arg(received));
            break;
        case Stage::Headers:
            fail(RemoteHostClosedError, QStringLiteral("The reply ended in its headers."));
            break;
        // Closed before or during the status line.
        default:
            fail(RemoteHostClosedError, QStringLiteral("Connection closed"));
            break;
    }
}

void HttpReply::socketFailed(QAbstractSocket::SocketError socketError) {
    if (stage == Stage::Done) {
        return;
    }
    switch (socketError) {
        case QAbstractSocket::RemoteHostClosedError:
            // A reset as well as an orderly end: whether the reply is whole decides.
            socketEnded();
            break;
        case QAbstractSocket::HostNotFoundError:
            fail(HostNotFoundError, QStringLiteral("Host %1 not found").arg(url().host()));
            break;
        case QAbstractSocket::ConnectionRefusedError:
            fail(ConnectionRefusedError, QStringLiteral("Connection refused"));
            break;
        case QAbstractSocket::SocketTimeoutError:
            fail(TimeoutError, socket->errorString());
            break;
        case QAbstractSocket::SslHandshakeFailedError:
            fail(SslHandshakeFailedError, socket->errorString());
            break;
        // Any other socket error, including TLS errors other than a failed handshake, becomes
        // UnknownNetworkError with the socket's own text.
        default:
            fail(UnknownNetworkError, socket->errorString());
            break;
    }
}

void HttpReply::succeed() {
    if (status >= 400) {
        // The body stays readable: an error page is handed over as Qt's replies hand it.
        setError(
            statusError(status),
            QStringLiteral("Error transferring %1 - server replied: %2")
                .arg(url().toString(),
                     QString::fromLatin1(
                         attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())));
    }
    // end() marks the reply finished before the signals, so handlers of errorOccurred and finished
    // already see isFinished true.
    end();
    if (status >= 400) {
        emit errorOccurred(error());
    }
    emit finished();
}

void HttpReply::fail(NetworkError code, const QString& text) {
    // Unlike succeed, always reports errorOccurred; any body already received stays readable,
    // since end() keeps body.
    setError(code, text);
    end();
    emit errorOccurred(code);
    emit finished();
}

void HttpReply::end() {
    stage = Stage::Done;
    // Only pending is dropped; body stays for the caller to read.
    pending.clear();
    socket->abort();
    setFinished(true);
}

}  // namespace vpcore
