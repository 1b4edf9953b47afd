// What the statement and function families of the macro library share with the interpreter: their
// keyword look-up, the conversions the tests reach directly, and the per-run state of the file and
// DDE channels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "macro/macro_token.h"

namespace macro {

// A family's answer for a keyword that is none of its own.
inline constexpr int kMacroNotMine = -1;

// The token of a keyword the table must hold: a misspelt name fails the build, not the run.
consteval uint32_t LibraryKeyword(std::string_view word) {
    const uint32_t t = KeywordToken(word);
    if (t == MT_UNKNOWN) throw "not a macro keyword";
    return t;
}

// FORMAT(date, name): the named layout in local time, empty for a name it does not know.
std::string MacroFormatDate(int64_t date, std::string_view name);
// VAL: decimal, or hexadecimal after the first "&H", as a signed 32-bit value that saturates.
int64_t MacroVal(std::string_view text);
// DATESERIAL, TIMESERIAL (on the day of `today`) and DATEVALUE: 0 or IDS_ARG_OUT_OF_RANGE.
int MacroDateSerial(int64_t year, int64_t month, int64_t day, int64_t& out);
int MacroTimeSerial(int64_t hour, int64_t minute, int64_t second, int64_t today, int64_t& out);
int MacroDateValue(std::string_view text, int64_t now, int64_t& out);

}  // namespace macro
