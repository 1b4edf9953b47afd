// Code page 932 text at the edge of the windows: converted for Qt here and nowhere deeper.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "resources/string_table.h"

inline QString ToQString(std::string_view cp932) {
    std::u16string text = platform::codepage::ToUtf16(cp932);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// A string-table text for a window. Qt marks a mnemonic with '&' as the table does.
inline QString LoadQString(unsigned id) {
    return ToQString(resources::LoadString(id));
}
