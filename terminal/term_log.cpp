// The terminal log: its file names (one file, or one a day), starting and stopping it, and the file the
// emulator's text goes into (terminal/received_log.h decides what that text is).
#include "terminal/term_log.h"

#include <cstdio>

#include "base/strings.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_host.h"

namespace {

constexpr int kLogModeOneFile = 1;
constexpr int kLogModeDaily = 2;
constexpr std::time_t kSecondsPerDay = 86400;

TermLogHost g_defaultTermLogHost;
TermLogHost* g_termLogHost = nullptr;

}  // namespace

TermLogHost& GetTermLogHost() {
    return g_termLogHost ? *g_termLogHost : g_defaultTermLogHost;
}

void SetTermLogHost(TermLogHost* host) {
    g_termLogHost = host;
}

std::string TermLogHost::LogFolder() {
    return {};
}

std::string TermLogHost::TerminalFolder() {
    return {};
}

std::time_t TermLogHost::Now() {
    return std::time(nullptr);
}

std::string DailyLogName(const std::string& logName, std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return {};
    char date[16];
    std::snprintf(date, sizeof date, "%02d%02d%02d", (local.tm_year % 100 + 100) % 100, local.tm_mon + 1,
                  local.tm_mday);
    // The name comes from a terminal file, which may come from anywhere: whatever folders it names, the
    // log stays in the log folder.
    return platform::fs::ReduceToLastComponent(logName + date + ".LOG");
}

std::string CKvlDoc::GetLogFileName(int daysBack) const {
    if (m_nLogMode != kLogModeOneFile && m_nLogMode != kLogModeDaily) return {};
    TermLogHost& host = GetTermLogHost();
    std::string name;
    if (m_nLogMode == kLogModeDaily)
        name = DailyLogName(m_strLogName, host.Now() - static_cast<std::time_t>(daysBack) * kSecondsPerDay);
    // One file, or a day that cannot be told: the name alone.
    if (name.empty()) name = platform::fs::ReduceToLastComponent(m_strLogName + ".LOG");
    return CombineFolderFile(name, host.LogFolder());
}

int CKvlDoc::StartLog() {
    if (m_nLogMode != kLogModeOneFile && m_nLogMode != kLogModeDaily) return term_log_ids::kFailed;
    if (m_bLogging) return 0;
    m_bLogging = true;
    m_strLogPath = GetLogFileName(0);
    m_strLogNativePath.clear();
    if (!GetTermLogHost().LogFolder().empty()) {
        bool lossless = true;
        std::string native = platform::codepage::ToUtf8(m_strLogPath, &lossless);
        if (lossless && m_strLogPath.find('\0') == std::string::npos) m_strLogNativePath = std::move(native);
    }
    // Opened between writes, the file is tried at the first one.
    if (g_bAltLogOpen) return 0;
    return OpenLogFile();
}

void CKvlDoc::StopLog() {
    // Closed whatever the open-between-writes setting says now: it may have changed while the log ran.
    m_fileLog.Close();
    m_bLogging = false;
    m_strLogPath.clear();
    m_strLogNativePath.clear();
}

void CKvlDoc::OnLog() {
    if (m_bLogging)
        StopLog();
    else
        StartLog();
}

void CKvlDoc::UpdateLogCommand(CommandUi& ui) const {
    ui.enabled = m_nLogMode != 0;
    ui.checked = m_bLogging;
}

void CKvlDoc::SetLogMode(int mode, std::string_view name) {
    const bool wasRunning = m_bLogging;
    if (wasRunning) StopLog();
    if (mode != -1) m_nLogMode = mode;
    if (!name.empty()) m_strLogName = std::string(name.substr(0, name.find('.')));
    if (wasRunning) StartLog();
}

int CKvlDoc::OpenLogFile() {
    using platform::File;
    const unsigned flags = File::kWrite | File::kCreate | File::kNoTruncate | File::kAppend;
    const bool opened = !m_strLogNativePath.empty() && m_fileLog.OpenNative(m_strLogNativePath, flags) &&
                        m_fileLog.TryHold(g_bLogExclusive ? File::Hold::kExclusive : File::Hold::kShared);
    if (!opened) {
        AbandonLog(term_log_ids::kLogOpenFailed);
        return term_log_ids::kFailed;
    }
    if (m_fileLog.Seek(0, File::Whence::kEnd) < 0) {
        AbandonLog(term_log_ids::kWriteFailed);
        return term_log_ids::kFailed;
    }
    return 0;
}

void CKvlDoc::AbandonLog(unsigned id) {
    const std::string path = m_strLogPath;
    // The log is stopped before the message: work done while the message is up finds no log to fail.
    StopLog();
    GetTerminalHost().MessageBox(FormatMessageText(resources::LoadString(id), path), MsgButtons::Ok,
                                 MsgIcon::Stop);
}

void CKvlDoc::WriteLog(const char* text, int count) {
    if (!m_bLogging || text == nullptr || count <= 0) return;
    if (g_bAltLogOpen && OpenLogFile() != 0) return;
    if (m_fileLog.IsOpen() && !m_fileLog.Write(text, static_cast<std::size_t>(count))) {
        AbandonLog(term_log_ids::kLogWriteFailed);
        return;
    }
    if (g_bAltLogOpen) m_fileLog.Close();
}

void CKvlDoc::LogDeleteLastByte() {
    if (!m_bLogging) return;
    if (g_bAltLogOpen && OpenLogFile() != 0) return;
    if (m_fileLog.IsOpen()) {
        const int64_t size = m_fileLog.Size();
        if (size < 0 || (size > 0 && !m_fileLog.Truncate(size - 1))) {
            AbandonLog(term_log_ids::kLogWriteFailed);
            return;
        }
    }
    if (g_bAltLogOpen) m_fileLog.Close();
}
