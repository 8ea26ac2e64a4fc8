/*
 * Plays sound files through Qt Multimedia: hasOutputDevice asks for the current audio outputs, and
 * play builds one sound effect per path on first use and keeps it for replays.
 */
#include "base/MultimediaSoundBackend.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

MultimediaSoundBackend::MultimediaSoundBackend(QObject* parent) : QObject(parent) {}

bool MultimediaSoundBackend::hasOutputDevice() {
    return !QMediaDevices::audioOutputs().isEmpty();
}

void MultimediaSoundBackend::play(const QString& path) {
    QSoundEffect* effect = effects.value(path, nullptr);
    if (effect == nullptr) {
        effect = new QSoundEffect(this);
        effect->setSource(QUrl::fromLocalFile(path));
        effects.insert(path, effect);
    }
    effect->play();
}

// The factory the loader resolves by name; extern "C" keeps the symbol unmangled.
extern "C" Q_DECL_EXPORT ISoundBackend* ombrixCreateSoundBackend(QObject* parent) {
    return new MultimediaSoundBackend(parent);
}
