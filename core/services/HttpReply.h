// One HTTP/1.1 GET over a connection of its own (TLS for https), read on the thread that made
// it: the reply RemoteResourceService hands out for web addresses, read by callers as any
// network reply. Headers are read within a budget of bytes and lines; the body is framed by
// its Content-Length, by chunks or by the end of the connection, and a body that ends short
// of its frame is an error. abort() closes this reply's own connection and no other.
//
// Lives on the thread that made it, which runs an event loop while it is read; abort() is
// called there (another thread posts it).
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

#include "services/VpCoreExport.h"

class QTcpSocket;

namespace vpcore {

class VPCORE_EXPORT HttpReply : public QNetworkReply {
    Q_OBJECT
public:
    // The header budget of a reply (status line, header lines, chunk trailers together): a
    // real reply has a few kilobytes in a few dozen lines.
    static constexpr int MAX_HEADER_BYTES = 64 << 10;
    static constexpr int MAX_HEADER_LINES = 256;

    // Starts the request for url (http or https) at once, with these request headers besides
    // Host; the reply finishes when the answer has been read, failed or been aborted.
    HttpReply(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& requestHeaders);
    ~HttpReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    enum class Stage {
        Connecting,
        StatusLine,
        Headers,
        Body,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        Done
    };

    void sendRequest();
    void readSocket();
    void socketEnded();
    void socketFailed(QAbstractSocket::SocketError socketError);
    // Takes the bytes received so far as far as they go; false once the reply is done.
    bool parse();
    // The next line of the header budget, without its line end; false while it is incomplete
    // or when the budget is spent (the reply then failed).
    bool takeHeaderLine(QByteArray& line);
    bool readStatusLine(const QByteArray& line);
    void readHeaderLine(const QByteArray& line);
    bool headersEnded();
    bool readChunkSize(const QByteArray& line);
    void appendBody(qint64 size);
    void succeed();
    void fail(NetworkError code, const QString& text);
    void end();

    QTcpSocket* socket = nullptr;
    QByteArray requestBytes;
    Stage stage = Stage::Connecting;
    QByteArray pending;  // received, not yet parsed
    qint64 headerBytes = 0;
    int headerLines = 0;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;  // as received, in order
    qint64 remaining = -1;  // of the body with a length or of the chunk; -1: to the end
    qint64 announced = -1;  // the Content-Length, or -1
    qint64 received = 0;    // body bytes so far
    QByteArray body;        // received, not yet read by the caller
    qint64 bodyRead = 0;    // of body
};

}  // namespace vpcore
