/*
 * Passes the emulator's requests on to the document given with each call or, for telnet commands,
 * downloads and status messages, to the line host. The methods here keep nothing between calls, so
 * one shared link serves whichever document is passed.
 */
#include "terminal/line_emulator_link.h"

#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"

int LineEmulatorLink::HandleTelnetCommand(CKvlDoc& doc, uint8_t b) {
    return GetLineHost().HandleTelnetCommand(doc, b);
}

bool LineEmulatorLink::SendLineString(CKvlDoc& doc, const char* bytes, int count) {
    // The 0 is the delay in milliseconds: this route asks for no pacing of its own.
    return doc.SendLineString(bytes, count, 0);
}

bool LineEmulatorLink::SendLineByte(CKvlDoc& doc, uint8_t b) {
    return doc.SendLineByte(b);
}

void LineEmulatorLink::OnDownload(CKvlDoc& doc) {
    GetLineHost().StartDownload(doc);
}

bool LineEmulatorLink::IsLogging(CKvlDoc& doc) {
    return doc.m_bLogging;
}

void LineEmulatorLink::StartLog(CKvlDoc& doc) {
    doc.StartLog();
}

void LineEmulatorLink::StopLog(CKvlDoc& doc) {
    doc.StopLog();
}

void LineEmulatorLink::WriteLog(CKvlDoc& doc, const char* text, int count) {
    doc.WriteLog(text, count);
}

void LineEmulatorLink::LogDeleteLastByte(CKvlDoc& doc) {
    doc.LogDeleteLastByte();
}

bool LineEmulatorLink::BeginPrintCopy(CKvlDoc& doc) {
    return doc.BeginPrintCopy();
}

void LineEmulatorLink::AppendPrintText(CKvlDoc& doc, const char* bytes, int count) {
    doc.AppendPrintText(bytes, count);
}

void LineEmulatorLink::EndPrintCopy(CKvlDoc& doc) {
    doc.EndPrintCopy();
}

void LineEmulatorLink::ShowStatusMessage(CKvlDoc& /*doc*/, unsigned stringId, int soundEvent) {
    // The host call takes no document, so the message does not say which one raised it.
    GetLineHost().ShowStatusMessage(stringId, soundEvent);
}

LineEmulatorLink& GetLineEmulatorLink() {
    // Built on the first call and kept until the program exits, so callers may hold the reference.
    static LineEmulatorLink link;
    return link;
}
