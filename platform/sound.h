// Wave sounds for the program's events. The windowing layer installs the backend that reaches the
// system's audio; until it does, and on a machine without an audio output, the silent one is in use.
#pragma once

#include <string_view>

namespace platform::sound {

class Output {
  public:
    virtual ~Output() = default;
    // Whether there is an audio output device to play on.
    virtual bool HasDevice() const = 0;
    // Starts playing the wave file (a code page 932 path) and returns at once; a sound still playing is
    // cut off. A file that is missing or cannot be played is silent: there is no fallback sound.
    virtual void PlayAsync(std::string_view path) = 0;
};

// No device, and nothing is ever played.
class SilentOutput final : public Output {
  public:
    bool HasDevice() const override { return false; }
    void PlayAsync(std::string_view) override {}
};

// The backend in use: the one last installed, or the silent one.
Output& CurrentOutput();
// Installs a backend (null: the silent one again). It must outlive its installation.
void SetCurrentOutput(Output* output);

}  // namespace platform::sound
