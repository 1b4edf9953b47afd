// The terminal log, the call history and the printer copy: what the document's StartLog, WriteLog,
// WriteHistoryLine and their companions (terminal/term_log.cpp, call_history.cpp, print_copy.cpp) ask of
// the program around them, and the numbers they use.
//
// The program installs its own host (the folders of the folder set in use); until it does there is no
// log folder and no terminal-files folder, so no log file opens and no call history is kept, and the
// clock is the system's. Everything runs on the user-interface thread.
#pragma once

#include <ctime>
#include <string>

namespace term_log_ids {
// StartLog and OpenLogFile's failure (the macro's error code).
inline constexpr int kFailed = 17929;
// "%1\nの書き込み用オープンに失敗しました。"
inline constexpr unsigned kOpenForWriteFailed = 18207;
// "%1\nの書き込みに失敗しました。"
inline constexpr unsigned kWriteFailed = 18208;
// The log file cannot be opened (another program may hold it): no log.
inline constexpr unsigned kLogOpenFailed = 18224;
// A log write failed: the log stops.
inline constexpr unsigned kLogWriteFailed = 18225;
}  // namespace term_log_ids

// The call history's file in the terminal-files folder.
inline constexpr char kHistoryFileName[] = "PHONE.TXT";

class TermLogHost {
  public:
    virtual ~TermLogHost() = default;

    // The log folder and the terminal-files folder of the folder set in use (code page 932, ending
    // in '/'); empty when there is none.
    virtual std::string LogFolder();
    virtual std::string TerminalFolder();
    // The current time in seconds since 1970-01-01 00:00 UTC, 0 or less when the clock has none.
    virtual std::time_t Now();
};

// The host in use: the one last installed, or the default.
TermLogHost& GetTermLogHost();
// Installs a host (null: the default again). The host must outlive its installation.
void SetTermLogHost(TermLogHost* host);

// The log file of the day `when` falls on, for a terminal that logs one file a day under `logName`:
// the name only (its last part, for the log stays in the log folder), or empty when the day cannot be
// told.
std::string DailyLogName(const std::string& logName, std::time_t when);
