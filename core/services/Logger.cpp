#include "services/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "services/PlainFile.h"

namespace vpcore {

Logger& Logger::Instance() {
    static Logger instance;
    return instance;
}

Logger::Logger() : maxFileSize(1024 * 1024) {}

Logger::~Logger() {
    closeFile();
}

void Logger::setFile(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    if (name != fileName) {
        // Otherwise later lines would still go to the file of the previous name.
        closeFile();
        openFailed = false;
        earlier = Earlier::None;
    }
    fileName = name;
}

void Logger::setMaxFileSize(int kilobytes) {
    std::lock_guard<std::mutex> lock(mutex);
    maxFileSize = kilobytes * 1024;
}

void Logger::log(const std::string& level, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::time_t now = std::time(nullptr);
    char buffer[64] = {};
    std::string timeText = ctime_r(&now, buffer) != nullptr ? buffer : "";
    const std::size_t newline = timeText.find_last_of('\n');
    if (newline != std::string::npos) {
        timeText.erase(newline);
    }
    const std::string line = timeText + " " + level + ": " + text + "\n";
    std::cout << line << std::flush;
    if (!fileName.empty()) {
        writeToFile(line);
    }
}

void Logger::closeFile() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

Logger::Earlier Logger::openFile() {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd < 0 && !openFailed && !fileName.empty()) {
        open(true);
    }
    return earlier;
}

namespace {

// Copies what from holds into to, which is emptied first; the system's reason when it cannot.
std::string copyContent(const std::string& from, const std::string& to) {
    const int in = PlainFile::openRegular(from.c_str(), O_RDONLY);
    if (in < 0) {
        return PlainFile::reasonOf(errno);
    }
    const int out = PlainFile::openRegular(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    if (out < 0) {
        const int reason = errno;
        ::close(in);
        return PlainFile::reasonOf(reason);
    }
    std::string problem;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 ||
            (got > 0 && !PlainFile::writeAll(out, buffer, static_cast<std::size_t>(got)))) {
            problem = std::strerror(errno);
            break;
        }
        if (got == 0) {
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0 && problem.empty()) {
        problem = std::strerror(errno);
    }
    return problem;
}

}  // namespace

std::string Logger::keepAsOlder() {
    const std::string older = fileName + ".1";
    struct stat name {};
    const bool link = ::lstat(fileName.c_str(), &name) == 0 && S_ISLNK(name.st_mode);
    // A rename replaces the name <file>.1, a copy writes into what that name leads to.
    struct stat current {};
    struct stat kept {};
    if (::stat(fileName.c_str(), &current) == 0 &&
        (link ? ::stat(older.c_str(), &kept) : ::lstat(older.c_str(), &kept)) == 0 &&
        current.st_dev == kept.st_dev && current.st_ino == kept.st_ino) {
        // One file under both names: keeping it would empty it.
        return "it is the same file";
    }
    if (link) {
        // The user's link stays where it is, and so does the file it leads to.
        return copyContent(fileName, older);
    }
    return std::rename(fileName.c_str(), older.c_str()) == 0 ? std::string() : std::strerror(errno);
}

void Logger::open(bool keepPrevious) {
    struct stat info {};
    // A link to a regular file is followed.
    const bool exists = ::stat(fileName.c_str(), &info) == 0;
    // A FIFO would block the opening thread for good, a device take the lines anywhere.
    if (exists && !S_ISREG(info.st_mode)) {
        std::cout << "Could not open logging file " << fileName << ": it is not a regular file"
                  << std::endl;
        openFailed = true;
        earlier = Earlier::Untouched;
        return;
    }
    bool follow = false;
    if (keepPrevious) {
        earlier = Earlier::None;
        if (exists && info.st_size > 0) {
            const std::string problem = keepAsOlder();
            earlier = problem.empty() ? Earlier::Kept : Earlier::Followed;
            if (!problem.empty()) {
                // Emptied, the previous run's log would be lost: a crashed run's last lines.
                std::cout << "Could not keep the previous logging file as " << fileName
                          << ".1: " << problem << ". This run's lines follow its lines in "
                          << fileName << "." << std::endl;
                follow = true;
            }
        }
    }
    fd = PlainFile::openRegular(fileName.c_str(),
                                O_WRONLY | O_CREAT | (follow ? O_APPEND : O_TRUNC));
    fileStart = 0;
    fileSize = 0;
    if (fd < 0) {
        // Reported once: no later line tries again.
        std::cout << "Could not open logging file " << fileName << ": "
                  << PlainFile::reasonOf(errno) << std::endl;
        openFailed = true;
        if (earlier == Earlier::Followed) {
            earlier = Earlier::Untouched;
        }
        return;
    }
    struct stat opened {};
    if (follow && ::fstat(fd, &opened) == 0) {
        fileStart = opened.st_size;
    }
}

void Logger::writeToFile(const std::string& line) {
    if (fd < 0 && !openFailed) {
        open(true);
    }
    if (fd < 0) {
        return;
    }
    if (fileSize >= static_cast<long long>(maxFileSize)) {
        std::cout << "Max log file size reached. Resetting file." << std::endl;
        closeFile();
        // The full file is kept as the one older generation, so the lines of the start-up
        // survive the first reset; it replaces an older one.
        const std::string problem = keepAsOlder();
        if (!problem.empty()) {
            std::cout << "Could not keep the full logging file as " << fileName << ".1: " << problem
                      << std::endl;
        }
        open(false);
        if (fd < 0) {
            return;
        }
    }
    if (!PlainFile::writeAll(fd, line.data(), line.size())) {
        const int reason = errno;
        // A torn line is cut off, so the file holds whole lines only.
        if (::ftruncate(fd, fileStart + fileSize) == 0) {
            ::lseek(fd, fileStart + fileSize, SEEK_SET);
        }
        if (!writeFailureTold) {
            // Standard error: standard output may be the very file that failed.
            std::cerr << "Could not write to logging file " << fileName << ": "
                      << std::strerror(reason) << ". Ombrix goes on without these lines."
                      << std::endl;
            writeFailureTold = true;
        }
        return;
    }
    fileSize += static_cast<long long>(line.size());
    writeFailureTold = false;
}

}  // namespace vpcore
