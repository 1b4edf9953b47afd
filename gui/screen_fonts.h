// The bridge between the stored font settings (Windows LOGFONT values, faces named in code page 932)
// and the fonts the views draw with.
#pragma once

#include <QFont>
#include <QString>
#include <string_view>

#include "base/log_font.h"

class QFontMetrics;
class QPaintDevice;

inline constexpr uint8_t kFixedPitch = 1;     // the pitch bits of lfPitchAndFamily
inline constexpr uint8_t kVariablePitch = 2;  //
inline constexpr int kFontWeightNormal = 400;
inline constexpr int kFontWeightBold = 700;

// The installed family that draws a stored face: the faces of the Windows systems the settings come
// from map to the installed Japanese fonts (IPAGothic for the fixed face, IPAPGothic for the
// proportional one); an installed face is itself; anything else falls back on the fixed or the
// proportional Japanese font, and on the system's own when even that is missing.
QString ResolveFaceName(std::string_view cp932Face, bool fixedPitch);

// The LOGFONT from which one of a screen font's five faces is built: weight 400 normal and underline,
// 700 bold; the double-width faces take twice the width, or nine tenths of the absolute height when the
// width is 0, and the double size also twice the height.
LogFont ScreenFontLogFont(const LogFont& base, int style);

// A font from LOGFONT values, sized in the pixels of `device` (null: the screen). A negative height is
// the character height, a positive one the cell height, 0 twelve points; a width other than 0 is the
// average character width, reached by stretching.
QFont QFontFromLogFont(const LogFont& lf, const QPaintDevice* device = nullptr);

// The average character width as the views lay text out by it: a fixed font's cell, else the font's
// own average.
int AverageCharWidth(const QFontMetrics& metrics, bool fixedPitch);
// Height plus external leading.
int LineHeight(const QFontMetrics& metrics);

// The print font: `lf` with its height and width scaled from the screen's resolution to the device's.
QFont MakePrintFont(const LogFont& lf, const QPaintDevice& device);
// The screen's logical resolution (96 when there is no screen).
int ScreenDpiX();
int ScreenDpiY();
