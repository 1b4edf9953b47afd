// The main window's part of a macro run, recorded, and the program's line host with what it shows on a
// terminal recorded: what the macro host tests run a macro against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/routing/program_line_host.h"
#include "app/routing/program_macro_host.h"
#include "platform/codepage.h"
#include "platform/event_loop.h"
#include "terminal/kvl_doc.h"

namespace kvtest {
namespace {

// The main window's part, recorded; the end of a run ends the loop.
class RecordingMacroWindow : public MacroHostWindow {
  public:
    RecordingMacroWindow(platform::EventLoop& loop, std::string folder)
        : loop_(loop), folder_(std::move(folder)) {}
    CKvlDoc* ActiveTerminal() override { return active; }
    std::string CompleteMacroPath(std::string_view name) override {
        if (name.empty()) return {};
        if (name.front() == '/') return std::string(name);
        return folder_ + std::string(name);
    }
    void ShowMacroStatus(std::string_view text, int sound) override {
        status.push_back(platform::codepage::ToUtf8(text) + "|" + std::to_string(sound));
    }
    void ShowMacroError(std::string_view text) override { boxes.push_back(platform::codepage::ToUtf8(text)); }
    void OpenMacroAt(const std::string& path, int line) override {
        opened.push_back(path + "@" + std::to_string(line));
    }
    void MacroStateChanged(bool running, int, const std::string& path) override {
        titles.push_back(running ? "running " + path : "idle");
        if (!running) loop_.Quit(0);
    }
    void ExitAfterMacro() override { ++exits; }
    bool PasswordAllowed() override { return password_allowed; }
    CKvlDoc* NewTerminal() override { return made; }
    CKvlDoc* OpenTerminal(std::string_view path) override {
        opened_terminals.emplace_back(path);
        return made;
    }

    bool SetScreenFont(int h, std::string_view face) override {
        if (h >= 0) height = h;
        if (!face.empty()) this->face = face;
        ++font_changes;
        return true;
    }
    bool GetScreenFont(int& h, std::string& f) override {
        h = height;
        f = face;
        return true;
    }
    bool ShowChatBar(bool show) override {
        chat = show;
        return true;
    }
    bool ChatBarShown() override { return chat; }

    CKvlDoc* active = nullptr;
    bool password_allowed = false;
    int height = 10, font_changes = 0;
    std::string face = "Gothic";
    bool chat = false;
    CKvlDoc* made = nullptr;
    std::vector<std::string> opened_terminals;
    std::vector<std::string> status, boxes, opened, titles;
    int exits = 0;

  private:
    platform::EventLoop& loop_;
    std::string folder_;
};

// The line host of the program with what the terminal is shown recorded.
class ShowingLineHost : public ProgramLineHost {
  public:
    using ProgramLineHost::ProgramLineHost;
    void ShowText(CKvlDoc& doc, const char* text, int count, bool convert) override {
        shownOn = &doc;
        shown += std::string(text, static_cast<std::size_t>(count));
        converted = converted || convert;
    }
    std::string shown;
    CKvlDoc* shownOn = nullptr;
    bool converted = false;
};

}  // namespace
}  // namespace kvtest
