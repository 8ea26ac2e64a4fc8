// The profile's lock is decided by whether its file can be locked: a file that nobody holds is
// taken whatever it says, one that a live process holds is neither taken nor removed, and of
// many takers at once only one holds it at a time.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSysInfo>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "shell/ProfileLock.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

std::string ownerLine() {
    return std::to_string(::getpid()) + "\n";
}

// Another process that holds the lock of a file as a running program does: until it is
// released (or killed, which the kernel treats the same).
class OtherHolder {
public:
    explicit OtherHolder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            return;
        }
        child = ::fork();
        if (child == 0) {
            // Plain system calls only: the parent has threads.
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
            [[maybe_unused]] const ssize_t told = ::write(ready[1], &held, 1);
            char byte = 0;
            [[maybe_unused]] const ssize_t waited = ::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char byte = 0;
        holds = child > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
        ::close(ready[0]);
    }
    ~OtherHolder() { kill(); }
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;

    void kill() {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            ::close(release[1]);
            child = -1;
        }
    }

    bool holds = false;

private:
    pid_t child = -1;
    int release[2] = {-1, -1};
};

// Whatever a lock file that nobody holds says, it is stale: the owner it names may be gone,
// on another host, a pid used again by any program, or this very process (a run after a kill
// that got the same pid, as in a container, where the program is pid 1 each time).
TEST(ProfileLockTest, AFileThatNobodyHoldsIsTakenWhateverItSays) {
    const std::string host = QSysInfo::machineHostName().toStdString();
    const std::string ownName = QCoreApplication::applicationName().toStdString();
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"no file", ""},
        {"empty", ""},
        {"garbage", std::string("\x01\x02 not a lock \xff\n", 16)},
        {"another host", "4242\nOmbrix\nanother-host.example.org\n"},
        {"a dead process", "2147483000\nOmbrix\n" + host + "\n"},
        {"pid 1, a live program of another name", "1\nOmbrix\n" + host + "\n"},
        {"this process's own pid and name", ownerLine() + ownName + "\n" + host + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.filePath("Ombrix.lock");
        if (std::string(c.name) != "no file") {
            dir.writeFile("Ombrix.lock", c.content);
        }
        {
            ProfileLock lock(QString::fromStdString(path));
            ASSERT_EQ(lock.tryLock(), ProfileLock::State::Held);
            EXPECT_EQ(readFile(path), ownerLine() + ownName + "\n" + host + "\n");
            EXPECT_EQ(lock.writeError(), QString());
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << "a lock that goes removes its file";
    }
}

// A live owner keeps its lock, whatever pid or name its file gives (here pid 2, as a program
// in a container sees itself); the file is left exactly as it is. Once the owner is killed,
// its lock is free.
TEST(ProfileLockTest, AFileThatALiveProcessHoldsIsNeitherTakenNorRemoved) {
    TempDir dir;
    const std::string content = "2\nOmbrix\n" + QSysInfo::machineHostName().toStdString() + "\n";
    const std::string path = dir.writeFile("Ombrix.lock", content);
    OtherHolder other(path);
    ASSERT_TRUE(other.holds);
    {
        ProfileLock lock(QString::fromStdString(path));
        EXPECT_EQ(lock.tryLock(), ProfileLock::State::HeldByAnother);
        EXPECT_EQ(lock.tryLock(), ProfileLock::State::HeldByAnother);
    }
    EXPECT_EQ(readFile(path), content);
    other.kill();
    ProfileLock lock(QString::fromStdString(path));
    EXPECT_EQ(lock.tryLock(), ProfileLock::State::Held);
}

// Takers that start while a holder ends (and removes its file) never hold the lock together:
// one that opened the file just before it was removed must not count the lock of that gone
// file as the profile's.
TEST(ProfileLockTest, OfManyTakersAtOnceOnlyOneHoldsItAtATime) {
    TempDir dir;
    const QString path = QString::fromStdString(dir.filePath("Ombrix.lock"));
    std::atomic<int> holders{0};
    std::atomic<int> together{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                ProfileLock lock(path);
                if (lock.tryLock() != ProfileLock::State::Held) {
                    continue;
                }
                ++taken;
                if (++holders != 1) {
                    ++together;
                }
                std::this_thread::yield();
                --holders;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(together.load(), 0);
    EXPECT_GT(taken.load(), 0);
}

// What cannot be locked is told as it is: a folder in place of the file, and a place where the
// file cannot be made (the program then runs, and says why it cannot write there).
TEST(ProfileLockTest, WhatIsNoFileOrCannotBeMadeIsTold) {
    TempDir dir;
    std::filesystem::create_directory(dir.filePath("Ombrix.lock"));
    ProfileLock folder(QString::fromStdString(dir.filePath("Ombrix.lock")));
    EXPECT_EQ(folder.tryLock(), ProfileLock::State::NotAFile);

    // A plain file where its folder belongs: not even root makes a file in it.
    const std::string notAFolder = dir.writeFile("not-a-folder", "");
    ProfileLock missing(QString::fromStdString(notAFolder + "/Ombrix.lock"));
    EXPECT_EQ(missing.tryLock(), ProfileLock::State::NotLockable);
    EXPECT_EQ(missing.writeError(), "Not a directory");
    EXPECT_EQ(missing.lockError(), "Not a directory");
}

}  // namespace
