#include "shell/ProfileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <cstring>

#include "services/PlainFile.h"

namespace {

QString reasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

ProfileLock::ProfileLock(const QString& path) : path(path) {}

ProfileLock::~ProfileLock() {
    if (fd < 0) {
        return;
    }
    if (held) {
        // Removed while still held: a program that opened the file in the meantime finds, once
        // it has the lock, that the file is no longer there, and opens the path again.
        struct stat opened {};
        struct stat current {};
        const QByteArray name = QFile::encodeName(path);
        if (::fstat(fd, &opened) == 0 && ::stat(name.constData(), &current) == 0 &&
            sameFile(opened, current)) {
            ::unlink(name.constData());
        }
    }
    ::close(fd);
}

int ProfileLock::openFile() {
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking: a FIFO put there after the start-up looked must not hold the start.
    const int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int opened = ::open(name.constData(), O_RDWR | O_CREAT | flags, 0644);
    writable = opened >= 0;
    writeProblem = writable ? QString() : reasonOf(errno);
    if (!writable) {
        // A lock can be held through a file that can only be read.
        opened = ::open(name.constData(), O_RDONLY | flags);
    }
    return opened;
}

ProfileLock::State ProfileLock::tryLock() {
    if (held) {
        return State::Held;
    }
    // A program that ends removes its file: one that opened it just before must open anew.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = openFile();
        if (fd < 0) {
            lockProblem = writeProblem;
            return State::NotLockable;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            fd = -1;
            return State::NotAFile;
        }
        int locked = 0;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int reason = errno;
            ::close(fd);
            fd = -1;
            if (reason == EWOULDBLOCK) {
                return State::HeldByAnother;
            }
            lockProblem = reasonOf(reason);
            return State::NotLockable;
        }
        struct stat current {};
        if (::stat(QFile::encodeName(path).constData(), &current) != 0 ||
            !sameFile(opened, current)) {
            continue;
        }
        held = true;
        if (writable) {
            // For a human reader only: whoever holds the lock is decided by the lock alone.
            const QByteArray owner = QByteArray::number(QCoreApplication::applicationPid()) + "\n" +
                                     QCoreApplication::applicationName().toUtf8() + "\n" +
                                     QSysInfo::machineHostName().toUtf8() + "\n";
            if (::ftruncate(fd, 0) == 0) {
                vpcore::PlainFile::writeAll(fd, owner.constData(),
                                            static_cast<std::size_t>(owner.size()));
            }
        }
        return State::Held;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    // Replaced again and again under our hands: other programs are starting and ending on it.
    return State::HeldByAnother;
}
