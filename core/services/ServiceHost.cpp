/*
 * Resolves each outside service's host from an environment variable or its default, adds a scheme
 * where a root lacks one, and percent-encodes values for URLs.
 */
#include "services/ServiceHost.h"

#include <QByteArray>
#include <QtGlobal>

namespace vpcore {

std::string serviceHost(const char* variable, const std::string& defaultHost) {
    // Trimmed first, so a variable holding only spaces falls back to the default.
    const QByteArray value = qgetenv(variable).trimmed();
    return value.isEmpty() ? defaultHost : value.toStdString();
}

std::string serviceRoot(const char* variable, const std::string& defaultRoot) {
    const std::string host = serviceHost(variable, defaultRoot);
    return host.find("://") == std::string::npos ? "http://" + host : host;
}

std::string homeHost() {
    return serviceHost("OMBRIX_HOME_HOST", "ombrix.example.org");
}

std::string urlValue(const std::string& value) {
    return QByteArray::fromStdString(value).toPercentEncoding().toStdString();
}

}  // namespace vpcore
