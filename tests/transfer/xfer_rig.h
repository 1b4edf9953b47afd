// One transfer in virtual time: a line, its virtual far end, a folder for the files, and the thread's
// procedure run on the test's own thread.
#pragma once

#include <string>

#include "tests/support/temp_folder.h"
#include "tests/transfer/virtual_line.h"
#include "transfer/transfer_thread.h"

namespace xfertest {

struct Rig {
    LineContext line;
    VirtualLine vl{line};
    kvtest::TempFolder folder{"xfer"};

    Rig(int protocol, int direction) {
        line.nProtocol = protocol;
        line.nDirection = direction;
        line.nPort = 3;
        vl.Document().receiveFolder = folder.Path();
    }

    // Runs the transfer and answers its result (XFER_NOTIFY_DONE's value); -999 when none came.
    int Run() {
        TransferThread(&line, &vl);
        return Result();
    }
    int Result() const {
        int result = -999;
        int dones = 0;
        for (const Notice& n : vl.Notices()) {
            if (n.code == XFER_NOTIFY_DONE) {
                result = static_cast<int>(n.value);
                ++dones;
            }
        }
        return dones == 1 ? result : -998;
    }
    std::string Path(const std::string& name) const { return folder / name; }
    std::string Read(const std::string& name) const { return kvtest::ReadFileBytes(folder / name); }
    void Write(const std::string& name, const std::string& bytes) const {
        kvtest::WriteFileBytes(folder / name, bytes);
    }
    // A file to send, in the folder, queued for the upload's name questions.
    std::string AddSendFile(const std::string& name, const std::string& bytes) {
        Write(name, bytes);
        vl.Document().sendFiles.push_back(Path(name));
        return Path(name);
    }
};

// Bytes that vary, so that a block put in the wrong place shows.
inline std::string Pattern(std::size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// The data padded with SUB to a whole number of blocks, as XMODEM delivers it.
inline std::string Padded(const std::string& data, std::size_t block) {
    std::string s = data;
    if (s.size() % block != 0) s.resize((s.size() / block + 1) * block, '\x1a');
    return s;
}

}  // namespace xfertest
