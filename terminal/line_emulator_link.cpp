#include "terminal/line_emulator_link.h"

#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"

int LineEmulatorLink::HandleTelnetCommand(CKvlDoc& doc, uint8_t b) {
    return GetLineHost().HandleTelnetCommand(doc, b);
}

bool LineEmulatorLink::SendLineString(CKvlDoc& doc, const char* bytes, int count) {
    return doc.Line().SendLineString(bytes, count, 0);
}

bool LineEmulatorLink::SendLineByte(CKvlDoc& doc, uint8_t b) {
    return doc.Line().SendLineByte(b);
}

void LineEmulatorLink::OnDownload(CKvlDoc& doc) {
    GetLineHost().StartDownload(doc);
}

void LineEmulatorLink::ShowStatusMessage(CKvlDoc& /*doc*/, unsigned stringId, int soundEvent) {
    GetLineHost().ShowStatusMessage(stringId, soundEvent);
}

LineEmulatorLink& GetLineEmulatorLink() {
    static LineEmulatorLink link;
    return link;
}
