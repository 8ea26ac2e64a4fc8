// The process-wide log: every line goes to standard output and, once a file name is set,
// to that file. When the file is first opened, what it held (the previous run's log) becomes
// <file>.1; when it reaches its maximum size it becomes <file>.1 as well, and a new file
// starts. A file that is a link stays one: the content of the file it leads to is copied to
// <file>.1 before that file is emptied. When the earlier content cannot be kept as <file>.1,
// the previous run's log is not emptied at start: the new lines follow it. Only a regular file
// is opened. log() may be called from any thread.
#pragma once

#include <mutex>
#include <string>

#include "services/VpCoreExport.h"

namespace vpcore {

class VPCORE_EXPORT Logger {
public:
    static Logger& Instance();

    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Names the log file; it is opened by the next line logged, after its old content is kept
    // as <file>.1. An empty name means standard output only. A different name closes the file
    // of the previous one.
    void setFile(const std::string& fileName);
    void setMaxFileSize(int kilobytes);

    // What became of the content the file held when it was opened.
    enum class Earlier {
        None,      // there was none (no file, or an empty one)
        Kept,      // kept as <file>.1; the file holds this run's lines only
        Followed,  // <file>.1 could not be had: this run's lines follow it in the file
        Untouched  // the file could not be opened and is as it was
    };
    // Opens the named file now, as the next line would, unless it is open already; what became
    // of its earlier content. For a start-up that tells the user where the last run's log is.
    Earlier openFile();

    // Levels used by the system: "INFO", "WARN", "ERROR".
    void log(const std::string& level, const std::string& text);

private:
    Logger();

    void writeToFile(const std::string& line);
    // keepPrevious: a file already there becomes <file>.1 first, or is followed when it cannot.
    void open(bool keepPrevious);
    // Makes the file's content <file>.1; the system's reason when it cannot.
    std::string keepAsOlder();
    void closeFile();

    std::string fileName;
    int maxFileSize;          // bytes
    int fd = -1;              // -1 until the first line reaches the file
    bool openFailed = false;  // told once; no later line tries again
    long long fileStart = 0;  // bytes the file held before this run's first line
    long long fileSize = 0;   // bytes written since the file was opened
    Earlier earlier = Earlier::None;
    bool writeFailureTold = false;  // until a write succeeds again
    std::mutex mutex;
};

}  // namespace vpcore
