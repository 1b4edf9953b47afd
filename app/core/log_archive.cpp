/*
 * Drives a loaded LZH archiver library through text command lines to pack a month of daily logs
 * and to unpack an archive again. MonthlyLogArchiveNames turns the log settings and a month into a
 * set of names, MonthlyLogFiles holds the folder's entries against them, and CompressLogs walks
 * the result with one archiver call a log. The entry points are called without a null test, so
 * LzhArchiver::usable() must hold before CompressLogs or ExtractLzhArchive runs. Both refuse while
 * the library is busy and report failure as a message number.
 */
#include "app/core/log_archive.h"

#include <algorithm>
#include <cstdio>

#include "app/core/app_ids.h"
#include "base/mbcs.h"
#include "platform/fs.h"
#include "terminal/term_log.h"

namespace {

// Pads but does not cut: 3 gives "03", 123 gives "123". The caller keeps its numbers to two
// digits.
std::string TwoDigits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Whether `name` begins with `prefix`, single-byte letters compared without case; a double-byte
// character (whose second byte may look like a letter) only exactly.
bool BeginsWithPrefix(std::string_view name, std::string_view prefix) {
    return name.size() >= prefix.size() && CompareNoCaseN(name, prefix, prefix.size(), true) == 0;
}

}  // namespace

LzhArchiver LzhArchiverOf(const platform::SharedLibrary& lib) {
    LzhArchiver archiver;
    archiver.run = reinterpret_cast<UnlhaFn>(lib.Symbol("Unlha"));
    archiver.running = reinterpret_cast<UnlhaGetRunningFn>(lib.Symbol("UnlhaGetRunning"));
    archiver.check = reinterpret_cast<UnlhaCheckArchiveFn>(lib.Symbol("UnlhaCheckArchive"));
    archiver.cursorMode = reinterpret_cast<UnlhaSetModeFn>(lib.Symbol("UnlhaSetCursorMode"));
    archiver.backgroundMode = reinterpret_cast<UnlhaSetModeFn>(lib.Symbol("UnlhaSetBackGroundMode"));
    return archiver;
}

void LzhArchiver::SetModes(bool background) const {
    cursorMode(background ? 0 : 1);
    backgroundMode(background ? 1 : 0);
}

// The path a"b becomes "a""b" with its outer quotes. Going byte by byte is enough, since a quote
// is never the second byte of a double-byte character.
std::string QuotedArchiverArgument(std::string_view path) {
    std::string out = "\"";
    for (char c : path) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    out.push_back('"');
    return out;
}

std::optional<MonthlyLogNames> MonthlyLogArchiveNames(int logMode, std::string_view logName,
                                                      std::string_view logFolder, int year, int month,
                                                      std::string_view logExt, std::time_t now) {
    if (logMode != 2 || logFolder.empty() || year < 0 || year > 99 || month < 1 || month > 12) return std::nullopt;
    MonthlyLogNames names;
    names.folder = std::string(logFolder);
    if (names.folder.back() != '/') names.folder += '/';
    // The numbers are padded so that months stay apart: year 5, month 3 appends "0503".
    names.prefix = platform::fs::ReduceToLastComponent(std::string(logName) + TwoDigits(year) + TwoDigits(month));
    // An empty prefix would match every file with the extension, whichever month or terminal it
    // belongs to.
    if (names.prefix.empty()) return std::nullopt;
    names.archiveName = names.prefix + ".LZH";
    names.archive = names.folder + names.archiveName;
    names.extension = logExt.empty() ? std::string(kDefaultLogExt) : std::string(logExt);
    names.today = DailyLogName(std::string(logName), now);
    return names;
}

bool IsMonthlyLogName(const MonthlyLogNames& names, std::string_view name) {
    // The prefix test must come first: it proves the name long enough for substr, which throws
    // when its start lies past the end.
    return BeginsWithPrefix(name, names.prefix) &&
           platform::fs::MatchWildcard("*." + names.extension, name.substr(names.prefix.size()));
}

