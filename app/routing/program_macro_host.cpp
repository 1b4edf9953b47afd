#include "app/routing/program_macro_host.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "app/routing/macro_debugger.h"
#include "base/profile.h"
#include "base/wipe.h"
#include "macro/macro_interpreter.h"
#include "macro/macro_library.h"
#include "macro/macro_terminal_requests.h"
#include "macro/macro_types.h"
#include "platform/document.h"
#include "platform/sound.h"
#include "resources/string_table.h"
#include "terminal/connect_host.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/terminal_file.h"

namespace {

constexpr unsigned kIdsMacroStarted = 16851;
constexpr unsigned kIdsMacroFinished = 16853;
constexpr unsigned kIdsCancel = 17623;
constexpr int kSoundMacroStart = 20;
constexpr int kSoundMacroFinish = 21;
constexpr int kSoundMacroError = 22;

// The requests that do nothing and answer 0.
bool IsIgnoredRequest(int code) {
    if (code < 1 || code > 120) return true;
    switch (code) {
    case 35: case 40: case 44: case 45: case 46: case 48: case 49: case 75: case 76: case 77: case 89: case 90:
        return true;
    default:
        return code >= 51 && code <= 63;
    }
}

bool IsFileError(int result) {
    return result == macro::IDS_SOURCE_OPEN_FAILED || result == macro::IDS_SOURCE_READ_FAILED ||
           result == macro::IDS_SOURCE_EMPTY;
}

}  // namespace

ProgramMacroHost::ProgramMacroHost(platform::EventLoop& loop, MacroHostWindow& window)
    : m_loop(loop), m_window(window), m_self(std::make_shared<ProgramMacroHost*>(this)) {
    m_macro.host = this;
}

ProgramMacroHost::~ProgramMacroHost() {
    // The queued closures must find nobody, and the thread must not wait for a loop that will not
    // serve it any more.
    m_self.reset();
    AbortMacro();
    m_thread.Join();
}

bool ProgramMacroHost::StartMacro(std::string_view path, bool step, CKvlDoc* terminal) {
    if (m_bMacroRunning) return false;
    std::string full = m_window.CompleteMacroPath(path);
    if (full.empty()) return false;
    // The thread of an earlier run has ended (its end was told); this only reaps it.
    m_thread.Join();
    m_strMacroPath = full;
    // Read here, on the program's thread, for the run to apply to its own.
    CProfileApp* app = CProfileApp::Current();
    m_nMacroPriority = app != nullptr ? app->GetProfileInt("Settings", "MacroPriority", -1) : -1;

    m_macro.hDataEvent.Reset();
    m_macro.hResumeEvent.Set();
    m_macro.hDoneEvent.Set();
    CKvlDoc* doc = terminal != nullptr ? terminal : m_window.ActiveTerminal();
    {
        platform::DocumentsLocked lock;
        m_macro.pDoc = doc;
        m_macro.bConnected = doc != nullptr && doc->m_bConnected;
        m_macro.bOnline = doc != nullptr && doc->IsLineOpen();
    }
    m_macro.szPath = full.substr(0, std::min<std::size_t>(full.size(), 259));
    m_macro.nDebugState = step ? macro::MDS_STEPPED : macro::MDS_RUN;
    m_macro.nLine = 0;
    m_macro.bAbort = false;
    m_macro.bStopped = false;
    m_macro.nCurLine = 0;
    m_nPendingOp = 0;
    m_macro.SetCurFile("");
    // The reset empties the buffer under its lock, so that a late append cannot interleave with it.
    m_macro.ResetReceiveBuffer();

    m_window.ShowMacroStatus(resources::LoadString(kIdsMacroStarted), kSoundMacroStart);
    m_bMacroRunning = true;
    m_window.MacroStateChanged(true, m_macro.nDebugState, m_strMacroPath);

    std::weak_ptr<ProgramMacroHost*> self = m_self;
    m_thread.Start("macro", [this, self] {
        m_result = macro::MacroThreadProc(&m_macro);
        m_loop.Post([self] {
            if (auto host = self.lock()) (*host)->OnMacroFinished();
        });
    });
    return true;
}

