// The LZH archiver, a shared library of its own that the program loads at run time and runs without
// it when it is missing. Its entry points are looked up by these names; the program takes the types
// of its function pointers from here.
//
// The archive and folder names it is given, and the member names it reports, are code page 932, as
// every text inside the program; on the disk they are UTF-8. A command line is split into arguments by
// the library itself, never by a shell.
#pragma once

#include <cstdint>

extern "C" {

// Runs a command line: "x [-n] ARCHIVE [FOLDER]" extracts every member into FOLDER (the current folder
// without one) with the folders the archive holds, "e" the same without its folders. Arguments are
// separated by blanks; double quotes group blanks into one argument, and "" inside quotes stands for
// one quote. A member whose name leads out of FOLDER (an absolute name, a ".." part) or that is a
// symbolic link pointing out of it is refused and the rest extracted; nothing is written through a
// symbolic link. A file already there is replaced only when the member is newer than it. "a [-n] ARCHIVE
// FILE..." adds each file under the last part of its path (a new archive when there is none; a member
// of the same name is replaced), and succeeds only when the archive read back holds every file's bytes
// with a good CRC. The report, one line a member, goes into `output` (cut to `outputSize` bytes, NUL
// included). 0 when every member was extracted, else one of the UNLHA_ERROR_ codes. `window` is the
// caller's window, unused.
int Unlha(void* window, const char* commandLine, char* output, uint32_t outputSize);
// The version, 100 times the major number plus the minor one.
uint16_t UnlhaGetVersion(void);
// Non-zero while a command runs.
int UnlhaGetRunning(void);
// Non-zero when the file is an LZH archive: mode 0 reads its first member's header, mode 1 every
// header and the archive's end, mode 2 also every member's data against its CRC.
int UnlhaCheckArchive(const char* archive, int mode);
// The caller's wishes for a wait cursor and for running in the background; kept, and answered with
// non-zero. The library shows no window and runs on the caller's thread either way.
int UnlhaSetCursorMode(int on);
int UnlhaSetBackGroundMode(int on);

}  // extern "C"

using UnlhaFn = int (*)(void*, const char*, char*, uint32_t);
using UnlhaGetVersionFn = uint16_t (*)();
using UnlhaGetRunningFn = int (*)();
using UnlhaCheckArchiveFn = int (*)(const char*, int);
using UnlhaSetModeFn = int (*)(int);

// The file's name beside the program.
inline constexpr char kUnlhaLibraryFile[] = "unlha32.so";
inline constexpr uint16_t kUnlhaVersion = 100;

// Check modes.
inline constexpr int UNLHA_CHECK_RAPID = 0;
inline constexpr int UNLHA_CHECK_BASIC = 1;
inline constexpr int UNLHA_CHECK_FULLCRC = 2;

// Results of Unlha.
inline constexpr int UNLHA_OK = 0;
inline constexpr int UNLHA_ERROR_COMMAND = 0x8001;         // the command line is not understood
inline constexpr int UNLHA_ERROR_RUNNING = 0x8002;         // another command runs
inline constexpr int UNLHA_ERROR_ARCHIVE = 0x8003;         // the archive cannot be read, or is none
inline constexpr int UNLHA_ERROR_DAMAGED = 0x8004;         // a member's data or the archive's end is damaged
inline constexpr int UNLHA_ERROR_FOLDER = 0x8005;          // the destination folder cannot be made or opened
inline constexpr int UNLHA_ERROR_REFUSED = 0x8006;         // a member was refused (its name or link leads out)
inline constexpr int UNLHA_ERROR_WRITE = 0x8007;           // a member could not be written
