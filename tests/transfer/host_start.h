// A host that starts a download by itself: what arrives on a line goes through a terminal document's
// emulator, as the program's receive side hands it over, until the emulator asks for the download.
// A receive started after that begins where the program's own start would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"

namespace xfertest {

class DownloadWatch : public EmulatorLink {
  public:
    void OnDownload(CKvlDoc&) override { ++downloads; }
    int downloads = 0;
};

// Feeds what arrives on `device` to a new terminal document with `downloadProtocol` as its download
// and the automatic start on, until it asks for a download or `timeoutMs` passes. The text the emulator
// made of the bytes goes to `text`. Returns how many downloads it asked for (0 when none), or -1 when
// the document or the device could not be opened.
inline int WatchForDownload(const std::string& device, int downloadProtocol, std::string* text,
                            int timeoutMs) {
    CKvlDoc doc;
    if (!doc.OnNewDocument()) return -1;
    DownloadWatch watch;
    doc.Emulator().SetEmulatorLink(&watch);
    doc.m_nDownloadProtocol = downloadProtocol;
    doc.m_bAutoProtocol = true;
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        uint8_t in[256];
        char out[2 * sizeof in + 1];
        for (int waited = 0; watch.downloads == 0 && waited < timeoutMs;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                waited += 50;
                continue;
            }
            // A byte at a time, as a slow line would bring them: the start may be split anywhere.
            const ssize_t got = read(fd, in, 1);
            if (got <= 0) break;
            const int n = doc.ProcessReceivedBytes(out, sizeof out, in, static_cast<int>(got), false, false);
            text->append(out, static_cast<std::size_t>(n));
        }
        close(fd);
    }
    doc.Emulator().SetEmulatorLink(nullptr);
    if (fd < 0) return -1;
    return watch.downloads;
}

}  // namespace xfertest
