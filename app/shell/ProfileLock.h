// The profile's lock file: one profile, one running program. Held as an advisory lock (flock)
// on the file for as long as the object lives. The kernel lets go of such a lock when its owner
// ends, however it ends, and it ties the lock to the file rather than to a process id, so a
// lock file that nobody holds is stale whatever it says (a dead process, a pid used again, our
// own pid, a process of another PID namespace), and one that somebody holds is never taken or
// removed. Used by the start-up on the GUI thread; tryLock never waits.
#pragma once

#include <QString>

class ProfileLock {
public:
    enum class State {
        Held,           // ours until the object goes
        HeldByAnother,  // a live process holds it: the file is left as it is
        NotAFile,       // a folder, FIFO or device stands there
        NotLockable,    // the file system does not lock, or the file cannot be opened at all
    };

    explicit ProfileLock(const QString& path);
    // Removes the file while still holding it, then lets go.
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // One attempt, without waiting. A lock that is held is told as it is; a stale one is taken
    // and its file rewritten with this program's pid, name and host, for a human reader.
    State tryLock();

    // Why the file could not be opened for writing ("Permission denied", ...), empty when it
    // could. A file that can only be read is still locked.
    QString writeError() const { return writeProblem; }
    // The system's reason for NotLockable.
    QString lockError() const { return lockProblem; }

private:
    // The file opened for the lock, -1 when it cannot be opened at all.
    int openFile();

    QString path;
    int fd = -1;
    bool held = false;
    bool writable = false;
    QString writeProblem;
    QString lockProblem;
};
