// The document of a log window: the log file read on a worker thread into fixed 80-byte rows, so that
// the window opens after the first 400 rows while the rest is still read.
//
// Threads: LogReadThread appends rows while the user-interface thread reads them. The row count is
// published with release order after the row and its block are written, and the block table is a
// two-level array that never moves, so a reader that loads the count sees every row below it whole and
// never a table being reallocated. Rows at or past the count read as the empty row.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/document.h"
#include "platform/sync.h"

inline constexpr int kLogRowBytes = 80;
inline constexpr int kLogRowsPerBlock = 600;
inline constexpr int kLogBlockBytes = kLogRowBytes * kLogRowsPerBlock;  // 48,000
// The opener goes on once this many rows are there.
inline constexpr int kLogFirstRows = 400;

// The blocks of one read. Appended by one thread only; read by any.
class LogBlockTable {
  public:
    static constexpr std::size_t kBlocksPerChunk = 1024;
    // Enough chunks for every row a signed 32-bit count can number.
    static constexpr std::size_t kChunks = (INT32_MAX / kLogRowsPerBlock) / kBlocksPerChunk + 1;

    LogBlockTable() = default;
    ~LogBlockTable() { Clear(); }
    LogBlockTable(const LogBlockTable&) = delete;
    LogBlockTable& operator=(const LogBlockTable&) = delete;

    // Block `index`, or null when it does not exist (yet).
    const char* Block(std::size_t index) const;
    // A new zero-filled block at the end; null when memory runs out. The writer's side.
    char* Append();
    std::size_t Count() const { return count_.load(std::memory_order_acquire); }
    // Frees every block. Only while nobody appends or reads.
    void Clear();

  private:
    struct Chunk {
        std::array<std::atomic<char*>, kBlocksPerChunk> blocks{};
    };
    std::array<std::atomic<Chunk*>, kChunks> chunks_{};
    std::atomic<std::size_t> count_{0};
};

// The record the reader thread works on; it lives as long as its document.
struct LogLoadContext {
    std::atomic<int32_t> nRows{0};
    LogBlockTable aBlocks;
    // The whole path: a path cut short would name another file.
    std::string szPath;
    std::atomic<bool> bError{false};
    // Set after 400 rows, at the end and on failure.
    platform::ManualResetEvent hRowsEvent;
    std::atomic<bool> bLoading{false};
    // Asks the reader to end early: the document is going away.
    std::atomic<bool> bStop{false};
};

class CLogDoc;
// The reader thread's body: reads the context's file into its rows.
void LogReadThread(CLogDoc& doc, LogLoadContext& context);

class CLogDoc : public platform::Document {
  public:
    CLogDoc() = default;
    // Ends a read still running (it stops at its next line) before the rows go.
    ~CLogDoc() override;

    // Opens the log: starts the reader and returns once the first 400 rows (or all) are there. False
    // with a message when the file is missing, is no regular file, or cannot be read.
    bool OnOpenDocument(const std::string& path) override;
    // Frees every block; a read still running is ended first.
    void DeleteContents() override;
    // Nothing is ever saved; false (with a beep and the status text) while the file is read, so that
    // the window cannot close then.
    bool SaveModified();
    // Reads the file again; refused while it is read.
    bool OnFileReload();
    bool OnUpdateFileReload() const { return !IsLoading(); }

    int32_t GetRowCount() const { return m_context.nRows.load(std::memory_order_acquire); }
    bool IsLoading() const { return m_context.bLoading.load(std::memory_order_acquire); }
    bool HasError() const { return m_context.bError.load(std::memory_order_acquire); }
    // The row's 80 bytes (NUL-terminated when shorter); the shared empty row for a row not read yet.
    const char* GetLogRow(int32_t row) const;
    // GetByteType of the row's byte at `column` (0 .. 80; 80 counts as a single byte).
    int GetLogByteType(int32_t row, int column) const;
    // Waits at most `timeoutMs` for the reader to finish; true when no read runs any more.
    bool WaitLoaded(int timeoutMs);

    // The reader thread's notices. Called on the reader thread: they may only post.
    // The main window's message pane text (string id); 0 is the idle text.
    virtual void PostStatusText(unsigned id);
    // The whole file was read: every log document of `path` is to be updated. The path travels as a
    // copy, never as a pointer into this document, which may be gone when the notice arrives.
    virtual void PostLogLoaded(const std::string& path);

  protected:
    virtual void Beep() {}
    virtual void ShowMessage(unsigned id);
    // The status bar's text now (the user-interface thread).
    virtual void ShowStatusMessage(unsigned id);
    // The reader's nice value (from Settings / LogOpenPriority).
    virtual int ReadPriority() const;

  private:
    void StopReading();

    LogLoadContext m_context;
    platform::WorkerThread m_pReadThread;
};
