// A log host of the tests' own: log and terminal-files folders in a temporary folder and a clock the
// test sets, and local times to set it to.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "terminal/term_log.h"
#include "tests/support/temp_folder.h"

namespace kvtest {

// The moment of a local date and time.
inline std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Installed for its lifetime. The folders are "Log/" and "Kvl/" of a fresh temporary folder.
class TestLogHost : public TermLogHost {
  public:
    TestLogHost() : logFolder(root / "Log/"), termFolder(root / "Kvl/") {
        std::filesystem::create_directories(logFolder);
        std::filesystem::create_directories(termFolder);
        SetTermLogHost(this);
    }
    ~TestLogHost() override { SetTermLogHost(nullptr); }

    std::string LogFolder() override { return logFolder; }
    std::string TerminalFolder() override { return termFolder; }
    std::time_t Now() override { return now; }

    TempFolder root{"termlog"};
    std::string logFolder;
    std::string termFolder;
    std::time_t now = LocalTime(2008, 3, 7, 12, 0, 0);
};

}  // namespace kvtest
