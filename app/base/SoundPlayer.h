// Plays the program's short sound files on the GUI thread; play() may be called from any
// thread and hands the file over to that thread. The playing is done by the sound module
// (ISoundBackend), loaded the first time a sound is played or the device is asked for: a run
// that plays no sound never loads the multimedia libraries. With no audio output device (a
// server, the virtual display) nothing is played and nothing waits. It lives on the GUI thread,
// whichever thread asks for it first.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class ISoundBackend;

class SoundPlayer : public QObject {
    Q_OBJECT
public:
    static SoundPlayer& instance();

    // file: relative to the install folder (installFolder()), e.g. "resources/gauge_turn.wav".
    void play(const QString& file);

    // Whether an audio output device exists; asked once (loading the sound module). GUI thread.
    bool isAvailable();
    // The answer of isAvailable() once given: -1 not asked yet, 0 no device, 1 a device. Any
    // thread.
    int knownAvailability() const { return available; }
    // Calls ready once the answer is known: at once on the calling thread when it is, else on
    // the GUI thread after asking. Any thread; ready must not block.
    void whenAvailabilityKnown(std::function<void()> ready);
    // Takes the answer instead of asking the system (a test's choice of device). GUI thread.
    void setAvailable(bool exists) { available = exists ? 1 : 0; }

    // What the pages that offer sounds say while no device exists.
    static QString noDeviceText();
    // The sound module's file: beside the library this class is built into.
    static QString backendPath();

signals:
    // Emitted on the GUI thread for every file asked for, whether or not a device plays it.
    void soundRequested(const QString& file);

private:
    explicit SoundPlayer(QObject* parent);

    Q_INVOKABLE void playOnGuiThread(const QString& file);
    // The back end, the module loaded on first call; null (logged once) when it cannot be.
    ISoundBackend* backend();

    ISoundBackend* loaded = nullptr;  // a child of the player, from the module
    bool loadTried = false;
    std::atomic<int> available{-1};  // -1 not asked yet, 0 no device, 1 a device
};
