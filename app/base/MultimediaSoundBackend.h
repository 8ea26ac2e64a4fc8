// The sound module's back end: Qt Multimedia's sound effects, one per file, kept so that a
// sound played again starts at once. Built into libombrixsound.so only; GUI thread.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include "base/ISoundBackend.h"

class QSoundEffect;

class MultimediaSoundBackend : public QObject, public ISoundBackend {
public:
    explicit MultimediaSoundBackend(QObject* parent);

    bool hasOutputDevice() override;
    void play(const QString& path) override;

private:
    QHash<QString, QSoundEffect*> effects;  // children of the back end, by path
};