void ProgramMacroHost::AbortMacro() { m_macro.Abort(); }

void ProgramMacroHost::AppendMacroReceiveData(const char* bytes, int count) {
    if (!m_bMacroRunning || bytes == nullptr || count <= 0) return;
    m_macro.AppendReceiveData(bytes, static_cast<std::size_t>(count));
}

bool ProgramMacroHost::IsMacroTerminal(const CKvlDoc* doc) const {
    return m_bMacroRunning && doc != nullptr && m_macro.pDoc.load() == doc;
}

void ProgramMacroHost::TerminalClosing(const CKvlDoc* doc) {
    platform::DocumentsLocked lock;
    if (doc == nullptr || m_macro.pDoc.load() != doc) return;
    m_macro.pDoc = nullptr;
    m_macro.bConnected = false;
    m_macro.bOnline = false;
    // The terminal that was to report the end of the operation the run waits for will not: the
    // operation ends here, not done.
    if (m_bMacroRunning && m_nPendingOp != MPO_NONE) {
        m_macro.nOpResult = 0;
        m_nPendingOp = MPO_NONE;
        m_macro.hDoneEvent.Set();
    }
}

int ProgramMacroHost::CallOnLoop(std::function<int()> fn) {
    if (m_loop.IsLoopThread()) return fn();
    struct Call {
        std::function<int()> fn;
        int result = 0;
        platform::ManualResetEvent done{false};
    };
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    std::weak_ptr<ProgramMacroHost*> self = m_self;
    m_loop.Post([call, self] {
        // A call whose caller gave up on a stop request is not made: its arguments are no longer wanted.
        if (auto host = self.lock(); host && !(*host)->m_macro.bAbort.load()) call->result = call->fn();
        call->done.Set();
    });
    // The receive side must not wait for room while this thread waits for the program's.
    m_macro.nWaitingForProgram.fetch_add(1);
    m_macro.hSpaceEvent.Set();
    const bool served = call->done.Wait(platform::kInfinite, m_macro.bAbort);
    m_macro.nWaitingForProgram.fetch_sub(1);
    if (!served) return macro::IDS_MACRO_ABORTED;
    return call->result;
}

namespace {

// The requests whose argument points at a record of the macro thread's, its size, and whether the
// program answers into it.
struct RecordShape {
    std::size_t size = 0;
    bool answered = false;
};

template <class T>
constexpr RecordShape Shape(bool answered) {
    static_assert(std::is_trivially_copyable_v<T>);
    return {sizeof(T), answered};
}

RecordShape RecordOf(int code) {
    using namespace macro;
    // A text request's buffer: 255 bytes and the NUL.
    using TextBuffer = char[kMacroRequestTextMax + 1];
    switch (code) {
    case MRQ_SENDTEXT: return Shape<MacroSendTextArgs>(false);
    case MRQ_UPLOAD: return Shape<MacroUploadArgs>(false);
    case MRQ_DOWNLOAD: return Shape<MacroDownloadArgs>(false);
    case MRQ_SET_COLOR: return Shape<MacroColorArgs>(false);
    case MRQ_SET_LOGMODE: return Shape<MacroLogModeArgs>(false);
    case MRQ_SET_FUNCTIONKEY: return Shape<MacroFunctionKeyArgs>(false);
    case MRQ_POP_SETTINGS: return Shape<MacroSettingsSlot>(false);
    case MRQ_PUSH_SETTINGS: return Shape<MacroSettingsSlot>(true);
    case MRQ_GET_FONTNAME:
    case MRQ_GET_AUTOHANGUPSTR:
    case MRQ_GET_USERID:
    case MRQ_GET_PASSWORD:
    case MRQ_GET_LOGNAME:
        return Shape<TextBuffer>(true);
    default:
        return {};
    }
}

// The program's copy of such a record. It is wiped when it goes (a text request may have carried the
// password); a snapshot made for a run that stopped waiting before it could take it goes with it.
struct RecordCopy {
    RecordCopy(int code, const void* record, std::size_t size)
        : code(code), bytes((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)) {
        std::memcpy(bytes.data(), record, size);
    }
    ~RecordCopy() {
        if (code == macro::MRQ_PUSH_SETTINGS && !taken) {
            auto* slot = reinterpret_cast<macro::MacroSettingsSlot*>(bytes.data());
            if (slot->destroy && slot->snapshot) slot->destroy(slot->snapshot);
        }
        WipeBytes(bytes.data(), bytes.size() * sizeof(std::max_align_t));
    }
    RecordCopy(const RecordCopy&) = delete;
    RecordCopy& operator=(const RecordCopy&) = delete;
    intptr_t Argument() { return reinterpret_cast<intptr_t>(bytes.data()); }

