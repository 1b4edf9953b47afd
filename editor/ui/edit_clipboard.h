// The editor documents' clipboard on this system's clipboard. Inside, text is code page 932 with CR LF
// line ends; the system's clipboard holds Unicode text whose lines end with LF.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "editor/com_doc.h"

// Editor text for the outside: CR LF line ends become LF.
QString EditTextToPlain(std::string_view cp932);
// Outside text for the editor: every line end (CR LF, a lone CR or LF) becomes CR LF.
std::string PlainTextToEdit(QString text);

class QtEditClipboard : public EditClipboard {
  public:
    bool SetText(std::string_view cp932) override;
    // Empty when the clipboard holds no text.
    GlobalText GetText() override;
};
