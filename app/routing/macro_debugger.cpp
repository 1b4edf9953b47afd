/*
 * Turns the user's debugger commands into changes of the macro run's shared state, and the run's
 * stops into marks and texts in the windows. Commands store a debug state in the host's context
 * and set its resume event where the run has to wake. Break points are edited in a list here and
 * published whole after a change. In the other direction, ProgramMacroHost calls
 * EnterBreakDisplay, RefreshWatch, LeaveBreakDisplay and finally RunEnded as it serves the run's
 * requests. Watch values pass through IsSecret before they become text.
 */
#include "app/routing/macro_debugger.h"

#include <algorithm>
#include <charconv>

#include "app/routing/program_macro_host.h"
#include "macro/macro_interpreter.h"
#include "macro/macro_types.h"
#include "platform/codepage.h"
#include "platform/document.h"
#include "platform/fs.h"
#include "terminal/kvl_doc.h"

namespace {

constexpr int kIdsFileNotFound = 18246;
constexpr int kIdsLineOutOfRange = 18260;
// Counted from 1 as typed, so the highest line stored is 32766.
constexpr int kBreakLineMax = 32767;

// Names that say what they hold: their values are not shown whatever they are.
bool IsPasswordName(std::string_view name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper.find("PASS") != std::string::npos || upper.find("PWD") != std::string::npos;
}

}  // namespace

// The host keeps a bare pointer to this object until the destructor takes it back, so host and
// window must both outlive the debugger.
MacroDebugger::MacroDebugger(ProgramMacroHost& host, MacroDebugWindow& window) : m_host(host), m_window(window) {
    m_host.SetDebugger(this);
}

MacroDebugger::~MacroDebugger() {
    m_host.SetDebugger(nullptr);
    // The context has its own copy of the break points, which would otherwise outlast the debugger
    // that displays their stops.
    m_host.Context().SetBreakPoints({});
}

// ---- commands ----------------------------------------------------------------------------------------

void MacroDebugger::Run() {
    if (!m_host.IsMacroRunning()) return;
    macro::MacroContext& ctx = m_host.Context();
    // The state goes in before the event: a run woken first could still read the old state and
    // stop again.
    ctx.nDebugState.store(macro::MDS_RUN);
    ctx.hResumeEvent.Set();
}

void MacroDebugger::Step() {
    if (!m_host.IsMacroRunning()) return;
    macro::MacroContext& ctx = m_host.Context();
    // A run that goes freely is not stepped. One that is stopped, or about to stop, is: the state is
    // the test rather than the event, which a watch's pulse may have set, so that no Step is lost.
    int state = ctx.nDebugState.load();
    if (state == macro::MDS_RUN) return;
    ctx.nDebugState.store(macro::MDS_STEP);
    ctx.hResumeEvent.Set();
}

// No event is set here, since a run in either pausable state is not waiting at a stop; it meets
// the new state by itself.
void MacroDebugger::Pause() {
    if (!CanPause()) return;
    m_host.Context().nDebugState.store(macro::MDS_PAUSED);
}

void MacroDebugger::Abort() {
    if (!m_host.IsMacroRunning()) return;
    m_host.AbortMacro();
}

bool MacroDebugger::CanPause() const {
    if (!m_host.IsMacroRunning()) return false;
    const int state = m_host.Context().nDebugState.load();
    return state == macro::MDS_RUN || state == macro::MDS_STEP;
}

bool MacroDebugger::CanAbort() const { return m_host.IsMacroRunning(); }

bool MacroDebugger::CanWatch() const { return m_host.IsMacroRunning(); }

// ---- break points ------------------------------------------------------------------------------------

void MacroDebugger::Publish() {
    std::vector<macro::MacroBreakPoint> copy;
    copy.reserve(m_arrBreakpoints.size());
    // The two structs order their fields differently: line first here, file first in the run's.
    for (const CMacroBreakpoint& b : m_arrBreakpoints) copy.push_back({b.strFile, b.nLine});
    m_host.Context().SetBreakPoints(std::move(copy));
}

// Toggling the same place twice leaves the list as it was. One entry is removed per call.
void MacroDebugger::ToggleBreakpoint(const std::string& file, int line) {
    auto found = std::find_if(m_arrBreakpoints.begin(), m_arrBreakpoints.end(), [&](const CMacroBreakpoint& b) {
        return b.nLine == line && b.strFile == file;
    });
    if (found != m_arrBreakpoints.end())
        m_arrBreakpoints.erase(found);
    else
        m_arrBreakpoints.push_back({line, file});
    Publish();
}

// "12" and " 12 " give 11. "12x" fails because the parse must end at the last character, "+5"
// because from_chars takes no plus sign, and a number too large for long through its error code.
int MacroDebugger::ParseBreakLine(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    long value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return -1;
    if (value < 1 || value > kBreakLineMax) return -1;
    return static_cast<int>(value - 1);
}

// The file is checked before the line, so when both are wrong the file's message is the one
// returned. On failure the list stays unchanged and nothing is published.
int MacroDebugger::AddBreakpoint(const std::string& file, std::string_view lineText) {
    if (file.empty() || !platform::fs::Exists(file)) return kIdsFileNotFound;
    const int line = ParseBreakLine(lineText);
    if (line < 0) return kIdsLineOutOfRange;
    m_arrBreakpoints.push_back({line, file});
    Publish();
    return 0;
}