    int code;
    bool taken = false;
    // Aligned for any record.
    std::vector<std::max_align_t> bytes;
};

}  // namespace

int ProgramMacroHost::OnMacroRequest(int code, intptr_t argument) {
    const RecordShape shape = RecordOf(code);
    if (shape.size == 0 || argument == 0)
        return CallOnLoop([this, code, argument] { return ServeRequest(code, argument, {}); });
    // The record lies on the macro thread's stack, which a stop takes away as soon as the thread's
    // wait ends, while the program may still be serving the request (a box it shows on the way lets
    // the stop in): the program works on a copy, and the answer goes back only to a caller that
    // still waits for it.
    auto copy = std::make_shared<RecordCopy>(code, reinterpret_cast<const void*>(argument), shape.size);
    const int r = CallOnLoop([this, code, copy] { return ServeRequest(code, copy->Argument(), {}); });
    if (r != macro::IDS_MACRO_ABORTED && shape.answered) {
        std::memcpy(reinterpret_cast<void*>(argument), copy->bytes.data(), shape.size);
        copy->taken = true;
    }
    return r;
}

int ProgramMacroHost::OnMacroRequestString(int code, std::string_view text) {
    // A copy: the caller's text may be gone when a stopped wait lets it return first.
    return CallOnLoop([this, code, copy = std::string(text)] { return ServeRequest(code, 0, copy); });
}

int ProgramMacroHost::OnMacroRequestRecord(int code, macro::MacroRequestRecord& record) {
    // The loop works on a copy: a stopped wait may let the caller's record go first.
    auto copy = std::make_shared<macro::MacroRequestRecord>(record);
    int r = CallOnLoop([this, code, copy] { return ServeRecord(code, *copy); });
    if (r != macro::IDS_MACRO_ABORTED) record = *copy;
    return r;
}

bool ProgramMacroHost::FileHoldsPassword(platform::File& file) {
    return TerminalFileHoldsPassword(file);
}

void ProgramMacroHost::MessageBeep(int type) {
    CallOnLoop([this, type] {
        m_window.MacroBeep(type);
        return 0;
    });
}

int ProgramMacroHost::PlayEventSound(int event) {
    return CallOnLoop([this, event] { return m_window.PlayMacroSound(event); });
}

void ProgramMacroHost::PlaySoundFile(std::string_view path) {
    CallOnLoop([copy = std::string(path)] {
        platform::sound::CurrentOutput().PlayAsync(copy);
        return 0;
    });
}

std::string ProgramMacroHost::MakeMacroPath(std::string_view name) {
    std::string path;
    CallOnLoop([this, &path, copy = std::string(name)] {
        path = m_window.CompleteMacroPath(copy);
        return 0;
    });
    return path;
}