std::vector<std::string> MonthlyLogFiles(const MonthlyLogNames& names) {
    std::vector<platform::fs::FolderEntry> entries;
    std::vector<std::string> out;
    // A folder that cannot be listed gives the same empty result as a month without logs.
    if (!platform::fs::ListFolder(names.folder, "*", &entries)) return out;
    for (const platform::fs::FolderEntry& e : entries) {
        if (e.isFolder || !e.lossless || !IsMonthlyLogName(names, e.name)) continue;
        platform::fs::FileInfo info;
        if (!platform::fs::GetFileInfo(names.folder + e.name, &info) || info.isFolder) continue;
        out.push_back(e.name);
    }
    return out;
}

CompressLogsResult CompressLogs(const LzhArchiver& archiver, const CompressLogsJob& job,
                                const LogArchiveProgress& progress, const std::atomic<bool>* stop) {
    CompressLogsResult result;
    // Tested before SetModes, so that the modes are not changed under a command already running.
    if (archiver.busy()) {
        result.error = app_ids::kUnlhaRunning;
        return result;
    }
    archiver.SetModes(job.background);
    const MonthlyLogNames& names = job.names;
    // The list is complete before the first log is added, so deleting logs in the loop does not
    // disturb the walk.
    for (const std::string& log : MonthlyLogFiles(names)) {
        // Still being written: it waits for another run.
        const std::string path = names.folder + log;
        // Today's log is compared by bare name, the open ones by folder and name. Both comparisons
        // are exact, so openLogs must spell its paths as names.folder does.
        if (log == names.today || std::find(job.openLogs.begin(), job.openLogs.end(), path) != job.openLogs.end())
            continue;
        // Looked at only between logs: an archiver call under way runs to its end. Skipped logs do
        // not get here, so `stopped` means that at least one log was left to add.
        if (stop && stop->load()) {
            result.stopped = true;
            break;
        }
        if (progress) progress(log);
        // With the default command this reads: a -n "/logs/P2403.LZH" "/logs/P240315.LOG".
        const std::string command = job.appendCommand + " " + QuotedArchiverArgument(names.archive) + " " +
                                    QuotedArchiverArgument(path);
        const int code = archiver.run(nullptr, command.c_str(), job.output, static_cast<uint32_t>(job.outputSize));
        if (code != UNLHA_OK || !platform::fs::Exists(names.archive) || platform::fs::IsFolder(names.archive)) {
            // The library can become busy after the test at the top, so that code keeps its own
            // message. Success without an archive file counts as a compress error.
            result.error = code == UNLHA_ERROR_RUNNING ? app_ids::kUnlhaRunning : log_archive_ids::kCompressError;
            result.failedLog = log;
            break;
        }
        result.archived.push_back(log);
        // A log that cannot be deleted is no error: it is listed in `archived` but not in
        // `deleted`, and the walk goes on.
        if (job.deleteLogs && platform::fs::RemoveFile(path)) result.deleted.push_back(log);
    }
    return result;
}

unsigned ExtractLzhArchive(const LzhArchiver& archiver, const LzhExtraction& job, const std::function<void()>& started) {
    if (archiver.busy()) return app_ids::kUnlhaRunning;
    // A check result of 0 means a bad archive. This returns before `started` is called and before
    // anything is written to the destination.
    if (job.checkArchive && archiver.check(job.archive.c_str(), UNLHA_CHECK_FULLCRC) == 0) return app_ids::kArchiveBroken;
    archiver.SetModes(job.background);
    if (started) started();
    const std::string command = job.command + " " + QuotedArchiverArgument(job.archive) + " " +
                                QuotedArchiverArgument(job.destination);
    // Returning here on failure keeps the archive, whatever deleteArchive says.
    if (archiver.run(nullptr, command.c_str(), job.output, static_cast<uint32_t>(job.outputSize)) != UNLHA_OK)
        return app_ids::kExtractError;
    if (job.deleteArchive) platform::fs::RemoveFile(job.archive);
    return 0;
}
