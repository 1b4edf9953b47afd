#include "editor/log_doc.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/mbcs.h"
#include "base/profile.h"
#include "base/text_file.h"
#include "editor/editor_ids.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "terminal/terminal_host.h"

namespace {

constexpr unsigned kFileNotFound = 18246;
constexpr unsigned kLogReading = 18267;  // "ログ ファイルを読み込み中"
constexpr unsigned kIdleText = 57345;

constexpr char kEmptyRow[kLogRowBytes] = {};

// Only a regular file is read: a FIFO or a device would hold the opener, which waits for the reader.
bool IsRegularFile(std::string_view path) {
    struct stat st {};
    return ::stat(platform::fs::ToNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---- Block table --------------------------------------------------------------------------------------

const char* LogBlockTable::Block(std::size_t index) const {
    if (index >= Count()) return nullptr;
    const Chunk* chunk = chunks_[index / kBlocksPerChunk].load(std::memory_order_acquire);
    return chunk ? chunk->blocks[index % kBlocksPerChunk].load(std::memory_order_acquire) : nullptr;
}

char* LogBlockTable::Append() {
    const std::size_t index = count_.load(std::memory_order_relaxed);
    if (index / kBlocksPerChunk >= kChunks) return nullptr;
    std::atomic<Chunk*>& slot = chunks_[index / kBlocksPerChunk];
    Chunk* chunk = slot.load(std::memory_order_relaxed);
    if (!chunk) {
        chunk = new (std::nothrow) Chunk;
        if (!chunk) return nullptr;
        slot.store(chunk, std::memory_order_release);
    }
    char* block = new (std::nothrow) char[kLogBlockBytes]();
    if (!block) return nullptr;
    chunk->blocks[index % kBlocksPerChunk].store(block, std::memory_order_release);
    count_.store(index + 1, std::memory_order_release);
    return block;
}

void LogBlockTable::Clear() {
    const std::size_t count = count_.exchange(0, std::memory_order_acq_rel);
    for (std::size_t i = 0; i < count; ++i) {
        Chunk* chunk = chunks_[i / kBlocksPerChunk].load(std::memory_order_relaxed);
        if (chunk) delete[] chunk->blocks[i % kBlocksPerChunk].exchange(nullptr, std::memory_order_relaxed);
    }
    for (auto& slot : chunks_) delete slot.exchange(nullptr, std::memory_order_relaxed);
}

// ---- The reader -----------------------------------------------------------------------------------------

namespace {

// Stores one piece of a line as the next row: tabs expanded from the piece's start, at most 80 bytes.
// False when a block cannot be had.
bool AppendRow(LogLoadContext& context, std::string_view piece) {
    const int32_t row = context.nRows.load(std::memory_order_relaxed);
    if (row == INT32_MAX) return false;
    char* block;
    if (row % kLogRowsPerBlock == 0) {
        block = context.aBlocks.Append();
        if (!block) return false;
    } else {
        // The writer's own block: the last one appended.
        block = const_cast<char*>(context.aBlocks.Block(static_cast<std::size_t>(row / kLogRowsPerBlock)));
    }
    // Once, when the first screen is there; the end sets it again in any case.
    if (row == kLogFirstRows) context.hRowsEvent.Set();
    char* slot = block + static_cast<std::size_t>(row % kLogRowsPerBlock) * kLogRowBytes;
    int column = 0;
    for (char c : piece) {
        if (column >= kLogRowBytes) break;
        if (c == '\t') {
            const int next = std::min((column / 8 + 1) * 8, kLogRowBytes);
            while (column < next) slot[column++] = ' ';
        } else {
            slot[column++] = c;
        }
    }
    // Publishes the row: a reader that sees the count sees the row's bytes and its block.
    context.nRows.store(row + 1, std::memory_order_release);
    return true;
}

// The pieces of a line, each up to 80 display columns (a tab to the next multiple of 8 from the
// piece's start, a double-byte character two columns and never split); a character that would pass
// column 80 begins the next piece. At least one piece, so that an empty line is an empty row.
bool AppendLine(LogLoadContext& context, std::string_view line) {
    do {
        std::size_t cut = 0;
        int column = 0;
        while (cut < line.size()) {
            const std::size_t length = platform::codepage::CharLength(line, cut);
            const int width = line[cut] == '\t' ? 8 - column % 8 : static_cast<int>(length);
            if (column + width > kLogRowBytes) break;
            column += width;
            cut += length;
        }
        if (!AppendRow(context, line.substr(0, cut))) return false;
        line.remove_prefix(cut);
    } while (!line.empty());
    return true;
}

}  // namespace

void LogReadThread(CLogDoc& doc, LogLoadContext& context) {
    const auto fail = [&] {
        context.bError.store(true, std::memory_order_release);
        context.hRowsEvent.Set();
        context.bLoading.store(false, std::memory_order_release);
    };
    CMyFile file;
    if (!file.Open(context.szPath)) {
        fail();
        return;
    }
    doc.PostStatusText(kLogReading);
    std::vector<char> line;
    bool hasTab = false;
    for (;;) {
        if (context.bStop.load(std::memory_order_relaxed)) {
            fail();
            return;
        }
        const int length = file.ReadLine(line, hasTab);
        if (length == CMyFile::kOutOfMemory) {
            fail();
            return;
        }
        const bool end = length == CMyFile::kEndOfFile;
        if (end && file.LastError() != 0) {
            fail();
            return;
        }
        const std::size_t size = end ? std::strlen(line.data()) : static_cast<std::size_t>(length);
        if (!AppendLine(context, std::string_view(line.data(), size))) {
            fail();
            return;
        }
        if (end) break;
    }
    file.Close();
    context.hRowsEvent.Set();
    doc.PostStatusText(kIdleText);
    context.bLoading.store(false, std::memory_order_release);
    doc.PostLogLoaded(context.szPath);
}

// ---- The document ---------------------------------------------------------------------------------------

CLogDoc::~CLogDoc() {
    StopReading();
    m_context.aBlocks.Clear();
}

void CLogDoc::StopReading() {
    m_context.bStop.store(true, std::memory_order_relaxed);
    m_pReadThread.Join();
    m_context.bStop.store(false, std::memory_order_relaxed);
}

void CLogDoc::DeleteContents() {
    StopReading();
    m_context.nRows.store(0, std::memory_order_release);
    m_context.aBlocks.Clear();
}

bool CLogDoc::OnOpenDocument(const std::string& path) {
    DeleteContents();
    if (!platform::fs::Exists(path)) {
        ShowMessage(kFileNotFound);
        return false;
    }
    if (!IsRegularFile(path)) {
        ShowMessage(editor_ids::kOpenFailed);
        return false;
    }
    m_context.szPath = path;
    m_context.bError.store(false, std::memory_order_relaxed);
    m_context.hRowsEvent.Reset();
    // Set here rather than by the thread, so that nobody sees the document idle before the thread runs.
    m_context.bLoading.store(true, std::memory_order_release);
    const int nice = ReadPriority();
    try {
        m_pReadThread.Start("log read", [this, nice] {
            platform::SetCurrentThreadNice(nice);
            LogReadThread(*this, m_context);
        });
    } catch (const std::system_error&) {
        m_context.bLoading.store(false, std::memory_order_release);
        ShowMessage(editor_ids::kOpenFailed);
        return false;
    }
    m_context.hRowsEvent.Wait();
    if (HasError()) {
        // An error before the first rows: the whole open fails and nothing half-read stays.
        m_pReadThread.Join();
        m_context.nRows.store(0, std::memory_order_release);
        m_context.aBlocks.Clear();
        ShowMessage(editor_ids::kOpenFailed);
        ShowStatusMessage(kIdleText);
        return false;
    }
    SetModifiedFlag(false);
    SetPathName(path, true);
    return true;
}

bool CLogDoc::SaveModified() {
    if (IsLoading()) {
        Beep();
        ShowStatusMessage(kLogReading);
        return false;
    }
    return true;
}

bool CLogDoc::OnFileReload() {
    if (IsLoading()) return false;
    const std::string path = GetPathName();
    DeleteContents();
    const bool opened = OnOpenDocument(path);
    UpdateAllViews(nullptr, 1, nullptr);
    return opened;
}

const char* CLogDoc::GetLogRow(int32_t row) const {
    if (row < 0 || row >= GetRowCount()) return kEmptyRow;
    const char* block = m_context.aBlocks.Block(static_cast<std::size_t>(row / kLogRowsPerBlock));
    return block ? block + static_cast<std::size_t>(row % kLogRowsPerBlock) * kLogRowBytes : kEmptyRow;
}

int CLogDoc::GetLogByteType(int32_t row, int column) const {
    if (column < 0 || column >= kLogRowBytes) return 0;
    const char* text = GetLogRow(row);
    return GetByteType(std::string_view(text, kLogRowBytes), column);
}

bool CLogDoc::WaitLoaded(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (IsLoading()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_pReadThread.Join();
    return true;
}

void CLogDoc::PostStatusText(unsigned /*id*/) {}

void CLogDoc::PostLogLoaded(const std::string& /*path*/) {}

void CLogDoc::ShowMessage(unsigned id) {
    GetTerminalHost().MessageBox(resources::LoadString(id), MsgButtons::Ok, MsgIcon::Exclamation);
}

void CLogDoc::ShowStatusMessage(unsigned /*id*/) {}

int CLogDoc::ReadPriority() const {
    CProfileApp* app = CProfileApp::Current();
    const int level = app ? app->GetProfileInt("Settings", "LogOpenPriority", -1) : -1;
    return platform::NiceForThreadPriority(level);
}