namespace {

// A record's text field up to its NUL, at most 255 bytes.
std::string RecordText(const char* field) { return std::string(field, strnlen(field, macro::kMacroRequestTextMax)); }

// Every text field of a request, and the buffer of a list box's text, holds this many bytes and a NUL.
static_assert(sizeof macro::MacroListBoxButtonRequest::text == macro::kMacroRequestTextMax + 1 &&
              sizeof macro::MacroListBoxShowRequest::title == macro::kMacroRequestTextMax + 1 &&
              sizeof macro::MacroListBoxShowRequest::caption == macro::kMacroRequestTextMax + 1 &&
              sizeof macro::MacroMsgBoxRequest::text == macro::kMacroRequestTextMax + 1 &&
              sizeof macro::MacroMsgBoxRequest::caption == macro::kMacroRequestTextMax + 1 &&
              sizeof macro::MacroInputBoxRequest::text == macro::kMacroRequestTextMax + 1 &&
              sizeof macro::MacroInputBoxRequest::title == macro::kMacroRequestTextMax + 1 &&
              sizeof macro::MacroInputBoxRequest::defaultText == macro::kMacroRequestTextMax + 1);

// Text into such a field, cut to fit: the macro's texts were checked against that size when it sent
// them, and an answer longer than that is cut.
void PutField(char* field, std::string_view text) {
    const std::size_t n = std::min(text.size(), macro::kMacroRequestTextMax);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

int ProgramMacroHost::ServeRequest(int code, intptr_t argument, std::string_view text) {
    if (IsIgnoredRequest(code)) return 0;
    platform::DocumentsLocked lock;
    auto* doc = static_cast<CKvlDoc*>(m_macro.pDoc.load());
    switch (code) {
    case macro::MRQ_UPDATE_TITLE:
        m_window.MacroStateChanged(m_bMacroRunning, m_macro.nDebugState, m_strMacroPath);
        return 0;
    case macro::MRQ_ENTER_BREAK:
        if (m_pDebugger) m_pDebugger->EnterBreakDisplay();
        return 0;
    case macro::MRQ_LEAVE_BREAK:
        if (m_pDebugger) m_pDebugger->LeaveBreakDisplay();
        return 0;
    case macro::MRQ_REFRESH_WATCH:
        if (m_pDebugger) m_pDebugger->RefreshWatch();
        return 0;
    case macro::MRQ_SET_MODIFIED:
        if (doc != nullptr) doc->SetModifiedFlag(true);
        return 0;
    case macro::MRQ_PRINT:
        if (doc == nullptr) return macro::IDS_NO_TERMINAL;
        GetLineHost().ShowText(*doc, text.data(), static_cast<int>(text.size()), false);
        return 0;
    case macro::MRQ_APP_EXIT:
        AbortMacro();
        m_window.ExitAfterMacro();
        return 0;
    case macro::MRQ_FILE_OPEN:
    case macro::MRQ_FILE_SAVE:
    case macro::MRQ_FILE_CLOSE:
    case macro::MRQ_FILE_NEW:
    case macro::MRQ_FILE_SAVEALL:
        return m_window.MacroDocumentRequest(code, text, static_cast<int>(argument));
    case macro::MRQ_LISTBOX_CREATE:
        m_nListBoxSel = 0;
        m_listBox.items.clear();
        m_listBox.buttons = {};
        m_listBox.buttons[0] = "OK";
        m_listBox.buttons[1] = std::string(resources::LoadString(kIdsCancel));
        return 0;
    case macro::MRQ_LISTBOX_ADD:
        m_listBox.items.emplace_back(text.substr(0, std::min(text.size(), macro::kMacroRequestTextMax)));
        return 0;
    case macro::MRQ_LISTBOX_BUTTON: {
        const auto* record = reinterpret_cast<const macro::MacroListBoxButtonRequest*>(argument);
        if (record == nullptr || record->index < 0 || record->index > 7) return macro::IDS_ARG_OUT_OF_RANGE;
        m_listBox.buttons[static_cast<std::size_t>(record->index)] = RecordText(record->text);
        return 0;
    }
    case macro::MRQ_LISTBOX_SELECT:
        m_nListBoxSel = static_cast<int>(argument);
        return 0;
    case macro::MRQ_LISTBOX_GETSELECT:
        return m_nListBoxSel;
    case macro::MRQ_LISTBOX_SHOW: {
        const auto* record = reinterpret_cast<const macro::MacroListBoxShowRequest*>(argument);
        if (record == nullptr) return macro::IDS_MACRO_FAILED;
        m_listBox.selected = m_nListBoxSel;
        m_listBox.title = RecordText(record->title);
        m_listBox.caption = RecordText(record->caption);
        // The run waits on the done event once this returns; the box's end sets it.
        m_macro.hDoneEvent.Reset();
        m_bListBoxShown = true;
        // A box the window cannot show ends at once, as with its Cancel button.
        if (!m_window.ShowMacroListBox(m_listBox)) ListBoxEnded(2, m_nListBoxSel, {});
        return 0;
    }
    case macro::MRQ_LISTBOX_RESULT:
        return m_nListBoxResult;
    case macro::MRQ_LISTBOX_GETTEXT:
        if (argument != 0) PutField(reinterpret_cast<char*>(argument), m_strListBoxText);
        return 0;
    case macro::MRQ_MSGBOX_SHOW: {
        const auto* record = reinterpret_cast<const macro::MacroMsgBoxRequest*>(argument);
        if (record == nullptr) return macro::IDS_MACRO_FAILED;
        m_macro.hDoneEvent.Reset();
        m_bMsgBoxShown = true;
        // A box the window cannot show answers as one closed without a choice.
        if (!m_window.ShowMacroMsgBox(record->type, record->seconds, RecordText(record->text),
                                      RecordText(record->caption)))
            MsgBoxEnded(macro::MacroCancelledBoxAnswer(record->type & 0xFFFF));
        return 0;
    }
    case macro::MRQ_MSGBOX_RESULT:
        return m_nMsgBoxResult;
    case macro::MRQ_INPUTBOX: {
        auto* record = reinterpret_cast<macro::MacroInputBoxRequest*>(argument);
        if (record == nullptr) return macro::IDS_MACRO_FAILED;
        // The box's own loop runs with the documents lock held, and nothing can wait for it there:
        // besides this thread only the macro thread takes the lock, and it waits for this answer;
        // what the loop serves meanwhile (received data, a transfer's notifications, the run's end)
        // runs on this thread and takes the lock again at once.
        const std::optional<std::string> answer =
            m_window.RunMacroInputBox(RecordText(record->text), RecordText(record->title),
                                      RecordText(record->defaultText), record->seconds, record->mask != 0);
        const std::string given = answer.value_or(std::string());
        // A masked answer is a password: the watch window never shows it.
        if (record->mask != 0 && m_pDebugger) m_pDebugger->AddSecret(given);
        PutField(record->text, given);
        return 0;
    }
    default:
        return ServeTerminalRequest(doc, code, argument, text);
    }
}

int ProgramMacroHost::ServeRecord(int code, macro::MacroRequestRecord& record) {
    switch (code) {
    case macro::MRQ_GET_KVLPATH:
    case macro::MRQ_GET_TEXTPATH:
    case macro::MRQ_GET_UPPATH:
    case macro::MRQ_GET_DOWNPATH:
    case macro::MRQ_GET_EXTRACTPATH:
    case macro::MRQ_GET_LOGPATH:
    case macro::MRQ_GET_MACROPATH:
    case macro::MRQ_GET_APPPATH: {
        std::string folder = m_window.MacroFolder(code);
        // The sender's buffer holds 255 bytes; a folder that does not fit is not cut into another one.
        if (folder.size() > macro::kMacroRequestTextMax) return macro::IDS_MACRO_FAILED;
        record.text[0] = std::move(folder);
        return 0;
    }
    // The boxes: the macro's record in the form the box requests take.
    case macro::MRQ_MSGBOX_SHOW: {
        macro::MacroMsgBoxRequest box{};
        box.type = static_cast<int>((record.number[0] & 0xFFFF) | (record.number[2] != 0 ? 0x10000 : 0));
        box.seconds = static_cast<int>(record.number[1]);
        PutField(box.text, record.text[0]);
        PutField(box.caption, record.text[1]);
        return ServeRequest(code, reinterpret_cast<intptr_t>(&box), {});
    }
    case macro::MRQ_INPUTBOX: {
        macro::MacroInputBoxRequest box{};
        box.seconds = static_cast<int>(record.number[0]);
        PutField(box.text, record.text[0]);
        PutField(box.title, record.text[1]);
        PutField(box.defaultText, record.text[2]);
        const int r = ServeRequest(code, reinterpret_cast<intptr_t>(&box), {});
        record.text[0] = RecordText(box.text);
        return r;
    }
    case macro::MRQ_LISTBOX_BUTTON: {
        macro::MacroListBoxButtonRequest button{};
        button.index = static_cast<int>(record.number[0]);
        PutField(button.text, record.text[0]);
        return ServeRequest(code, reinterpret_cast<intptr_t>(&button), {});
    }
    case macro::MRQ_LISTBOX_SHOW: {
        macro::MacroListBoxShowRequest show{};
        PutField(show.title, record.text[0]);
        PutField(show.caption, record.text[1]);
        return ServeRequest(code, reinterpret_cast<intptr_t>(&show), {});
    }
    case macro::MRQ_LISTBOX_GETTEXT: {
        char text[macro::kMacroRequestTextMax + 1] = {};
        const int r = ServeRequest(code, reinterpret_cast<intptr_t>(text), {});
        record.text[0] = RecordText(text);
        return r;
    }
    default:
        return macro::IDS_MACRO_FAILED;
    }
}

void ProgramMacroHost::ListBoxEnded(int code, int selected, const std::string& text) {
    if (!m_bListBoxShown) return;
    m_bListBoxShown = false;
    m_nListBoxResult = code;
    m_nListBoxSel = selected;
    m_strListBoxText = text.substr(0, std::min(text.size(), macro::kMacroRequestTextMax));
    m_macro.hDoneEvent.Set();
}

void ProgramMacroHost::MsgBoxEnded(int result) {
    if (!m_bMsgBoxShown) return;
    m_bMsgBoxShown = false;
    m_nMsgBoxResult = result;
    m_macro.hDoneEvent.Set();
}

void ProgramMacroHost::OnMacroFinished() {
    if (!m_bMacroRunning) return;
    m_thread.Join();
    int result = m_result.load();
    if (result == macro::MR_BREAK) result = macro::IDS_UNEXPECTED_BREAK;
    const std::string file = m_macro.CurFile();
    const int line = m_macro.nCurLine.load();
    if (result == macro::MR_END) {
        m_window.ShowMacroStatus(resources::LoadString(kIdsMacroFinished), kSoundMacroFinish);
    } else {
        std::string text = macro::MacroFinishedText(result, file, line);
        // The user's stop has no message box, but the status bar still says where it stopped.
        if (result == macro::IDS_MACRO_ABORTED)
            text = file + "(" + std::to_string(line + 1) + "): " +
                   std::string(resources::LoadString(macro::IDS_MACRO_ABORTED));
        m_window.ShowMacroStatus(text, kSoundMacroError);
        if (result != macro::IDS_MACRO_ABORTED) {
            m_window.ShowMacroError(text);
            if (!IsFileError(result)) m_window.OpenMacroAt(file, line);
        }
    }
    m_bMacroRunning = false;
    m_nPendingOp = 0;
    // The run's dialogs go with it (the window closes what it still shows).
    m_bListBoxShown = m_bMsgBoxShown = false;
    {
        platform::DocumentsLocked lock;
        m_macro.pDoc = nullptr;
    }
    m_strMacroPath.clear();
    // The stop-line mark goes even when the run was stopped before its leaving was served.
    if (m_pDebugger) m_pDebugger->RunEnded();
    m_window.MacroStateChanged(false, macro::MDS_RUN, m_strMacroPath);
}
