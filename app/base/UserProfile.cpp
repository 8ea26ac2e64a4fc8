#include "base/UserProfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

namespace {

// The profile's files that the program opens; each must be a regular file or absent.
const char* const kProfileFiles[] = {"Ombrix.ini",     "Ombrix.ini.lock", "Ombrix.log",
                                     "CoordsCache.db", "crash.log",       "Vesparo.dmp"};

// A link is followed: what counts is the file it leads to.
bool statOf(const QString& path, struct stat& info) {
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// The settings of a run whose settings file cannot be used: empty, and gone at exit.
void useTemporarySettings() {
    static std::unique_ptr<QTemporaryDir> folder;
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder->path());
}

}  // namespace

std::string UserProfile::folder() {
    // The path QSettings gives the INI file of the user scope on this platform. Built rather
    // than asked of a QSettings, which would read the file on construction (and hang on a
    // FIFO in its place).
    static const std::string decided =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        "/" + QCoreApplication::organizationName())
            .toStdString() +
        "/";
    return decided;
}

QString UserProfile::filePath(const char* name) {
    return QString::fromStdString(folder()) + name;
}

QString UserProfile::irregularKind(const QString& path) {
    struct stat info {};
    if (!statOf(path, info) || S_ISREG(info.st_mode)) {
        return QString();
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "a FIFO (named pipe)";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "a socket";
    }
    return "a device";
}

QStringList UserProfile::check(const QString& folderError) {
    QStringList notices;
    if (!folderError.isEmpty()) {
        notices << "Ombrix cannot write into its profile folder " +
                       QString::fromStdString(folder()) + ": " + folderError +
                       ".\nIt runs, but your settings, its log and the zip code coordinates "
                       "are not saved.";
    }

    bool settingsUsable = true;
    for (const char* name : kProfileFiles) {
        const QString path = filePath(name);
        const QString kind = irregularKind(path);
        if (kind.isEmpty()) {
            continue;
        }
        QString effect = "Ombrix leaves it alone and does not use it.";
        if (QString(name).startsWith("Ombrix.ini")) {
            settingsUsable = false;
            effect =
                "Ombrix leaves it alone: it runs with the default settings, and what you "
                "change is not saved.";
        }
        notices << path + " is " + kind + ", not a file. " + effect;
    }
    if (!settingsUsable) {
        useTemporarySettings();
    } else if (QFile::exists(filePath("Ombrix.ini"))) {
        const QString path = filePath("Ombrix.ini");
        QSettings::Status status = QSettings::NoError;
        {
            QSettings settings(path, QSettings::IniFormat);
            // The file is read at the first look inside.
            settings.allKeys();
            status = settings.status();
        }
        if (status == QSettings::FormatError) {
            const QString bad = path + ".bad";
            QFile::remove(bad);
            if (QFile::rename(path, bad)) {
                notices << "The settings file " + path + " could not be read: it is kept as " +
                               bad + ", and Ombrix starts with the default settings.";
            } else {
                notices << "The settings file " + path +
                               " could not be read, nor kept aside: Ombrix runs with the "
                               "default settings and does not save them.";
                useTemporarySettings();
            }
        }
    }
    return notices;
}

bool UserProfile::lastRunCrashed() {
    // The crash handler writes crash.log after the run's last log line; the next run writes
    // its log at once, so a crash is told once.
    const QFileInfo crashLog(filePath("crash.log"));
    const QFileInfo log(filePath("Ombrix.log"));
    return crashLog.isFile() && log.isFile() && crashLog.lastModified() >= log.lastModified();
}

QString UserProfile::crashNotice(vpcore::Logger::Earlier log) {
    const QString path = filePath("Ombrix.log");
    QString where;
    switch (log) {
        case vpcore::Logger::Earlier::Kept:
            where = "Its log is kept as " + path + ".1";
            break;
        case vpcore::Logger::Earlier::Followed:
            where = "Its log could not be kept as " + path + ".1: it is at the start of " + path +
                    ", before this run's lines,";
            break;
        case vpcore::Logger::Earlier::Untouched:
            where = "Its log is " + path;
            break;
        case vpcore::Logger::Earlier::None:
            where = "It left no log";
            break;
    }
    return "The last run of Ombrix crashed. " + where + " and the crash report is " +
           filePath("crash.log") + ".";
}

void UserProfile::removeStaleSettingsLock() {
    const QString path = filePath("Ombrix.ini.lock");
    if (!QFileInfo(path).isFile()) {
        return;
    }
    // QSettings holds its lock as a file lock too, released when its program ends, so what the
    // file says (a pid, which after a kill in a container may be this program's own) does not
    // count. Our own profile lock is held, so no other program of ours uses the file.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::unlink(name.constData());
    }
    ::close(fd);
}
