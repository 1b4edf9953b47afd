// The automatic login's command language, its waits and pauses, and the terminal's start and end of it.
#include "terminal/auto_login.h"

#include <atomic>
#include <utility>

#include "base/strings.h"
#include "platform/event_loop.h"
#include "terminal/active_content.h"
#include "terminal/connect_host.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"

namespace {

using namespace auto_login_ids;

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

// Timer ids of windowless logins: one range of the loop's ids for them alone.
constexpr uint32_t kHeadlessTimerBase = 0x41550000u;

// A login without a window of its own: the pause on the line host's loop, the prompts the connect
// host's (which answers Cancel while it has no windows).
class HeadlessLoginWindow : public AutoLoginWindow {
  public:
    // The low 16 bits of a shared counter go on top of the base, so ids run from 0x41550000 to
    // 0x4155FFFF and the 65,537th window gets the first id again. Two live logins on one loop
    // would otherwise restart or kill each other's pause.
    explicit HeadlessLoginWindow(CAutoLogin& login) : m_login(login) {
        static std::atomic<uint32_t> next{0};
        m_nTimerId = kHeadlessTimerBase + (next.fetch_add(1) & 0xFFFFu);
    }
    ~HeadlessLoginWindow() override { StopPauseTimer(); }

    void ShowTitle(std::string_view) override {}
    void ShowActivity(std::string_view, std::string_view) override {}
    // The loop is remembered so that the timer is killed on the loop that set it, even if the line
    // host names another by then. A null loop sets no timer and leaves nothing to stop.
    void StartPauseTimer(int ms) override {
        m_pLoop = GetLineHost().Loop();
        if (m_pLoop == nullptr) return;
        m_pLoop->SetTimer(m_nTimerId, ms, [this] { m_login.OnPauseTimer(); });
    }
    void StopPauseTimer() override {
        if (m_pLoop != nullptr) m_pLoop->KillTimer(m_nTimerId);
        m_pLoop = nullptr;
    }
    // With a loop, the start runs after Open has returned. Without one it runs here, inside Open,
    // and the whole login may finish before Open returns.
    void PostStart(bool matchCapture) override {
        platform::EventLoop* loop = GetLineHost().Loop();
        if (loop == nullptr) {
            if (matchCapture)
                m_login.MatchCapture();
            else
                m_login.Run();
            return;
        }
        // The queued start may outlive the window. The login destroys its window before the rest
        // of itself, so an expired m_alive means that the plain login pointer must not be used.
        loop->Post([alive = std::weak_ptr<bool>(m_alive), login = &m_login, matchCapture] {
            if (alive.expired()) return;
            if (matchCapture)
                login->MatchCapture();
            else
                login->Run();
        });
    }
    std::optional<std::string> Prompt(unsigned promptId, bool /*secret*/, bool* save) override {
        std::string value;
        bool ticked = false;
        const bool ok = GetConnectHost().PromptValue(promptId, value, ticked);
        // A box ticked in a cancelled prompt does not count as a wish to save.
        if (save != nullptr) *save = ok && ticked;
        if (!ok) return std::nullopt;
        return value;
    }
    void Close() override { StopPauseTimer(); }

