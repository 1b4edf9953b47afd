// Shared pieces of the terminal tests: a settings store in a temporary folder, a host that records what
// the document asks of the program, and a view that records the hints it is sent.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/profile.h"
#include "platform/codepage.h"
#include "platform/document.h"
#include "terminal/hints.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_host.h"

namespace kvtest {

// UTF-8 source text as the code page 932 bytes the program holds.
inline std::string Sjis(std::string_view utf8) {
    return platform::codepage::FromUtf8(utf8);
}

// A user and a machine-wide settings store in a fresh temporary folder, installed as the current one.
class TempProfile {
  public:
    TempProfile() {
        char pattern[] = "/tmp/kv_terminal_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/user");
        std::filesystem::create_directories(root_ + "/machine");
        Reopen();
    }
    ~TempProfile() {
        CProfileApp::SetCurrent(nullptr);
        app_.reset();
        std::filesystem::remove_all(root_);
    }
    CProfileApp& App() { return *app_; }
    const std::string& Root() const { return root_; }
    // A fresh application object over the same files, as at the next start of the program.
    void Reopen() {
        CProfileApp::SetCurrent(nullptr);
        app_.reset();
        app_ = std::make_unique<CProfileApp>(root_ + "/user/", root_ + "/machine/");
        CProfileApp::SetCurrent(app_.get());
    }

  private:
    std::string root_;
    std::unique_ptr<CProfileApp> app_;
};

// Records the messages a document shows and answers as told; installed for its lifetime.
class RecordingHost : public TerminalHost {
  public:
    RecordingHost() { SetTerminalHost(this); }
    ~RecordingHost() override { SetTerminalHost(nullptr); }

    MsgResult MessageBox(std::string_view text, MsgButtons, MsgIcon icon) override {
        messages.emplace_back(text);
        icons.push_back(icon);
        return MsgResult::Ok;
    }
    bool Confirm(std::string_view text, bool* dontAskAgain) override {
        messages.emplace_back(text);
        if (dontAskAgain) *dontAskAgain = tickDontAskAgain;
        return answerYes;
    }
    void OutOfMemory() override { ++outOfMemory; }
    void OpenFailed(std::string_view, std::string_view) override { ++openFailures; }
    bool FindOpenDocument(std::string_view) override { return openHere; }
    bool AskOtherInstances(std::string_view) override { return openElsewhere; }
    bool TapiHasLineDevice() override { return tapiDevice; }
    bool TapiCallInProgress() override { return tapiCall; }
    std::vector<std::pair<std::string, uint32_t>> TapiDevices() override { return tapiDevices; }
    unsigned TapiCheckDevice(uint32_t permanentId) override {
        tapiChecked.push_back(permanentId);
        return tapiCheckAnswer;
    }
    // The telephony layer's translation shown as "tel:" and the parts it was given.
    std::string TapiPreviewDialString(std::string_view country, std::string_view area,
                                      std::string_view number) override {
        return "tel:" + std::string(country) + "|" + std::string(area) + "|" + std::string(number);
    }
    bool RasAvailable() override { return rasAvailable; }
    std::vector<std::string> RasEntries() override { return rasEntries; }
    const FunctionKeySet* TerminalFunctionKeys() override { return keys; }
    void OnTerminalDestroyed(CKvlDoc* doc) override { destroyed.push_back(doc); }

    std::vector<std::string> messages;
    std::vector<MsgIcon> icons;
    int outOfMemory = 0;
    int openFailures = 0;
    bool answerYes = false;
    bool tickDontAskAgain = false;
    bool openHere = false;
    bool openElsewhere = false;
    bool tapiDevice = false;
    bool tapiCall = false;
    std::vector<std::pair<std::string, uint32_t>> tapiDevices;
    // What TapiCheckDevice answers, and the modems it was asked about.
    unsigned tapiCheckAnswer = 0;
    std::vector<uint32_t> tapiChecked;
    bool rasAvailable = false;
    std::vector<std::string> rasEntries;
    const FunctionKeySet* keys = nullptr;
    std::vector<CKvlDoc*> destroyed;
};

// Keeps every hint it is sent.
class RecordingView : public platform::View {
  public:
    void OnUpdate(platform::View*, std::intptr_t hint, platform::HintObject*) override {
        hints.push_back(static_cast<uint32_t>(hint));
    }
    std::vector<uint32_t> hints;
};

// A terminal as the program makes a new one, with a recording view attached.
struct NewTerminal {
    NewTerminal() {
        EXPECT_TRUE(doc->OnNewDocument());
        doc->AddView(&view);
    }
    std::unique_ptr<CKvlDoc> doc = std::make_unique<CKvlDoc>();
    RecordingView view;
};

}  // namespace kvtest