void MacroDebugger::DeleteBreakpoint(std::size_t index) {
    if (index >= m_arrBreakpoints.size()) return;
    m_arrBreakpoints.erase(m_arrBreakpoints.begin() + static_cast<std::ptrdiff_t>(index));
    Publish();
}

std::string MacroDebugger::BreakpointText(const CMacroBreakpoint& point) {
    return std::to_string(static_cast<long>(point.nLine) + 1) + platform::codepage::FromUtf8(" 行目: ") +
           point.strFile;
}

int MacroDebugger::GetMacroLineColorKind(const std::string& file, int line) const {
    // The stop line is tested first, so a stop on a break point shows as the current line.
    if (line == m_nBreakLine && file == m_strMacroPath) return kMacroLineCurrent;
    for (const CMacroBreakpoint& b : m_arrBreakpoints)
        if (b.nLine == line && b.strFile == file) return kMacroLineBreakpoint;
    return kMacroLinePlain;
}

// ---- the stop line -----------------------------------------------------------------------------------

// The watches are not refreshed here: the run evaluates them after this and asks for the refresh
// itself, with the values of the stop.
void MacroDebugger::EnterBreakDisplay() {
    const macro::MacroContext& ctx = m_host.Context();
    const int line = ctx.nCurLine.load();
    // Such a stop leaves the earlier mark and path untouched.
    if (line == kNoSourceLine) return;
    const std::string old = m_strMacroPath;
    const int oldLine = m_nBreakLine;
    // Both fields change before the windows are called, so that GetMacroLineColorKind already
    // answers for the new place during the repaint.
    m_strMacroPath = ctx.CurFile();
    m_nBreakLine = line;
    // A mark left at another place (a stop whose leaving was not served) goes first.
    if (oldLine >= 0 && oldLine != kNoSourceLine && (oldLine != line || old != m_strMacroPath))
        m_window.RepaintMacroRow(old, oldLine);
    m_window.ShowMacroStopLine(m_strMacroPath, m_nBreakLine);
}

void MacroDebugger::LeaveBreakDisplay() {
    const int old = m_nBreakLine;
    // Cleared before the repaint, or the row would be coloured as the stop line again. The path
    // stays, and a second call finds -1 and repaints nothing.
    m_nBreakLine = -1;
    if (old >= 0 && old < kNoSourceLine && !m_strMacroPath.empty()) m_window.RepaintMacroRow(m_strMacroPath, old);
}

void MacroDebugger::RefreshWatch() { m_window.RefillWatchWindow(WatchLines()); }

void MacroDebugger::RunEnded() {
    LeaveBreakDisplay();
    // Secrets belong to one run; the next starts with none.
    ClearSecrets();
}

// ---- watches ----------------------------------------------------------------------------------------

bool MacroDebugger::AddWatch(std::string_view name) {
    if (!m_host.Context().AddWatch(name)) return false;
    // A stopped run goes once round its stop: it evaluates the watches again and asks for a refresh.
    // One running freely finds the event set and nothing changes for it.
    if (m_host.IsMacroRunning()) m_host.Context().hResumeEvent.Set();
    // Without a running macro this is the only refresh the new watch gets.
    RefreshWatch();
    return true;
}

void MacroDebugger::DeleteWatch(std::size_t index) {
    if (m_host.Context().DeleteWatch(index)) RefreshWatch();
}

std::vector<macro::MacroWatch> MacroDebugger::Watches() const { return m_host.Context().Watches(); }

// The mask has eight stars whatever the value, so it does not give away the length.
std::string MacroDebugger::WatchText(const macro::MacroWatch& item, bool secret) {
    switch (item.type) {
        case macro::MVT_STRING:
            return item.name + " = " + (secret ? std::string("********") : "\"" + item.text + "\"");
        case macro::MVT_INTEGER:
            return item.name + " = " + (secret ? std::string("********") : std::to_string(item.value));
        case macro::MVT_DATE:
            return item.name + " = " + (secret ? std::string("********") : macro::MacroDateText(item.value));
        default:
            return item.name + " = (cannot watch)";
    }
}

void MacroDebugger::AddSecret(std::string_view value) {
    if (!value.empty()) m_secrets.emplace_back(value);
}

void MacroDebugger::ClearSecrets() { m_secrets.clear(); }

// The name test covers every type, the value tests only non-empty strings.
bool MacroDebugger::IsSecret(const macro::MacroWatch& item) const {
    if (IsPasswordName(item.name)) return true;
    if (item.type != macro::MVT_STRING || item.text.empty()) return false;
    if (std::find(m_secrets.begin(), m_secrets.end(), item.text) != m_secrets.end()) return true;
    // TerminalClosing clears pDoc under this lock, so the document stays valid while its password
    // is compared. During a refresh request ServeRequest already holds it on this thread, so it
    // must allow being taken again.
    platform::DocumentsLocked lock;
    const auto* doc = static_cast<const CKvlDoc*>(m_host.Context().pDoc.load());
    return doc != nullptr && !doc->m_strPassword.empty() && item.text == doc->m_strPassword;
}

std::vector<std::string> MacroDebugger::WatchLines() const {
    std::vector<std::string> lines;
    for (const macro::MacroWatch& item : Watches()) lines.push_back(WatchText(item, IsSecret(item)));
    return lines;
}
