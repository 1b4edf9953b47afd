/*
 * Maps a function-key command to an index in a key table and carries out what that entry holds. An
 * active terminal supplies its own table; otherwise the main window's table for the active view
 * applies. The run methods report whether the key acted, and only then does a latched Shift end.
 * The update method picks the table and group in the same way, so a button shows the key that a
 * press would run. It must be called regularly, because it is also where the release of the Shift
 * key is noticed.
 */
#include "app/bars/function_key_dispatch.h"

#include "terminal/active_content.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_messages.h"

namespace {

constexpr unsigned ID_APP_EXIT = 57665;

// A kind this program never writes (a damaged terminal file) acts as none.
int KnownKind(int kind) {
    // The range test relies on FKEY_NONE and FKEY_MACRO being the lowest and highest kinds.
    return kind >= FKEY_NONE && kind <= FKEY_MACRO ? kind : FKEY_NONE;
}

}  // namespace

bool FunctionKeyHost::MayRunTerminalKeys(CKvlDoc& terminal) {
    return MayRunActiveContent(terminal);
}

// Only a CR at the very end gets the LF: "a\r" becomes "a\r\n", while "a\rb" stays as it is.
std::string TerminalKeyBytes(std::string_view text, bool sendCrLf) {
    std::string bytes(text);
    if (sendCrLf && !bytes.empty() && bytes.back() == '\r') bytes.push_back('\n');
    return bytes;
}

void CFunctionKeyDispatch::OnFunctionKey(unsigned id) {
    // The check must come before the subtraction, which would wrap for an id below ID_FKEY_F1.
    if (id < ID_FKEY_F1 || id > ID_FKEY_F15) return;
    const int key = static_cast<int>(id - ID_FKEY_F1);
    // A latched toggle and a held Shift key both select group 1; together they do not cancel each
    // other.
    const int group = m_bShiftToggled || m_host.IsShiftGroup() ? 1 : 0;
    const int index = FuncIndex(group, key);
    // Done before the key runs, because an insertion into the chat bar then moves the focus on to
    // that bar.
    m_host.TakeFocus();
    bool acted;
    if (CKvlDoc* terminal = m_host.ActiveTerminal()) {
        acted = RunTerminalKey(*terminal, index);
    } else {
        const int view = m_host.ActiveViewKind();
        // No view (-1) or a kind out of range uses the terminal set, which also keeps the array
        // index valid.
        acted = RunMainKey(view >= FUNC_TEXT && view <= FUNC_LOG ? view : FUNC_TERMINAL, index);
    }
    // A key that did nothing leaves the toggle latched for the next key.
    if (acted) m_bShiftToggled = false;
}

bool CFunctionKeyDispatch::RunTerminalKey(CKvlDoc& terminal, int index) {
    const std::size_t i = static_cast<std::size_t>(index);
    switch (KnownKind(terminal.m_anFuncKind[i])) {
        case FKEY_STRING: {
            // Checked before the text and the chat bar, so an off-line terminal reports its state
            // even for an empty key or one meant for the chat bar.
            if (!terminal.IsLineOpen()) {
                m_host.ShowStatusMessage(line_ids::kNotOnline, kSoundNotOnline);
                return false;
            }
            const std::string& text = terminal.m_astrFuncString[i];
            if (text.empty()) return true;
            if (m_host.ChatBarVisible()) {
                // The chat bar receives the text as stored, without the CR LF conversion that
                // applies to direct sending.
                m_host.InsertIntoChatBar(text);
                return true;
            }
            const std::string bytes = TerminalKeyBytes(text, terminal.m_bSendCrLf);
            terminal.Line().SendLineString(bytes.data(), static_cast<int>(bytes.size()), 0);
            // The echo shows the bytes as sent, an added LF included.
            if (terminal.m_bLocalEcho)
                terminal.Emulator().ShowText(bytes.data(), static_cast<int>(bytes.size()), false);
            return true;
        }
        case FKEY_COMMAND:
            // A terminal file's command keys other than the program's own are its active content as
            // much as its macro keys: a file could name the exit, a user tool or a macro of its own.
            if (!IsPlainKeyCommand(terminal.m_awFuncCommand[i]) && !m_host.MayRunTerminalKeys(terminal))
                return true;
            return RunCommand(terminal.m_awFuncCommand[i]);
        case FKEY_MACRO:
            if (terminal.m_astrFuncString[i].empty()) return false;
            // An empty macro name has already returned, so the host is asked only when there is
            // something to run. A refusal counts as acted and ends the toggle.
            if (!m_host.MayRunTerminalKeys(terminal)) return true;
            return RunMacro(terminal.m_astrFuncString[i], &terminal);
        default:
            return false;
    }
}

