#include "app/ui/qt_sound.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include "gui/qt_text.h"
#include "platform/fs.h"

QtSoundOutput::QtSoundOutput() : m_effect(std::make_unique<QSoundEffect>()) {}

QtSoundOutput::~QtSoundOutput() = default;

bool QtSoundOutput::HasDevice() const {
    return !QMediaDevices::audioOutputs().isEmpty();
}

void QtSoundOutput::PlayAsync(std::string_view path) {
    // Cut off what still plays: the newest event is the one to hear.
    m_effect->stop();
    const std::string native = platform::fs::ToNativePath(path);
    // Loading it is Qt's work in the background; play() waits for the file to be loaded, and a file
    // that cannot be loaded is silent.
    m_effect->setSource(QUrl::fromLocalFile(QString::fromStdString(native)));
    m_effect->play();
}

QtSoundOutput::State QtSoundOutput::LastState() const {
    switch (m_effect->status()) {
        case QSoundEffect::Null:
            return State::kNone;
        case QSoundEffect::Loading:
            return State::kLoading;
        case QSoundEffect::Ready:
            return State::kReady;
        case QSoundEffect::Error:
            return State::kError;
    }
    return State::kNone;
}
