// The font values of a section (Font, PropFont, PrintFont): Height, FaceName, CharSet, Pitch, read and
// written through the profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/profile.h"

struct LogFont {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    std::string lfFaceName;  // code page 932, at most 31 bytes
    bool operator==(const LogFont&) const = default;
};
inline constexpr std::size_t kMaxFaceNameBytes = 31;

// A missing height is 12 points at the screen's `pixelsPerInchY`; a missing face is the fixed or the
// proportional default face.
void LoadFontSetting(CProfileApp& app, int pixelsPerInchY, bool bProportional, std::string_view section,
                     LogFont& lf);
void SaveFontSetting(const LogFont& lf, std::string_view section, CProfileApp& app);
