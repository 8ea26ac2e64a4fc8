// What plays the program's sound files: implemented by the sound module (libombrixsound.so,
// beside the program's library), which SoundPlayer loads the first time a sound is wanted, so
// that the multimedia libraries and the audio server's client stay out of a run that plays
// none. Called on the GUI thread only.
#pragma once

#include <QString>

class QObject;

class ISoundBackend {
public:
    // The module's one exported function, by this name: builds the back end as a child of
    // parent (which owns it from then on).
    using Create = ISoundBackend* (*)(QObject* parent);
    static constexpr const char* CREATE_FUNCTION = "ombrixCreateSoundBackend";

    virtual ~ISoundBackend() = default;
    // Whether the machine has an audio output device now.
    virtual bool hasOutputDevice() = 0;
    // path: an existing sound file; returns at once, the sound plays on.
    virtual void play(const QString& path) = 0;
};
