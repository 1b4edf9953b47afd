// The automatic login: a terminal's login command (characters to send, waits for the host's text,
// pauses, the user ID and the password) run after a connection, fed with the received text.
//
// CAutoLogin is the state machine; the window it runs in (title, activity lines, the pause timer, the
// prompts) is an AutoLoginWindow, which the program's host makes. The pause is the window's timer, so a
// test's window runs it in virtual time. The password is sent, never shown: the detail line has one
// asterisk per character, and neither echo nor any status text carries it.
//
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/wipe.h"

class CKvlDoc;
class CAutoLogin;

namespace auto_login_ids {
inline constexpr unsigned kDialog = 20483;           // "オート ログイン"
inline constexpr unsigned kTitle = 17680;            // "オート ログイン コマンド %1 を実行中"
inline constexpr unsigned kWaitingTime = 17616;      // "時間を待っています。"
inline constexpr unsigned kWaitingText = 17617;      // "文字列の受信を待っています。"
inline constexpr unsigned kSendingChars = 17618;     // "文字を送信しています。"
inline constexpr unsigned kSendingId = 17619;        // "IDを送信しています。"
inline constexpr unsigned kSendingPassword = 17620;  // "パスワードを送信しています。"
inline constexpr unsigned kPromptId = 17681;         // "ID を入力してください"
inline constexpr unsigned kPromptPassword = 17682;   // "パスワードを入力してください"
inline constexpr unsigned kFinished = 16838;         // "オート ログインが終了しました"
}  // namespace auto_login_ids

// The sound of a finished login (the application's event number).
inline constexpr int kSoundAutoLoginFinish = 6;
// The pause of '*'.
inline constexpr int kAutoLoginPauseMs = 500;

// The login's window.
class AutoLoginWindow {
  public:
    virtual ~AutoLoginWindow() = default;
    // The title line (control 207), code page 932.
    virtual void ShowTitle(std::string_view text) = 0;
    // The activity line (117) and the detail line (118), code page 932.
    virtual void ShowActivity(std::string_view activity, std::string_view detail) = 0;
    // Runs CAutoLogin::OnPauseTimer once `ms` have passed, unless stopped first. A timer that cannot be
    // had ends the program (the window's NoTimerAbort).
    virtual void StartPauseTimer(int ms) = 0;
    virtual void StopPauseTimer() = 0;
    // Runs CAutoLogin::MatchCapture (`matchCapture`) or CAutoLogin::Run later, as a posted command.
    virtual void PostStart(bool matchCapture) = 0;
    // The prompt dialog for string `promptId`; `secret` masks the entry. The value typed, or nullopt on
    // Cancel; *save tells whether "保存する(&S)" was ticked.
    virtual std::optional<std::string> Prompt(unsigned promptId, bool secret, bool* save) = 0;
    // The login has ended: the window saves its position and goes.
    virtual void Close() = 0;
    // To the front with the focus (the terminal's next-window command).
    virtual void Activate() {}
};

// What the login asks of the program around it.
class AutoLoginHost {
  public:
    virtual ~AutoLoginHost() = default;
    // The window of a login. The default runs the login without a window: the pause on the line host's
    // loop, the prompts through the connect host (ConnectHost::PromptValue).
    virtual std::unique_ptr<AutoLoginWindow> CreateWindow(CAutoLogin& login);
    // A macro that waits for LOGIN on this terminal gets its done event (the default asks the connect
    // host, which knows the macro's pending operation).
    virtual void ReleaseMacroWaitingForLogin(CKvlDoc& doc);
    // Starts the login macro `path` for the terminal; false when it did not start. The macro language
    // is not there yet: the default starts nothing.
    virtual bool StartLoginMacro(CKvlDoc& doc, std::string_view path);
};

AutoLoginHost& GetAutoLoginHost();
// Installs a host (null: the default again). The host must outlive its installation.
void SetAutoLoginHost(AutoLoginHost* host);

class CAutoLogin {
  public:
    // `command` is the login command in caret notation; `id` and `password` the connection's values
    // (asked for when empty); `capture` the text received after the modem's CONNECT.
    CAutoLogin(CKvlDoc& doc, int commandNumber, std::string_view command, std::string id,
               std::string password, std::string capture);
    ~CAutoLogin();
    CAutoLogin(const CAutoLogin&) = delete;
    CAutoLogin& operator=(const CAutoLogin&) = delete;

    // Makes the window, shows the title and posts the start. A command that begins with a wait sets
    // that wait up at once and has the CONNECT text matched first.
    void Open();
    // The posted starts: run the command; match the capture text against the first wait.
    void Run();
    void MatchCapture();
    // Received text (code page 932) while the login runs.
    void Receive(const char* text, int count);
    // The pause is over.
    void OnPauseTimer();
    // "スキップ(&S)": the current wait is given up and the command goes on.
    void Skip();
    // Cancel: the login ends.
    void Cancel();
    // Its window to the front.
    void Activate() {
        if (m_pWindow) m_pWindow->Activate();
    }

    CKvlDoc& Document() { return m_doc; }
    int CommandNumber() const { return m_nCommand; }
    bool IsFinished() const { return m_bFinished; }
    bool IsWaiting() const { return m_bWaiting; }
    bool IsPausing() const { return m_bPausing; }
    const std::string& WaitText() const { return m_strWait; }
    int Matched() const { return m_nMatched; }
    AutoLoginWindow* Window() { return m_pWindow.get(); }

  private:
    // Runs the command from the current position until a wait, a pause or its end.
    void Continue();
    // Reads the wait that begins after the "[" at m_nPos - 1.
    void BeginWait(bool detailAsCaret);
    // One received byte against the wait; true when it completes it.
    bool MatchByte(uint8_t b);
    bool SendByte(uint8_t b, bool echo);
    bool SendCr();
    bool SendValue(bool password);
    void Finish();
    void Activity(unsigned id, std::string_view detail);

    CKvlDoc& m_doc;
    int m_nCommand;
    std::string m_strCommand;
    std::size_t m_nPos = 0;
    std::string m_strId;
    std::string m_strPassword;
    std::string m_strCapture;
    bool m_bWaiting = false;
    std::string m_strWait;
    int m_nMatched = 0;
    bool m_bPausing = false;
    bool m_bFinished = false;
    // Inside Continue: a start posted twice, or a reception during a prompt, does not run it again.
    bool m_bRunning = false;
    std::unique_ptr<AutoLoginWindow> m_pWindow;
};

