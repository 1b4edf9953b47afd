// The program's sounds through Qt Multimedia: one wave file at a time, started and left to play.
#pragma once

#include <memory>
#include <string_view>

#include "platform/sound.h"

class QSoundEffect;

class QtSoundOutput final : public platform::sound::Output {
  public:
    // On the user-interface thread, after the QApplication; used there only.
    QtSoundOutput();
    ~QtSoundOutput() override;

    // Whether the system offers an audio output now (none without a sound server).
    bool HasDevice() const override;
    // A missing file, or one that is no wave file, plays nothing and says nothing.
    void PlayAsync(std::string_view path) override;

    // How the last file fared: still loading, loaded (and so playing where there is an output), or
    // refused.
    enum class State { kNone, kLoading, kReady, kError };
    State LastState() const;

  private:
    std::unique_ptr<QSoundEffect> m_effect;
};
