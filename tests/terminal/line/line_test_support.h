// Shared pieces of the line tests: hosts that record what the line asks of the program and answer as
// told, a telnet connection made of scripts, and a terminal document ready for the line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/event_loop_headless.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_emulator_link.h"
#include "terminal/line_host.h"
#include "terminal/line_socket.h"
#include "terminal/terminal_host.h"
#include "tests/support/profile_fixture.h"

namespace kvtest {

inline std::string Utf8(std::string_view cp932) {
    return platform::codepage::ToUtf8(cp932);
}

inline std::string Cp932(std::string_view utf8) {
    return platform::codepage::FromUtf8(utf8);
}

// Message boxes and questions, recorded in UTF-8 and answered from a script (Ok, or No when the script
// has run out). `during` runs inside a box, as work the box's own loop would do.
class ScriptedTerminalHost : public TerminalHost {
  public:
    ScriptedTerminalHost() { SetTerminalHost(this); }
    ~ScriptedTerminalHost() override { SetTerminalHost(nullptr); }

    MsgResult MessageBox(std::string_view text, MsgButtons buttons, MsgIcon icon) override {
        messages.push_back(Utf8(text));
        icons.push_back(icon);
        if (during) during(messages.back());
        if (buttons == MsgButtons::Ok) return MsgResult::Ok;
        if (answers.empty()) return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
        const MsgResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool Confirm(std::string_view text, bool* dontAskAgain) override {
        messages.push_back(Utf8(text));
        icons.push_back(MsgIcon::Question);
        bool yes = false, tick = false;
        if (!confirms.empty()) {
            yes = confirms.front().first;
            tick = confirms.front().second;
            confirms.pop_front();
        }
        if (dontAskAgain) *dontAskAgain = tick;
        return yes;
    }

    std::vector<std::string> messages;
    std::vector<MsgIcon> icons;
    std::deque<MsgResult> answers;
    std::deque<std::pair<bool, bool>> confirms;  // {Yes, box ticked}
    std::function<void(const std::string&)> during;
};

// Records every call of the line into `log` (texts in UTF-8) and plays the parts of the program that
// are not there: the emulator copies (or transforms) bytes, the consumers and the macro are flags.
class RecordingLineHost : public LineHost {
  public:
    RecordingLineHost() { SetLineHost(this); }
    ~RecordingLineHost() override { SetLineHost(nullptr); }

    platform::EventLoop* Loop() override { return loop; }
    LineRoutes& Routes() override { return routes != nullptr ? *routes : LineHost::Routes(); }
    void ShowStatusText(std::string_view text, int sound) override {
        Note("status:" + Utf8(text) + "|" + std::to_string(sound));
    }
    void PlaySound(int sound) override { Note("sound:" + std::to_string(sound)); }
    void LightReceiveLamp() override { ++receiveLamps; }
    void LightSendLamp() override { ++sendLamps; }
    void OpenSettingsSheet(CKvlDoc& doc) override {
        Note("sheet");
        if (onSettingsSheet) onSettingsSheet(doc);
    }
    void WaitPumpingMessages(int ms) override { Note("pump:" + std::to_string(ms)); }
    void Sleep(int ms) override { Note("sleep:" + std::to_string(ms)); }

    bool IsMacroRunning() override { return macroRunning; }
    bool IsMacroTerminal(const CKvlDoc* doc) override { return macroRunning && doc == macroDoc; }
    void SetMacroConnected(bool on) override {
        macroConnected = on;
        Note(std::string("macroConnected=") + (on ? "1" : "0"));
    }
    void SetMacroOnline(bool on) override {
        macroOnline = on;
        Note(std::string("macroOnline=") + (on ? "1" : "0"));
    }
    void AppendMacroReceiveData(const char* bytes, int count) override {
        macroBuffer.append(bytes, static_cast<std::size_t>(count));
    }

    int ProcessReceivedBytes(CKvlDoc& doc, char* out, int outSize, const uint8_t* in, int count, bool local,
                             bool convert) override {
        received.append(reinterpret_cast<const char*>(in), static_cast<std::size_t>(count));
        if (emulator) return emulator(doc, out, outSize, in, count);
        if (realEmulator) return LineHost::ProcessReceivedBytes(doc, out, outSize, in, count, local, convert);
        const int n = std::min(count, outSize);
        std::copy_n(in, n, out);
        return n;
    }
    void ShowText(CKvlDoc&, const char* text, int count, bool convert) override {
        Note("show:" + std::string(text, static_cast<std::size_t>(count)) + (convert ? "|c" : ""));
    }
    bool IsReadingProtocolStart(const CKvlDoc&) override { return readingProtocolStart; }
    int HandleTelnetCommand(CKvlDoc&, uint8_t byte) override {
        return telnetCommand ? telnetCommand(byte) : 0;
    }

    bool HasConnectingDialog(const CKvlDoc&) override { return connectingDialog; }
    void WatchDialReply(CKvlDoc&, const char* text, int count) override { Consumed("dial", text, count); }
    void AutoLoginReceive(CKvlDoc&, const char* text, int count) override { Consumed("login", text, count); }
    bool HasSendTextWindow(const CKvlDoc&) override { return sendTextWindow; }
    void SendTextReceive(CKvlDoc&, const char* text, int count) override {
        Consumed("sendtext", text, count);
    }
    void WatchInitReply(CKvlDoc&, const char* text, int count) override { Consumed("init", text, count); }

