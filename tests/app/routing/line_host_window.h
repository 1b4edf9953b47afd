// A main window as the program's line host sees it: the texts and lamps it was given (texts in UTF-8,
// each followed by "|" and its sound) and a macro flag the test sets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/routing/program_line_host.h"
#include "platform/codepage.h"

namespace kvtest {

class RecordingWindow : public LineHostWindow {
  public:
    void ShowStatusText(std::string_view text, int sound) override {
        texts.push_back(platform::codepage::ToUtf8(text) + "|" + std::to_string(sound));
    }
    void PlaySound(int sound) override { sounds.push_back(sound); }
    void LightReceiveLamp() override { ++receiveLamps; }
    void LightSendLamp() override { ++sendLamps; }
    bool IsMacroRunning() const override { return macroRunning; }

    std::vector<std::string> texts;
    std::vector<int> sounds;
    int receiveLamps = 0;
    int sendLamps = 0;
    bool macroRunning = false;
};

}  // namespace kvtest