bool CFunctionKeyDispatch::RunMainKey(int windowKind, int index) {
    const FunctionKeySet& set = m_keys.m_aSets[static_cast<std::size_t>(windowKind)];
    const std::size_t i = static_cast<std::size_t>(index);
    switch (KnownKind(set.anFuncKind[i])) {
        case FKEY_STRING:
            // In the other window kinds a string key inserts nothing, yet it still counts as
            // acted.
            if ((windowKind == FUNC_TEXT || windowKind == FUNC_MACRO) && !set.astrFuncString[i].empty())
                m_host.InsertIntoView(set.astrFuncString[i]);
            return true;
        case FKEY_COMMAND:
            return RunCommand(set.awFuncCommand[i]);
        case FKEY_MACRO:
            if (set.astrFuncString[i].empty()) return false;
            return RunMacro(set.astrFuncString[i], nullptr);
        default:
            return false;
    }
}

bool CFunctionKeyDispatch::RunCommand(uint16_t command) {
    // A command key without a command sends nothing but still ends a Shift toggle.
    if (command == 0) return true;
    // The flag holds only during the host call below, so a view can see it only while SendCommand
    // is running.
    m_bFuncKeyCommand = true;
    // The exit waits for the next idle moment: the key's own command must not pull the window away
    // under the code that is handling it.
    if (command == ID_APP_EXIT)
        m_host.RequestExit();
    else
        m_host.SendCommand(command);
    m_bFuncKeyCommand = false;
    return true;
}

bool CFunctionKeyDispatch::RunMacro(const std::string& file, CKvlDoc* terminal) {
    m_host.StartMacro(m_host.MacroPath(file), terminal);
    return true;
}

FunctionKeyUi CFunctionKeyDispatch::OnUpdateFunctionKey(unsigned id, bool* shiftShownChanged) {
    if (shiftShownChanged) *shiftShownChanged = false;
    const bool shift = m_host.IsShiftGroup();
    // Acts on the change from down to up since the last update. A toggle made with the button
    // while Shift was never down therefore survives.
    if (m_bShiftDown && !shift) m_bShiftToggled = false;
    m_bShiftDown = shift;
    const bool shown = m_bShiftToggled || shift;
    // Only the first call after a change reports it; calls for the other keys find m_bShiftShown
    // already up to date.
    if (shown != m_bShiftShown) {
        m_bShiftShown = shown;
        if (shiftShownChanged) *shiftShownChanged = true;
    }
    FunctionKeyUi ui;
    // Any other id gets an empty, disabled result, but the Shift state above has been brought up
    // to date by then.
    if (id < ID_FKEY_F1 || id > ID_FKEY_F15) return ui;
    const std::size_t i = static_cast<std::size_t>(FuncIndex(shown ? 1 : 0, static_cast<int>(id - ID_FKEY_F1)));
    int kind;
    if (CKvlDoc* terminal = m_host.ActiveTerminal()) {
        ui.caption = terminal->m_astrFuncLabel[i];
        kind = terminal->m_anFuncKind[i];
    } else {
        const int view = m_host.ActiveViewKind();
        const FunctionKeySet& set =
            m_keys.m_aSets[static_cast<std::size_t>(view >= FUNC_TEXT && view <= FUNC_LOG ? view : FUNC_TERMINAL)];
        ui.caption = set.astrFuncLabel[i];
        kind = set.anFuncKind[i];
    }
    // The caption stays even when the key is disabled, and a kind out of range disables it like
    // none.
    ui.enabled = KnownKind(kind) != FKEY_NONE;
    return ui;
}

void CFunctionKeyDispatch::OnFunctionShift() {
    // A second press before any key takes the toggle back.
    m_bShiftToggled = !m_bShiftToggled;
    m_host.TakeFocus();
}