    bool HangUp(CKvlDoc& doc, bool finishAtOnce) override {
        Note(std::string("hangup:") + (finishAtOnce ? "1" : "0"));
        if (hangUpClosesPort) doc.Line().ClosePort();
        return hangUpResult;
    }
    void OnLineDisconnected(CKvlDoc&) override { Note("disconnected"); }
    bool OnSocketConnected(CKvlDoc&) override {
        Note("socketConnected");
        return socketConnectResult;
    }
    void CancelInitModem(CKvlDoc&) override { Note("cancelInit"); }
    bool TapiIsBusy() override { return tapiBusy; }
    void CloseTelnetSocket(CKvlDoc&) override { Note("closeSocket"); }
    void StartLog(CKvlDoc&) override { Note("startLog"); }
    void WriteHistoryLine(CKvlDoc&, bool start) override {
        Note(std::string("history:") + (start ? "1" : "0"));
    }
    void StartDownload(CKvlDoc&) override { Note("download"); }
    void StartUpload(CKvlDoc&) override { Note("upload"); }
    intptr_t HandleTransferNotify(CKvlDoc& doc, int code, intptr_t value) override {
        Note("transfer:" + std::to_string(code) + ":" + std::to_string(value));
        return transferNotify ? transferNotify(doc, code, value) : 0;
    }

    void Note(std::string entry) { log.push_back(std::move(entry)); }
    void Consumed(const char* who, const char* text, int count) {
        consumers.push_back(std::string(who) + ":" + std::string(text, static_cast<std::size_t>(count)));
    }
    // The log entries that begin with `prefix`.
    std::vector<std::string> Entries(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& entry : log)
            if (entry.compare(0, prefix.size(), prefix) == 0) out.push_back(entry);
        return out;
    }

    platform::EventLoop* loop = nullptr;
    LineRoutes* routes = nullptr;
    std::vector<std::string> log;
    std::vector<std::string> consumers;
    std::string received;  // every byte the emulator was given
    int receiveLamps = 0;
    int sendLamps = 0;
    bool macroRunning = false;
    const CKvlDoc* macroDoc = nullptr;
    bool macroConnected = false;
    bool macroOnline = false;
    std::string macroBuffer;
    bool connectingDialog = false;
    bool sendTextWindow = false;
    bool readingProtocolStart = false;
    bool tapiBusy = false;
    bool hangUpResult = true;
    bool hangUpClosesPort = true;
    bool socketConnectResult = true;
    // What the emulator makes of received bytes: `emulator` when set, else the document's own emulator
    // with `realEmulator`, else the bytes unchanged.
    std::function<int(CKvlDoc&, char*, int, const uint8_t*, int)> emulator;
    bool realEmulator = false;
    std::function<int(uint8_t)> telnetCommand;
    std::function<intptr_t(CKvlDoc&, int, intptr_t)> transferNotify;
    std::function<void(CKvlDoc&)> onSettingsSheet;
};

// A telnet connection from scripts: what the peer sends waits in `incoming`; sends are taken whole
// unless `sendScript` says otherwise for the next ones.
class ScriptedSocket : public LineSocket {
  public:
    LineSocketResult Send(const void* data, std::size_t size) override {
        LineSocketResult result;
        result.bytes = size;
        if (!sendScript.empty()) {
            result = sendScript.front();
            sendScript.pop_front();
            if (result.status == LineSocketResult::kDone) result.bytes = std::min(result.bytes, size);
        }
        if (result.status == LineSocketResult::kDone) {
            sent.append(static_cast<const char*>(data), result.bytes);
            writes.push_back(result.bytes);
        }
        return result;
    }
    LineSocketResult Receive(void* buffer, std::size_t size) override {
        LineSocketResult result;
        if (incoming.empty()) {
            result.status = LineSocketResult::kWouldBlock;
            return result;
        }
        result.bytes = std::min(size, incoming.size());
        incoming.copy(static_cast<char*>(buffer), result.bytes);
        incoming.erase(0, result.bytes);
        ++receives;
        return result;
    }
    void RequestWritable() override { ++writableRequests; }

    static LineSocketResult Took(std::size_t bytes) { return {LineSocketResult::kDone, bytes, 0}; }
    static LineSocketResult WouldBlock() { return {LineSocketResult::kWouldBlock, 0, 0}; }
    static LineSocketResult Failed(int error) { return {LineSocketResult::kError, 0, error}; }

    std::string incoming;
    std::string sent;
    std::vector<std::size_t> writes;
    std::deque<LineSocketResult> sendScript;
    int receives = 0;
    int writableRequests = 0;
};

// A settings store of the test's own, both hosts, and a new terminal document. `Lines` is the line
// host: the recording one, or one that lets the document's own telnet code run.
template <class Lines = RecordingLineHost>
class BasicLineFixture : public ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        doc = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        doc->Emulator().SetEmulatorLink(&GetLineEmulatorLink());
    }
    void TearDown() override {
        doc.reset();
        ProfileAppFixture::TearDown();
    }

    // Makes the document a connected telnet terminal on a scripted connection.
    void MakeTelnet(int sock = 7) {
        doc->Line().m_line.bTelnet = true;
        doc->Line().m_line.sock = sock;
        doc->m_bConnected = true;
        doc->Line().AttachLineSocket(&socket);
        lines.Routes().sockets.Add(sock, doc.get());
    }

    ScriptedTerminalHost ui;
    Lines lines;
    ScriptedSocket socket;
    std::unique_ptr<CKvlDoc> doc;
};
using LineFixture = BasicLineFixture<>;

// Runs the loop until `done` holds or `timeout_ms` has passed; whether it holds.
inline bool RunUntil(platform::HeadlessEventLoop& loop, const std::function<bool()>& done,
                     int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        loop.RunOnce(10);
    }
    return true;
}

}  // namespace kvtest
