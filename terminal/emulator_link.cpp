// The link a terminal uses until it is given another: the line's own send path, the line host's
// telnet machine, status bar and transfer starter.
#include "terminal/emulator_link.h"

#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"

namespace {

class LineLink : public EmulatorLink {
  public:
    int HandleTelnetCommand(CKvlDoc& doc, uint8_t b) override {
        return GetLineHost().HandleTelnetCommand(doc, b);
    }
    bool SendLineString(CKvlDoc& doc, const char* bytes, int count) override {
        return doc.Line().SendLineString(bytes, count, 0);
    }
    bool SendLineByte(CKvlDoc& doc, uint8_t b) override { return doc.Line().SendLineByte(b); }
    void OnDownload(CKvlDoc& doc) override { GetLineHost().StartDownload(doc); }
    void ShowStatusMessage(CKvlDoc&, unsigned stringId, int soundEvent) override {
        GetLineHost().ShowStatusMessage(stringId, soundEvent);
    }
};

}  // namespace

EmulatorLink& DefaultEmulatorLink() {
    static LineLink link;
    return link;
}
