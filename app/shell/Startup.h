// The frame of the program's run: main calls ombrixMain, which installs the crash handler,
// creates the application with its style sheet, click-sound filter and no pixmap cache, builds
// and shows the main window, runs the event loop and turns an exception that escapes into a
// fatal error.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QApplication;
class ProfileLock;
class QWidget;

// The one application-wide style sheet.
QString applicationStyleSheet();

// The faces the program is laid out with, whatever else the machine has: Helvetica (the style
// sheets) is drawn with Liberation Sans and Courier New (the tray icon's figures) with Liberation
// Mono, faces of the same widths (fonts-liberation2), where the named face itself is not
// installed. Otherwise fontconfig picks, and another face of its choice (Nimbus Sans with the
// URW fonts) has other line heights, which grow the options' rows. Called once, before any
// text is laid out.
void useLayoutFonts();

// Builds the window with makeWindow, shows it and runs the event loop. An exception from any
// of these (or from the window's destruction) is reported with reportFatalError; the result is
// then 1. Otherwise the event loop's exit code.
int runMainWindow(const std::function<std::unique_ptr<QWidget>()>& makeWindow);

int ombrixMain(int argc, char** argv);

// What a second program on the same profile says (in its box and on standard error).
QString alreadyRunningText();

// SIGTERM and SIGINT end the program as closing its window does, from any state: every running
// event loop ends (the main one and those of open message boxes and dialogs), and a window
// still being built is not shown or run, so runMainWindow returns 0 and the normal shutdown
// follows.
void quitOnTerminationSignals(QApplication& app);

// Takes the profile's lock (the file "Ombrix.lock" in the profile folder, ProfileLock): one
// profile, one running program. Null, with the text to show in refusal, when a live process
// holds it ("Ombrix is already running.") or when it is no file and so cannot be taken over
// (it names the path and what to do). A lock file that nobody holds is taken over, whatever it
// says. When the folder cannot be written, folderError says why and the program runs; when
// the file cannot be locked at all (a file system without locks), lockNotice says so and the
// program runs. Never waits; writes nothing else into the folder.
std::unique_ptr<ProfileLock> lockProfile(QString& refusal, QString& folderError,
                                         QString& lockNotice);

// Once the lock is held: checks the profile (UserProfile::check), removes a settings lock left
// by a killed run, prepares the crash handler and names the log file. Returns the notices for
// the user (lockNotice last, when not empty), which are also written to standard error and the
// log.
QStringList prepareProfile(const QString& folderError, const QString& lockNotice);
