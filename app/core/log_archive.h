// The monthly log archives: one month of a terminal's daily logs packed into one LZH archive through the
// archiver library, and such an archive unpacked into the log folder again. The work here knows no
// window and touches no terminal document, so that the dialogs can run it on a worker thread: they take
// the names on the user-interface thread, hand them over, and show what comes back.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/unlha.h"
#include "platform/libraries.h"

namespace log_archive_ids {
// Settings value names.
inline constexpr unsigned kUnlhaAppendCommand = 2143;
inline constexpr unsigned kLogExt = 2151;
// "圧縮が終わりました", "圧縮中: %1", "圧縮中にエラーが発生しました。"
inline constexpr unsigned kCompressFinished = 16849;
inline constexpr unsigned kCompressing = 17671;
inline constexpr unsigned kCompressError = 18238;
}  // namespace log_archive_ids

inline constexpr char kDefaultLogExt[] = "LOG";
inline constexpr char kDefaultUnlhaAppendCommand[] = "a -n";
inline constexpr char kDefaultUnlhaExtractCommand[] = "x -n";

// The archiver library's entry points, as the application object keeps them once it is loaded.
struct LzhArchiver {
    UnlhaFn run = nullptr;
    UnlhaGetRunningFn running = nullptr;
    UnlhaCheckArchiveFn check = nullptr;
    UnlhaSetModeFn cursorMode = nullptr;
    UnlhaSetModeFn backgroundMode = nullptr;

    bool usable() const { return run && running && check && cursorMode && backgroundMode; }
    // The library is running a command (for whoever called it).
    bool busy() const { return running() != 0; }
    // The caller's wishes for the wait cursor and the background, as the program's setting has them.
    void SetModes(bool background) const;
};

// The five entry points of an open archiver library, each null that the library lacks.
LzhArchiver LzhArchiverOf(const platform::SharedLibrary& lib);

// A month's names for a terminal that logs one file a day under the prefix P (code page 932).
struct MonthlyLogNames {
    std::string folder;       // the log folder, ending in '/'
    std::string prefix;       // P YY MM: every daily log of the month begins with it
    std::string archiveName;  // P YY MM ".LZH"
    std::string archive;      // the folder and the archive's name
    std::string extension;    // the daily logs' extension (Settings LogExt)
    std::string today;        // the name of today's log, P and today's YY MM DD ".LOG": still written
};

// The names, or none unless the terminal logs one file a day (log mode 2), there is a log folder, the
// year is 0 to 99 and the month 1 to 12. Whatever folders the prefix names, everything stays in the log
// folder.
std::optional<MonthlyLogNames> MonthlyLogArchiveNames(int logMode, std::string_view logName,
                                                      std::string_view logFolder, int year, int month,
                                                      std::string_view logExt, std::time_t now);

// Whether `name` is one of the month's daily logs: it begins with the prefix (letter case ignored, in
// ASCII only, as the system's file names match) and ends in "." and the extension, which may hold
// wildcards. The prefix is matched as it stands: a '*' or '?' of a terminal's log name never widens
// the match to other terminals' logs.
bool IsMonthlyLogName(const MonthlyLogNames& names, std::string_view name);

// The month's daily logs in the log folder, by name: plain files only, and only those whose names
// lead back to them.
std::vector<std::string> MonthlyLogFiles(const MonthlyLogNames& names);

// Called on the worker's thread before each log is added, with its name.
using LogArchiveProgress = std::function<void(std::string_view name)>;

struct CompressLogsJob {
    MonthlyLogNames names;
    // The paths of the logs terminals are writing now (a connection that went past midnight still
    // writes yesterday's): left out like today's.
    std::vector<std::string> openLogs;
    std::string appendCommand = kDefaultUnlhaAppendCommand;
    bool deleteLogs = false;
    bool background = false;
    // The archiver's report goes here (the dialog's buffer); at least one byte.
    char* output = nullptr;
    std::size_t outputSize = 0;
};

struct CompressLogsResult {
    // 0, or the message that says why it stopped: the archiver was busy (18264) or a log did not go
    // into the archive (18238).
    unsigned error = 0;
    std::string failedLog;
    // The logs the archive now holds, and those of them deleted.
    std::vector<std::string> archived;
    std::vector<std::string> deleted;
    // `stop` was set: the logs after the last one added are left for another time.
    bool stopped = false;
};

// Adds each of the month's daily logs but today's and the open ones to the archive, one archiver call a log. A log counts
// as archived only when the archiver said so and the archive is there (the archiver checks that it holds
// the log's bytes with a good CRC); only then, when asked, is it deleted. The first log that fails ends
// the walk: those before it stay archived (and deleted), those after it stay as they are.
CompressLogsResult CompressLogs(const LzhArchiver& archiver, const CompressLogsJob& job,
                                const LogArchiveProgress& progress, const std::atomic<bool>* stop);

struct LzhExtraction {
    std::string archive;      // code page 932
    std::string destination;  // ending in '/'
    std::string command;      // Settings UnlhaExtractCommand
    bool checkArchive = true;
    bool deleteArchive = false;
    bool background = false;
    char* output = nullptr;
    std::size_t outputSize = 0;
};

// Extracts the archive through the archiver, its command line the command, the archive and the
// destination, each quoted. 0 when every member came out (a log already there is replaced only by a
// newer member, and one kept counts as out); else the message: the archiver busy (18264), the archive
// failing its check (17955, nothing extracted), or the archiver's failure (18239: a member refused for
// a name that leads out of the destination, a damaged member, a file that could not be written; the rest
// came out). The archive is deleted, when asked, only on 0. `started` is called once the checks passed,
// just before the archiver runs.
unsigned ExtractLzhArchive(const LzhArchiver& archiver, const LzhExtraction& job, const std::function<void()>& started);

// A path as one argument of the archiver's command line: quoted, a quote in it doubled, so that no name
// can end the argument early or add arguments of its own.
std::string QuotedArchiverArgument(std::string_view path);
