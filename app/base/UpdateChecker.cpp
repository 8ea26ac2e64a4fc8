/*
 * Fetches the published version from the home host over plain HTTP and compares it with the
 * installed version kept in the settings. checkForUpdate asks RemoteResourceService for the
 * version file, passing 10 to getResource, reads the whole body and parses it with parseVersion.
 * It returns true only when the installed version is lower than the published one. homePageUrl and
 * the fetch both build their address from homeHost().
 */
#include "base/UpdateChecker.h"

#include <QSettings>

#include "services/RemoteResourceService.h"
#include "services/ServiceHost.h"

namespace {

QString homeHost() {
    return QString::fromStdString(vpcore::homeHost());
}

}  // namespace

UpdateChecker& UpdateChecker::instance() {
    static UpdateChecker checker;
    return checker;
}

QString UpdateChecker::homePageUrl() const {
    return "http://" + homeHost() + "/";
}

// Trimming first lets a published file end in a newline: "2.1\n" becomes "2.1", the parse ends at
// 3 of 3 characters and the version is kept.
QVersionNumber UpdateChecker::parseVersion(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(trimmed, &end);
    // "2.0 beta" or "<html>" is no version, though it starts like one or not at all.
    return end == trimmed.size() ? version : QVersionNumber();
}

// False covers a fetch error, an empty body and a body that is not a version; in that last case
// error keeps what getResource left in it. With no installed setting, the empty text parses to a
// null version, which compares lower than any published one, so the answer is true. For example,
// "2.1" installed against "2.1.1" published compares as -1, so the answer is true.
bool UpdateChecker::checkForUpdate(QString& error, QVersionNumber& latestVersion) {
    latestVersion = QVersionNumber();
    const QString url = "http://" + homeHost() + "/Ombrix.version";
    const std::unique_ptr<QNetworkReply> reply =
        vpcore::RemoteResourceService::instance().getResource(url, error, 10);
    if (!error.isEmpty()) {
        return false;
    }
    const QByteArray body = reply ? reply->readAll() : QByteArray();
    if (body.isEmpty()) {
        error = "Unable to check for update.";
        return false;
    }
    latestVersion = parseVersion(QString::fromUtf8(body));
    if (latestVersion.isNull()) {
        return false;
    }
    // Trailing zeros say nothing: "2.0" is installed when "2" is published.
    const QVersionNumber installed =
        parseVersion(QSettings().value("Ombrix", QVariant()).toString()).normalized();
    return QVersionNumber::compare(installed, latestVersion.normalized()) < 0;
}
