#include "shell/Startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPixmapCache>
#include <QSettings>
#include <QSocketNotifier>
#include <csignal>
#include <exception>
#include <iostream>

#include "base/FatalError.h"
#include "base/UserProfile.h"
#include "services/Logger.h"
#include "services/TaskScheduler.h"
#include "shell/CrashHandler.h"
#include "shell/ProfileLock.h"
#include "shell/Vesparo.h"
#include "shell/VesparoEventFilter.h"
#include "widgets/ToolTipStyle.h"
#include "widgets/VPMessageBox.h"

namespace {

int quitPipe[2] = {-1, -1};
// Set by a termination signal while the main window is being built: it is then not run.
bool quitRequested = false;

// Broken into lines that each fit the box: left to the box, the second line wrapped by a
// pixel and left "is." alone on a line of its own.
const char* const kAlreadyRunning =
    "Ombrix is already running.\nOnly one Ombrix can use a profile at a time:\nthe one that "
    "is running stays as it is.";

void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
}

}  // namespace

// SIGTERM (a session ending, a service manager) and SIGINT end the program as closing the
// window does, so it shuts its threads down and exits cleanly. The handler only writes to a
// pipe; the GUI thread reads it. QCoreApplication::quit would not do: it ends only the main
// loop, does nothing before that loop runs, and gives way to a window that refuses to close
// (the options dialog with an invalid page). exit ends every running loop, the nested ones of
// message boxes and dialogs included, and later nested loops return at once.
void quitOnTerminationSignals(QApplication& app) {
    if (quitPipe[0] < 0 && ::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        while (::read(quitPipe[0], &byte, 1) > 0) {
        }
        quitRequested = true;
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

std::unique_ptr<ProfileLock> lockProfile(QString& refusal, QString& folderError,
                                         QString& lockNotice) {
    refusal.clear();
    folderError.clear();
    lockNotice.clear();
    const QString folder = QString::fromStdString(UserProfile::folder());
    const QString path = folder + "Ombrix.lock";
    const auto notAFile = [&path](const QString& kind) {
        return "Ombrix cannot start: its lock " + path + " is " + kind +
               ", not a file, so it cannot tell whether another Ombrix uses this profile.\nIf "
               "none does, remove " +
               path + " and start Ombrix again.";
    };
    const QString kind = UserProfile::irregularKind(path);
    if (!kind.isEmpty()) {
        refusal = notAFile(kind);
        return nullptr;
    }
    if (!QDir().mkpath(folder)) {
        const QFileInfo info(QDir::cleanPath(folder));
        folderError = info.exists() && !info.isDir() ? QString("it is not a folder")
                                                     : QString("it cannot be created");
        // No sign of another program: the program runs, and says at start what it cannot do.
        return std::make_unique<ProfileLock>(path);
    }
    auto lock = std::make_unique<ProfileLock>(path);
    switch (lock->tryLock()) {
        case ProfileLock::State::Held:
            folderError = lock->writeError();
            return lock;
        case ProfileLock::State::HeldByAnother:
            refusal = kAlreadyRunning;
            return nullptr;
        case ProfileLock::State::NotAFile:
            // Put there since the look above.
            refusal = notAFile(UserProfile::irregularKind(path));
            return nullptr;
        case ProfileLock::State::NotLockable:
            break;
    }
    folderError = lock->writeError();
    if (QFileInfo::exists(path)) {
        lockNotice = "Ombrix cannot lock its profile with " + path + " (" + lock->lockError() +
                     "), so it cannot tell whether another Ombrix uses this profile.";
    }
    return lock;
}

QString applicationStyleSheet() {
    const char* const rules[] = {
        "QLabel { color: white; font-family: Helvetica; font-size: 12px; }",
        "QMessageBox { background-color: rgb(25, 25, 112) }",
        "QListWidget { background-color: transparent; border: 1px inset white; font-family: "
        "Helvetica; font-size: 12px; selection-color: white; selection-background-color: "
        "transparent; } QListWidget::item {color: white; }",
        "QGroupBox::title { color: white; }",
        "QCheckBox { color: white; font-family: Helvetica; font-size: 12px; }",
        "QRadioButton { color: white; font-family: Helvetica; font-size: 12px; }",
        // After the QLabel rule, which the tips' label matches as well.
        TOOL_TIP_STYLE};
    QStringList sheet;
    for (const char* rule : rules) {
        sheet << rule;
    }
    return sheet.join(" ");
}

void useLayoutFonts() {
    // Tried after the named face, before fontconfig's choice; a substitute that is not
    // installed is passed over.
    QFont::insertSubstitution("Helvetica", "Liberation Sans");
    QFont::insertSubstitution("Courier New", "Liberation Mono");
}

QString alreadyRunningText() {
    return QString::fromUtf8(kAlreadyRunning);
}

int runMainWindow(const std::function<std::unique_ptr<QWidget>()>& makeWindow) {
    int result = 0;
    quitRequested = false;
    try {
        const std::unique_ptr<QWidget> window = makeWindow();
        // A termination signal that came while the window was being built (in a nested loop
        // of a box or a network wait) ends the run here.
        if (!quitRequested) {
            window->show();
            result = QApplication::exec();
        }
    } catch (const std::exception& e) {
        reportFatalError(e.what());
        result = 1;
    } catch (...) {
        reportFatalError("Unhandled exception");
        result = 1;
    }
    return result;
}

QStringList prepareProfile(const QString& folderError, const QString& lockNotice) {
    const std::string folder = UserProfile::folder();
    const bool crashed = UserProfile::lastRunCrashed();
    QStringList notices = UserProfile::check(folderError);
    if (folderError.isEmpty()) {
        UserProfile::removeStaleSettingsLock();
    }
    CrashHandler::prepare(folder);
    vpcore::Logger& log = vpcore::Logger::Instance();
    log.setFile(folder + "Ombrix.log");
    if (crashed) {
        // Told as opening the log left it.
        notices << UserProfile::crashNotice(log.openFile());
    }
    if (!lockNotice.isEmpty()) {
        notices << lockNotice;
    }
    for (const QString& notice : notices) {
        std::cerr << notice.toStdString() << std::endl;
        log.log("WARN", QString(notice).replace('\n', ' ').toStdString());
    }
    return notices;
}

int ombrixMain(int argc, char** argv) {
    if (!CrashHandler::isTracerAttached()) {
        CrashHandler::install();
    }
    QApplication app(argc, argv);
    // Nothing is kept in Qt's pixmap cache: once something is in it, its housekeeping timer
    // wakes the idle program every 10 to 30 s until it has emptied it again. What the window
    // would keep there (scroll bar arrows, button icons) is small and quickly drawn again.
    QPixmapCache::setCacheLimit(0);
    useLayoutFonts();
    app.setStyleSheet(applicationStyleSheet());
    VesparoEventFilter filter;
    app.installEventFilter(&filter);
    quitOnTerminationSignals(app);
    // Before anything is written into the profile: a second program on it would truncate the
    // first one's log and write the same settings and caches.
    QCoreApplication::setOrganizationName("Ombrix");
    QCoreApplication::setApplicationName("Ombrix");
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QString refusal;
    QString folderError;
    QString lockNotice;
    const std::unique_ptr<ProfileLock> profileLock = lockProfile(refusal, folderError, lockNotice);
    if (!profileLock) {
        std::cerr << refusal.toStdString() << std::endl;
        VPMessageBox::information(nullptr, "Ombrix", refusal);
        return 1;
    }
    const QStringList notices = prepareProfile(folderError, lockNotice);
    const int result = runMainWindow([&notices] {
        auto window = std::make_unique<Vesparo>(nullptr);
        if (!notices.isEmpty()) {
            VPMessageBox::informationLater(window.get(), "Ombrix", notices.join("\n\n"));
        }
        return window;
    });
    // The scheduler's threads run the core's tasks: they must stop while the services those
    // tasks use (status service, models) still exist.
    vpcore::TaskScheduler::instance().shutdown();
    return result;
}
