#include "app/program/text_send_setup.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view_input.h"

void SetTerminalTextSending(bool on) {
    if (!on) {
        GetTermViewServices().sendText = {};
        return;
    }
    // Line by line, as a file goes out.
    GetTermViewServices().sendText = [](CKvlDoc& doc, const std::string& text, bool wide, bool fromClipboard) {
        doc.SendText(text, fromClipboard, wide);
    };
}
