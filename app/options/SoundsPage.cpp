/*
 * Shows one check box loaded from PLAY_SOUNDS, with a notice when the sound player reports no
 * device, and writes the box back on save.
 */
#include "options/SoundsPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>

#include "base/Settings.h"
#include "base/SoundPlayer.h"

SoundsPage::SoundsPage(QWidget* parent)
    : OptionsPageBase("Sounds", parent),
      effectsCheckBox(new QCheckBox("Play sound effects ( does not affect alerts )")) {
    // Must precede contentWidget, which adds the content to the layout that buildHeader creates.
    buildHeader();
    QWidget* content = contentWidget();
    effectsCheckBox->setObjectName("effectsCheckBox");
    effectsCheckBox->setChecked(readBoolSetting("PLAY_SOUNDS"));
    auto* layout = new QFormLayout(content);
    layout->addRow(effectsCheckBox);
    if (!SoundPlayer::instance().isAvailable()) {
        layout->addRow(makeNotice(SoundPlayer::noDeviceText(), "noAudioLabel"));
    }
}

void SoundsPage::save() {
    QSettings settings;
    settings.setValue("PLAY_SOUNDS", effectsCheckBox->isChecked());
    // A failed write is told in a box once and logged on later saves.
    commitSettings(settings);
}
