// How the tests and the benchmark run C-Kermit as a peer: on a line of its own (a pseudo-terminal it
// opens with "set line"), its own output on pipes and off the line, with the basic protocol pinned
// (block check 1, window 1, 94-byte packets) and binary files under their names as they are (else it
// changes a text file's line ends and upper-cases names).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace xfertest {

inline constexpr char kCKermitSettings[] =
    "set speed 115200, set carrier-watch off, set flow none, set transfer mode manual, "
    "set file type binary, set block-check 1, set window 1, set file names literal, "
    "set receive packet-length 94, set send packet-length 94";

// C-Kermit on `device`: sending `files` (names in its working folder), or receiving when there are
// none.
inline std::vector<std::string> CKermitArgv(const std::string& device, const std::vector<std::string>& files,
                                            const std::string& extra = "") {
    std::string commands = "set line " + device + ", " + kCKermitSettings + ", " + extra;
    if (files.empty()) {
        commands += "receive";
    } else {
        // Names with spaces go in braces.
        commands += "msend";
        for (const std::string& f : files) commands += " {" + f + "}";
    }
    commands += ", exit";
    return {"kermit", "-Y", "-B", "-C", commands};
}

}  // namespace xfertest
