/*
 * Carries sound requests to the GUI thread, where the sound module is loaded on first use, the
 * presence of an output device is asked once, and files from the install folder are played. play
 * and whenAvailabilityKnown post their work there when called from another thread. The load result
 * and the device answer are both cached, so a device connected later goes unseen.
 */
#include "base/SoundPlayer.h"

#include <dlfcn.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QThread>
#include <utility>

#include "base/ISoundBackend.h"
#include "base/InstallFolder.h"
#include "services/Logger.h"

SoundPlayer& SoundPlayer::instance() {
    // A function-local static, so the lambda runs once even if several threads ask at once.
    static SoundPlayer* player = [] {
        QCoreApplication* app = QCoreApplication::instance();
        if (QThread::currentThread() == app->thread()) {
            // A child of the application object, so its effects go before the multimedia
            // back end does.
            return new SoundPlayer(app);
        }
        // First asked for on a worker thread: it still plays on the GUI thread.
        auto* created = new SoundPlayer(nullptr);
        // Gives the player the GUI thread's affinity, so thread() comparisons and queued calls
        // target it.
        created->moveToThread(app->thread());
        return created;
    }();
    return *player;
}

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

void SoundPlayer::play(const QString& file) {
    if (QThread::currentThread() == thread()) {
        playOnGuiThread(file);
    } else {
        // A queued call by name: the QString is copied into the event and playOnGuiThread runs
        // later on the player's thread.
        QMetaObject::invokeMethod(this, "playOnGuiThread", Qt::QueuedConnection,
                                  Q_ARG(QString, file));
    }
}

bool SoundPlayer::isAvailable() {
    if (available < 0) {
        ISoundBackend* sound = backend();
        // No module counts as no sound; backend() logs that case, so the INFO line only reports a
        // missing device.
        available = sound != nullptr && sound->hasOutputDevice() ? 1 : 0;
        if (sound != nullptr && available == 0) {
            vpcore::Logger::Instance().log("INFO", "No audio output device: sounds are off.");
        }
    }
    return available == 1;
}

void SoundPlayer::whenAvailabilityKnown(std::function<void()> ready) {
    if (available >= 0) {
        ready();
        return;
    }
    if (QThread::currentThread() == thread()) {
        isAvailable();
        ready();
        return;
    }
    // Answered later on the player's thread, so ready runs on the GUI thread there.
    QMetaObject::invokeMethod(
        this,
        [this, ready = std::move(ready)] {
            isAvailable();
            ready();
        },
        Qt::QueuedConnection);
}

QString SoundPlayer::noDeviceText() {
    return "No audio output device was found: Ombrix plays no sounds until one is connected and "
           "Ombrix is started again.";
}

QString SoundPlayer::backendPath() {
    Dl_info self{};
    // Asks for the file holding this very function, so the module is looked for beside the
    // program's library; an empty path makes the load fail.
    if (dladdr(reinterpret_cast<void*>(&SoundPlayer::backendPath), &self) == 0 ||
        self.dli_fname == nullptr) {
        return QString();
    }
    return QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath() + "/libombrixsound.so";
}

ISoundBackend* SoundPlayer::backend() {
    if (loadTried) {
        return loaded;
    }
    // Set before loading, so a failed load is not retried and later calls get null.
    loadTried = true;
    // Never unloaded: the back end's objects live until the player goes.
    QLibrary module(backendPath());
    const auto create =
        reinterpret_cast<ISoundBackend::Create>(module.resolve(ISoundBackend::CREATE_FUNCTION));
    if (create == nullptr) {
        vpcore::Logger::Instance().log("WARN",
                                       "Sounds are off: the sound module could not be loaded (" +
                                           module.errorString().toStdString() + ").");
        return nullptr;
    }
    loaded = create(this);
    return loaded;
}

// Emitted before the availability check, so listeners see every request even when nothing plays.
void SoundPlayer::playOnGuiThread(const QString& file) {
    emit soundRequested(file);
    if (!isAvailable()) {
        return;
    }
    ISoundBackend* sound = backend();
    if (sound == nullptr) {
        return;
    }
    const QString path = installFolder() + "/" + file;
    if (!QFileInfo::exists(path)) {
        vpcore::Logger::Instance().log("WARN", "Sound file not found: " + path.toStdString());
        return;
    }
    sound->play(path);
}
