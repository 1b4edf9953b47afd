/*
 * Moves a font setting between a LogFont and four registry values in a section under the user's
 * settings. Loading and saving share the value ids and the face name limit, and loading supplies a
 * default for each value.
 */
#include "base/log_font.h"

#include "base/mbcs.h"
#include "platform/registry.h"
#include "resources/string_table.h"

namespace {

// Value names and default faces.
constexpr unsigned kIdsCharSet = 1545;
constexpr unsigned kIdsFixedFace = 1548;
constexpr unsigned kIdsPropFace = 1555;
constexpr unsigned kIdsFaceName = 1566;
constexpr unsigned kIdsPitch = 1569;
constexpr unsigned kIdsHeight = 1576;

// At most `n` bytes, never ending inside a double-byte character.
std::string CutBytes(std::string text, std::size_t n) {
    if (text.size() <= n) return text;
    // When the last byte kept would be a lead byte, it goes too: a limit of 3 on two double-byte
    // characters keeps 2 bytes.
    if (n > 0 && GetByteType(text, static_cast<std::ptrdiff_t>(n - 1)) == 1) --n;
    text.resize(n);
    return text;
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    // The product is taken in 64 bits so it cannot overflow; adding half of a positive divisor,
    // with the product's sign, rounds halves away from zero.
    long long p = static_cast<long long>(a) * b;
    long long q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<int>(q);
}

}  // namespace

void LoadFontSetting(CProfileApp& app, int pixelsPerInchY, bool bProportional, std::string_view section,
                     LogFont& lf) {
    platform::RegKey key = app.UserHive().OpenKey(app.AppKeyPath() + "\\" + std::string(section));
    // Clears what the caller passed in, so fields not read below hold their defaults.
    lf = LogFont();
    // The default is 12 points as a negative height: at 96 pixels per inch, 12 * 96 / 72 = 16, so
    // -16, carried through the unsigned value and cast back.
    lf.lfHeight = static_cast<int32_t>(
        ReadKeyDwordById(key, kIdsHeight, static_cast<uint32_t>(-MulDiv(12, pixelsPerInchY, 72))));
    lf.lfFaceName = CutBytes(ReadKeyStringById(key, kIdsFaceName,
                                               std::string(resources::LoadString(bProportional ? kIdsPropFace
                                                                                               : kIdsFixedFace))),
                             kMaxFaceNameBytes);
    lf.lfCharSet = static_cast<uint8_t>(ReadKeyDwordById(key, kIdsCharSet, 128));
    lf.lfPitchAndFamily = static_cast<uint8_t>(ReadKeyDwordById(key, kIdsPitch, bProportional ? 2 : 1));
}

void SaveFontSetting(const LogFont& lf, std::string_view section, CProfileApp& app) {
    platform::RegKey key = app.GetSectionKey(section);
    WriteKeyDwordById(key, kIdsHeight, static_cast<uint32_t>(lf.lfHeight));
    WriteKeyStringById(key, kIdsFaceName, CutBytes(lf.lfFaceName, kMaxFaceNameBytes));
    WriteKeyDwordById(key, kIdsCharSet, lf.lfCharSet);
    WriteKeyDwordById(key, kIdsPitch, lf.lfPitchAndFamily);
    key.Close();
}