  private:
    CAutoLogin& m_login;
    platform::EventLoop* m_pLoop = nullptr;
    uint32_t m_nTimerId = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

AutoLoginHost g_defaultAutoLoginHost;
AutoLoginHost* g_autoLoginHost = nullptr;

}  // namespace

std::unique_ptr<AutoLoginWindow> AutoLoginHost::CreateWindow(CAutoLogin& login) {
    return std::make_unique<HeadlessLoginWindow>(login);
}

// A macro is released only when the login is what it waits for; one pending on another operation
// keeps waiting.
void AutoLoginHost::ReleaseMacroWaitingForLogin(CKvlDoc& doc) {
    ConnectHost& connect = GetConnectHost();
    if (connect.MacroPendingOp(doc) == MPO_LOGIN) connect.SetMacroDoneEvent();
}

bool AutoLoginHost::StartLoginMacro(CKvlDoc& /*doc*/, std::string_view /*path*/) {
    return false;
}

AutoLoginHost& GetAutoLoginHost() {
    return g_autoLoginHost ? *g_autoLoginHost : g_defaultAutoLoginHost;
}

// The pointer is kept without ownership, so the host must stay alive until another is set. Null
// brings the default host back.
void SetAutoLoginHost(AutoLoginHost* host) {
    g_autoLoginHost = host;
}

// ---- The login ------------------------------------------------------------------------------------------

CAutoLogin::CAutoLogin(CKvlDoc& doc, int commandNumber, std::string_view command, std::string id,
                       std::string password, std::string capture)
    : m_doc(doc),
      m_nCommand(commandNumber),
      m_strCommand(CaretToControl(command)),
      m_strId(std::move(id)),
      m_strPassword(std::move(password)),
      m_strCapture(std::move(capture)) {}

CAutoLogin::~CAutoLogin() {
    // The window first: its timer and posted starts refer to this login.
    m_pWindow.reset();
    WipeString(m_strPassword);
}

void CAutoLogin::Activity(unsigned id, std::string_view detail) {
    if (m_pWindow) m_pWindow->ShowActivity(FormatLineMessage(id, {}), detail);
}

// A command that begins with "[" is already waiting when this returns, and its posted start feeds
// in the text captured earlier. Other commands start by sending. The title letter repeats after
// four: commands 1 to 4 give A to D, and 5 gives A again.
void CAutoLogin::Open() {
    m_pWindow = GetAutoLoginHost().CreateWindow(*this);
    const char letter[2] = {static_cast<char>('A' + (m_nCommand - 1) % 4), '\0'};
    m_pWindow->ShowTitle(FormatLineMessage(kTitle, {letter}));
    if (!m_strCommand.empty() && m_strCommand[0] == '[') {
        m_nPos = 1;
        BeginWait(false);
        m_pWindow->PostStart(true);
    } else {
        m_pWindow->PostStart(false);
    }
}

void CAutoLogin::Run() {
    Continue();
}

// The captured text is treated as a fresh reception, so a prompt that came before the login
// existed can still satisfy the first wait. What is left after the match serves the waits that
// follow.
void CAutoLogin::MatchCapture() {
    Receive(m_strCapture.data(), static_cast<int>(m_strCapture.size()));
}

void CAutoLogin::BeginWait(bool detailAsCaret) {
    // The text runs to the next "]" after the byte that follows "[": "[]" thus waits for nothing and
    // leaves its "]" to be read as an ordinary byte.
    const std::size_t start = m_nPos;
    const std::size_t close = m_strCommand.find(']', start + 1);
    if (close != std::string::npos) {
        // For "[ogin:]" start is 1 and close is 6: the text is "ogin:" and reading goes on at 7.
        // Without a closing "]" m_nPos stays just after the "[", so the rest is later sent as
        // ordinary bytes.
        m_strWait = m_strCommand.substr(start, close - start);
        m_nPos = close + 1;
    } else {
        m_strWait.clear();
    }
    m_bWaiting = true;
    m_nMatched = 0;
    const std::string shown = detailAsCaret ? ControlToCaret(m_strWait, false) : m_strWait;
    Activity(kWaitingText, "[" + shown + "]");
}

// Interprets the command from m_nPos until a wait, a pause, a failure or the end. m_bRunning keeps
// a nested call, such as a Skip while a prompt is open, from reading the same command twice.
// m_nPos is moved past each item before it is acted on, so the next call resumes behind it.
void CAutoLogin::Continue() {
    if (m_bFinished || m_bRunning) return;
    m_bRunning = true;
    const std::size_t size = m_strCommand.size();
    while (!m_bFinished && m_nPos < size) {
        const auto b = static_cast<uint8_t>(m_strCommand[m_nPos++]);
        // A line feed in the command is dropped, so a CR LF pair there sends one carriage return.
        if (b == kLf) continue;
        if (b == kCr || b == '\'') {
            Activity(kSendingChars, "");
            if (!SendCr()) Finish();
            continue;
        }
        // A "$" before any other byte, or at the very end, falls through and is sent as itself.
        if (b == '$' && m_nPos < size && (m_strCommand[m_nPos] == 'I' || m_strCommand[m_nPos] == 'P')) {
            const bool password = m_strCommand[m_nPos++] == 'P';
            if (!SendValue(password)) Finish();
            continue;
        }
        if (b == '*') {
            Activity(kWaitingTime, "*");
            m_bPausing = true;
            m_pWindow->StartPauseTimer(kAutoLoginPauseMs);
            break;
        }
        if (b == '[') {
            BeginWait(true);
            break;
        }
        Activity(kSendingChars, "");
        if (!SendByte(b, true)) Finish();
    }
    m_bRunning = false;
    // A command that ends in "*" or in a wait is not finished yet: the pause or the reception
    // calls Continue again, which then gets here with nothing left.
    if (!m_bFinished && !m_bWaiting && !m_bPausing && m_nPos >= size) Finish();
}

bool CAutoLogin::SendByte(uint8_t b, bool echo) {
    LineHost& host = GetLineHost();
    if (!host.SendConvertedByte(m_doc, b)) return false;
    if (echo && m_doc.m_bLocalEcho) {
        const char c = static_cast<char>(b);
        host.ShowText(m_doc, &c, 1, false);
    }
    return true;
}

bool CAutoLogin::SendCr() {
    if (!SendByte(kCr, true)) return false;
    // The LF that the send-CR option adds is not shown.
    return !m_doc.m_bSendCrLf || SendByte(kLf, false);
}

// The reference makes a typed value stay in the login, so a second "$I" or "$P" sends it without
// asking again. An empty answer is not remembered in this way and prompts anew.
bool CAutoLogin::SendValue(bool password) {
    std::string& value = password ? m_strPassword : m_strId;
    if (value.empty()) {
        bool save = false;
        std::optional<std::string> typed =
            m_pWindow->Prompt(password ? kPromptPassword : kPromptId, password, &save);
        // The login can be cancelled while the prompt is open. Finish has then wiped the password
        // already, and storing the answer would bring it back.
        if (!typed || m_bFinished) {
            if (typed) WipeString(*typed);
            return false;
        }
        value = *typed;
        WipeString(*typed);
        if (save) {
            if (password) {
                m_doc.m_strPassword = value;
                // A stored password gets new filler values, as one stored before dialling does.
                m_doc.SeedPasswordFiller();
            } else {
                m_doc.m_strUserId = value;
            }
            m_doc.SetModifiedFlag(true);
        }
    }
    if (password)
        Activity(kSendingPassword, std::string(value.size(), '*'));
    else
        Activity(kSendingId, value);
    if (!m_doc.Line().SendLineString(value.data(), static_cast<int>(value.size()), 0)) return false;
    // The password is left out of the local echo, and the activity line above shows asterisks for
    // it.
    if (!password && m_doc.m_bLocalEcho && !value.empty())
        GetLineHost().ShowText(m_doc, value.data(), static_cast<int>(value.size()), false);
    return true;
}

// Needs a non-empty wait text and m_nMatched below its length; Receive sees to both.
bool CAutoLogin::MatchByte(uint8_t b) {
    const std::string& w = m_strWait;
    const int m = m_nMatched;
    int next = 0;
    if (b == static_cast<uint8_t>(w[static_cast<std::size_t>(m)])) {
        next = m + 1;
    } else {
        // The longest tail of what matched that is also a start of the text, and that this byte
        // extends: matching goes on from there instead of from nothing.
        for (int i = 1; i < m && next == 0; ++i) {
            // Waiting for "aab" and receiving "aaab": after "aa" the third "a" fails against "b".
            // With i = 1 the tail "a" is also a start and the byte extends it, so next is 2 and
            // the final "b" completes the text. Starting again from nothing would miss it.
            const auto len = static_cast<std::size_t>(m - i);
            if (w.compare(static_cast<std::size_t>(i), len, w, 0, len) == 0 &&
                b == static_cast<uint8_t>(w[len]))
                next = m - i + 1;
        }
        if (next == 0 && b == static_cast<uint8_t>(w[0])) next = 1;
    }
    m_nMatched = next;
    return static_cast<std::size_t>(next) == w.size();
}

// Bytes that arrive while the login is sending or pausing are not matched or kept. A partial match
// stays in m_nMatched, so a prompt split over two receptions is still found.
void CAutoLogin::Receive(const char* text, int count) {
    if (m_bFinished || !m_bWaiting || m_bRunning) return;
    if (text == nullptr || count < 0) count = 0;
    int i = 0;
    bool fresh = true;
    for (;;) {
        bool complete = false;
        if (m_strWait.empty()) {
            // Satisfied by a reception: this one, or what is left of it.
            complete = (fresh && count > 0) || i < count;
        } else {
            while (i < count && !complete) complete = MatchByte(static_cast<uint8_t>(text[i++]));
        }
        if (!complete) return;
        fresh = false;
        m_bWaiting = false;
        m_nMatched = 0;
        // Continue may begin another wait, which the loop then tries on the remaining bytes. With
        // "[login:]bob'[word:]" and "login: password:" in one reception, the first match stops at
        // i = 6, "bob" and a return are sent, and "word:" is found in the rest.
        Continue();
        if (m_bFinished || !m_bWaiting) return;
    }
}

void CAutoLogin::OnPauseTimer() {
    if (m_pWindow) m_pWindow->StopPauseTimer();
    // A tick that comes after Skip or Finish ended the pause must not move the command on.
    if (!m_bPausing || m_bFinished) return;
    m_bPausing = false;
    Continue();
}

// Ends the current wait or pause as if it had been satisfied and goes on with the next item.
void CAutoLogin::Skip() {
    if (m_bFinished) return;
    m_bWaiting = false;
    m_nMatched = 0;
    // A pause still running would go on with the command a second time when it ends.
    if (m_bPausing) {
        m_bPausing = false;
        m_pWindow->StopPauseTimer();
    }
    Continue();
}

void CAutoLogin::Cancel() {
    Finish();
}

// The flag is set before anything is called, so that a failed send after Cancel, or a call back
// from the window or the line, cannot report the end twice. The line hears of it once the window
// is closed.
void CAutoLogin::Finish() {
    if (m_bFinished) return;
    m_bFinished = true;
    m_bWaiting = false;
    m_bPausing = false;
    WipeString(m_strPassword);
    if (m_pWindow) {
        m_pWindow->StopPauseTimer();
        m_pWindow->Close();
    }
    m_doc.Line().OnAutoLoginFinished();
    GetLineHost().ShowStatusMessage(kFinished, kSoundAutoLoginFinish);
}

// ---- The line's side ------------------------------------------------------------------------------------

void TermLine::StartAutoLogin(int ap) {
    // Command numbers count from 1: number 3 names m_astrLoginCommand[2]. An access point out of
    // range gives 0, which means no login.
    const int command =
        ap >= 0 && ap < kAccessPointCount ? m_doc.m_anApLoginCommand[static_cast<std::size_t>(ap)] : 0;
    if (command >= 1 && command <= kLoginCommandCount &&
        !m_doc.m_astrLoginCommand[static_cast<std::size_t>(command - 1)].empty()) {
        if (m_pAutoLoginDlg != nullptr) return;
        m_anReplyCount = {};
        m_pAutoLogin = std::make_shared<CAutoLogin>(
            m_doc, command, m_doc.m_astrLoginCommand[static_cast<std::size_t>(command - 1)], m_strConnectId,
            m_strConnectPassword, m_strReplyCapture);
        m_pAutoLoginDlg = m_pAutoLogin.get();
        // The pointer and both flags are set before Open, since a login that runs to its end
        // inside Open clears them through OnAutoLoginFinished. Set afterwards, they would mark a
        // finished login as running.
        m_doc.m_bAutoLoginRunning = true;
        m_doc.m_bBusy = true;
        m_pAutoLogin->Open();
        return;
    }
    if (!m_doc.m_aModem.bCdAlwaysOn) m_nCarrierOnCheck = 1;
}

void TermLine::OnAutoLoginFinished() {
    m_doc.m_bAutoLoginRunning = false;
    // m_pAutoLogin is left alone: this is called from the login's own Finish, and releasing the
    // object here could destroy it while its methods are still running. The next StartAutoLogin
    // replaces it.
    m_pAutoLoginDlg = nullptr;
    m_doc.m_bBusy = false;
    if (!m_doc.m_aModem.bCdAlwaysOn) m_nCarrierOnCheck = 1;
    AutoLoginHost& host = GetAutoLoginHost();
    host.ReleaseMacroWaitingForLogin(m_doc);
    // Asked last, so that the question comes only when the macro would really start.
    if (m_doc.m_bRunLoginMacro && m_doc.m_bConnected && !GetLineHost().IsMacroRunning() &&
        !m_doc.m_strLoginMacro.empty() && MayRunActiveContent(m_doc))
        host.StartLoginMacro(m_doc, m_doc.m_strLoginMacro);
}
