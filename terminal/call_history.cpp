// The call history: one line a connection in PHONE.TXT of the terminal-files folder, the terminal's
// name and access point, the day and time it was made and the time it ended.
#include <cstdio>
#include <ctime>

#include "base/strings.h"
#include "resources/string_table.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/term_log.h"
#include "terminal/terminal_host.h"

namespace {

// The terminal's name and access point are padded with blanks to this many bytes.
constexpr std::size_t kNameColumnWidth = 30;

// The days of the week as one kanji each in code page 932, Sunday first: 日 月 火 水 木 金 土.
constexpr const char* kWeekdays[7] = {"\x93\xFA", "\x8C\x8E", "\x89\xCE", "\x90\x85",
                                      "\x96\xD8", "\x8B\xE0", "\x93\x79"};
// The full-width tilde "～" between the start and the end.
constexpr char kRangeMark[] = "\x81\x60";

void ShowFileMessage(unsigned id, const std::string& path) {
    GetTerminalHost().MessageBox(FormatMessageText(resources::LoadString(id), path), MsgButtons::Ok,
                                 MsgIcon::Stop);
}

std::string FormatLocal(const char* format, const std::tm& local) {
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

}  // namespace

void CKvlDoc::WriteHistoryLine(bool start) {
    if (!m_bHistoryOpen && !start) return;
    // With the history switched off only a line already begun is still finished.
    if (!g_bRecordHistory && !(m_bHistoryOpen && !start)) return;
    const std::time_t now = GetTermLogHost().Now();
    std::tm local{};
    // A clock that gives no time starts nothing, and an open line waits for the next call.
    if (now <= 0 || localtime_r(&now, &local) == nullptr) return;
    m_bHistoryOpen = start;

    if (start) {
        std::string name;
        if (!GetPathName().empty()) {
            name = GetFileNamePart(GetPathName());
        } else {
            const std::string& title = GetTitle();
            name = GetFileNamePart(std::string_view(title).substr(0, title.find('+')));
        }
        // One connection, one line: a name never breaks it.
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20) c = '_';
        const int ap = m_nCurrentAP >= 0 && m_nCurrentAP < kAccessPointCount ? m_nCurrentAP + 1 : 0;
        m_strHistoryLine = name + " " + std::to_string(ap);
        if (m_strHistoryLine.size() < kNameColumnWidth) m_strHistoryLine.resize(kNameColumnWidth, ' ');
        m_strHistoryLine += FormatLocal("%Y.%m.%d(", local);
        m_strHistoryLine += kWeekdays[local.tm_wday >= 0 && local.tm_wday < 7 ? local.tm_wday : 0];
        m_strHistoryLine += FormatLocal(") %H:%M:%S", local);
        m_strHistoryLine += kRangeMark;
        m_screen.SetConnectRingLine(m_screen.RingLastLine());
        return;
    }

    const std::string folder = GetTermLogHost().TerminalFolder();
    // Without a terminal-files folder (no program around the terminal) there is no history to keep.
    if (folder.empty()) return;
    const std::string path = CombineFolderFile(kHistoryFileName, folder);
    const std::string line = m_strHistoryLine + FormatLocal("%H:%M:%S", local) + "\r\n";
    using platform::File;
    File file;
    // Appended, so that the lines of terminals and programs writing at the same time stay whole.
    if (!file.Open(path, File::kReadWrite | File::kCreate | File::kNoTruncate | File::kAppend)) {
        ShowFileMessage(term_log_ids::kOpenForWriteFailed, path);
        return;
    }
    if (file.Seek(0, File::Whence::kEnd) < 0 || !file.Write(line.data(), line.size())) {
        file.Close();
        ShowFileMessage(term_log_ids::kWriteFailed, path);
    }
}
