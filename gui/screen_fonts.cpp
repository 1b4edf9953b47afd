/*
 * Turns stored Windows-style font descriptions into Qt fonts and keeps the font set, cell metrics
 * and print settings that the views share as globals. LoadSettings reads the descriptions and
 * calls CreateFonts, which builds every style of the fixed and proportional fonts and measures the
 * normal one of each. Face names go through ResolveFaceName, and sizes through QFontFromLogFont
 * for screen and printer alike. A QGuiApplication must exist first, since fonts and cursors need
 * it.
 */
#include "gui/screen_fonts.h"

#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

#include "gui/my_view.h"
#include "gui/qt_text.h"

LogFont g_lfFont;
LogFont g_lfPropFont;
LogFont g_lfPrintFont;
// Extra pixels, 0 to 10, that CreateFonts adds to the average width of the proportional font.
int g_nPropFontWidth = 1;
// Indexed by ScreenFontIndex. The entries are null until CreateFonts runs and again after
// SaveSettings, and each CreateFonts replaces the objects, so a pointer to one must not be kept
// across it.
std::array<std::unique_ptr<QFont>, kScreenFontCount> g_afontScreen;
// This and the next two arrays are indexed by kFixedFont and kPropFont.
int g_anCharWidth[2] = {};
int g_anLineHeight[2] = {};
int g_anScrollLineLimit[2] = {};
int g_nPropWideCharWidth = 0;
int g_anByteWidth[256] = {};
int g_anDoubleByteWidth[256] = {};
int g_anPrintCharWidth[256] = {};
std::unique_ptr<QCursor> g_hViewCursor;

// Margins are in millimetres. These defaults match the fallbacks in LoadSettings.
int g_nPrintMarginTop = 12;
int g_nPrintMarginBottom = 12;
int g_nPrintMarginLeft = 12;
bool g_bPrintPageNum = true;
bool g_bPrintFileName = true;

namespace {

// The Windows faces that stored settings and terminal files name (UTF-8 here), and what draws them.
struct FaceSubstitute {
    const char* windowsFace;
    const char* installedFace;
};
// Full-width and ASCII spellings are separate entries because the lookup ignores case but not
// character width.
constexpr FaceSubstitute kFaceSubstitutes[] = {
    {"ＭＳ ゴシック", "IPAGothic"}, {"MS Gothic", "IPAGothic"},     {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"MS PGothic", "IPAPGothic"},   {"MS UI Gothic", "IPAPGothic"}, {"ＭＳ 明朝", "IPAMincho"},
    {"MS Mincho", "IPAMincho"},     {"ＭＳ Ｐ明朝", "IPAPMincho"},  {"MS PMincho", "IPAPMincho"},
};

bool IsInstalled(const QString& family) {
    return !family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// Computes value * num / den in 64 bits so the product cannot overflow. For 12 points at 96 dpi,
// (12 * 96 + 36) / 72 gives 16 pixels. The sign is kept, which matters for heights, where it
// selects the meaning.
int ScaleInt(int value, int num, int den) {
    if (den == 0) return value;
    long long scaled = static_cast<long long>(value) * num;
    // Rounded half away from zero, as the platform's scaling of font sizes does.
    scaled = scaled >= 0 ? (scaled + den / 2) / den : (scaled - den / 2) / den;
    return static_cast<int>(std::clamp<long long>(scaled, -1'000'000, 1'000'000));
}

int DeviceDpiY(const QPaintDevice* device) {
    return device ? device->logicalDpiY() : ScreenDpiY();
}

}  // namespace

// Tries the substitute, then the named face itself, then the IPA Gothic of the wanted pitch, and
// last the system font.
QString ResolveFaceName(std::string_view cp932Face, bool fixedPitch) {
    QString face = ToQString(cp932Face);
    for (const FaceSubstitute& s : kFaceSubstitutes) {
        if (face.compare(QString::fromUtf8(s.windowsFace), Qt::CaseInsensitive) == 0) {
            QString installed = QString::fromUtf8(s.installedFace);
            if (IsInstalled(installed)) return installed;
            // The substitute is missing, but the Windows face itself may be installed, so the
            // search goes on below.
            break;
        }
    }
    if (IsInstalled(face)) return face;
    QString fallback = fixedPitch ? QStringLiteral("IPAGothic") : QStringLiteral("IPAPGothic");
    if (IsInstalled(fallback)) return fallback;
    return QFontDatabase::systemFont(fixedPitch ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont)
        .family();
}

LogFont ScreenFontLogFont(const LogFont& base, int style) {
    LogFont lf = base;
    lf.lfWeight = style == SCREENFONT_BOLD ? kFontWeightBold : kFontWeightNormal;
    lf.lfUnderline = style == SCREENFONT_UNDERLINE ? 1 : 0;
    if (style == SCREENFONT_DOUBLE_WIDTH || style == SCREENFONT_DOUBLE_SIZE) {
        // A zero width means the face's natural width and cannot be doubled, so one is estimated
        // from the height: -16 gives 16 * 9 / 10 = 14. It uses the base height, so double size
        // does not double it twice.
        lf.lfWidth = base.lfWidth != 0 ? base.lfWidth * 2 : std::abs(base.lfHeight) * 9 / 10;
        lf.lfQuality = 0;  // default quality
        if (style == SCREENFONT_DOUBLE_SIZE) lf.lfHeight = base.lfHeight * 2;
    }
    return lf;
}

QFont QFontFromLogFont(const LogFont& lf, const QPaintDevice* device) {
    // The low two bits hold the pitch; the higher bits hold the font family and are masked off.
    bool fixed = (lf.lfPitchAndFamily & 3) == kFixedPitch;
    QFont font(ResolveFaceName(lf.lfFaceName, fixed));
    font.setStyleHint(fixed ? QFont::TypeWriter : QFont::AnyStyle);
    font.setFixedPitch(fixed);
    font.setWeight(
        static_cast<QFont::Weight>(std::clamp(lf.lfWeight == 0 ? kFontWeightNormal : lf.lfWeight, 100, 900)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    // Stretching would make kerning pairs drift off the cells the views lay out by byte.
    font.setKerning(false);

    int height = lf.lfHeight;
    if (height == 0) height = -ScaleInt(12, DeviceDpiY(device), 72);
    // As in a Windows LOGFONT, a negative height is the character height and a positive one the
    // whole cell, ascent plus descent.
    if (height < 0) {
        font.setPixelSize(std::max(1, -height));
    } else {
        // A cell height: the character height that gives that cell in this face.
        font.setPixelSize(std::max(1, height));
        QFontMetrics trial(font, const_cast<QPaintDevice*>(device));
        int cell = trial.ascent() + trial.descent();
        // If a trial at 20 pixels gives a cell of 25, the size becomes 20 * 20 / 25 = 16, whose
        // cell is about the 20 asked for.
        if (cell > 0) font.setPixelSize(std::max(1, ScaleInt(height, height, cell)));
    }
    if (lf.lfWidth > 0) {
        // Measured after the size is set and before any stretch, so the ratio is a true
        // percentage: a wanted width of 16 over a natural 8 gives a stretch of 200.
        int natural = AverageCharWidth(QFontMetrics(font, const_cast<QPaintDevice*>(device)), fixed);
        if (natural > 0) font.setStretch(std::clamp(ScaleInt(lf.lfWidth, 100, natural), 1, 4000));
    }
    return font;
}

int AverageCharWidth(const QFontMetrics& metrics, bool fixedPitch) {
    return fixedPitch ? metrics.horizontalAdvance(QLatin1Char('0')) : metrics.averageCharWidth();
}

int LineHeight(const QFontMetrics& metrics) {
    // Line spacing is the height plus the leading, which can be negative in some faces; the larger
    // value keeps lines from overlapping.
    return std::max(metrics.height(), metrics.lineSpacing());
}

int ScreenDpiX() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // 96 dpi stands in when there is no primary screen, which also keeps the divisor in
    // MakePrintFont from being zero.
    return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
}

int ScreenDpiY() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchY()) : 96;
}

// Stored sizes are in screen pixels, so they are scaled by the ratio of the two resolutions: -16
// at 96 dpi becomes -100 on a 600 dpi printer. A width of 0 stays 0 and keeps the natural width.
QFont MakePrintFont(const LogFont& lf, const QPaintDevice& device) {
    LogFont print = lf;
    int screenY = ScreenDpiY();
    if (print.lfHeight == 0) print.lfHeight = -ScaleInt(12, screenY, 72);
    print.lfHeight = ScaleInt(print.lfHeight, device.logicalDpiY(), screenY);
    print.lfWidth = ScaleInt(print.lfWidth, device.logicalDpiX(), ScreenDpiX());
    return QFontFromLogFont(print, &device);
}

// ---- the shared font set -----------------------------------------------------------------------------

void CMyView::CreateFonts() {
    for (auto& font : g_afontScreen) font.reset();
    const LogFont* bases[2] = {&g_lfFont, &g_lfPropFont};
    for (int i = 0; i < 2; ++i) {
        for (int style = 0; style < kScreenFontStyles; ++style)
            g_afontScreen[ScreenFontIndex(i, static_cast<ScreenFontStyle>(style))] =
                std::make_unique<QFont>(QFontFromLogFont(ScreenFontLogFont(*bases[i], style)));
        // Only the normal style is measured; the widths and line height found here serve as the
        // cell for the font's other styles.
        QFontMetrics metrics(*g_afontScreen[ScreenFontIndex(i, SCREENFONT_NORMAL)]);
        g_anCharWidth[i] = AverageCharWidth(metrics, i == kFixedFont);
        if (i == kPropFont) g_anCharWidth[i] += std::clamp(g_nPropFontWidth, 0, 10);
        // At least 1, because the next line divides by it. A line height of 16 gives a limit of
        // 2047.
        g_anLineHeight[i] = std::max(1, LineHeight(metrics));
        g_anScrollLineLimit[i] = 32752 / g_anLineHeight[i];
    }
    // One and a half average widths, rounded down: 9 gives 9 + 4 = 13.
    g_nPropWideCharWidth = g_anCharWidth[kPropFont] + g_anCharWidth[kPropFont] / 2;
    std::fill(std::begin(g_anByteWidth), std::end(g_anByteWidth), g_anCharWidth[kFixedFont]);
    // A double-byte character takes exactly two single-byte cells, so columns in the fixed font
    // line up by byte count.
    std::fill(std::begin(g_anDoubleByteWidth), std::end(g_anDoubleByteWidth), 2 * g_anCharWidth[kFixedFont]);
}

void CMyView::LoadSettings(CProfileApp& app, int pixelsPerInchY) {
    LoadFontSetting(app, pixelsPerInchY, false, "Font", g_lfFont);
    LoadFontSetting(app, pixelsPerInchY, true, "PropFont", g_lfPropFont);
    LoadFontSetting(app, pixelsPerInchY, false, "PrintFont", g_lfPrintFont);
    for (auto& font : g_afontScreen) font.reset();
    // A stored step outside the dialog's 0..10 is not this program's: it is taken to the nearest end.
    g_nPropFontWidth = std::clamp(app.GetProfileInt("View", "PropFontWidth", 1), 0, 10);
    // Needs the three font descriptions and g_nPropFontWidth loaded above, as the widths are
    // computed from them once.
    CreateFonts();
    // The text views' pointer.
    g_hViewCursor = std::make_unique<QCursor>(Qt::IBeamCursor);
    g_nPrintMarginTop = app.GetProfileInt("Print", "MarginTop", 12);
    g_nPrintMarginBottom = app.GetProfileInt("Print", "MarginBottom", 12);
    g_nPrintMarginLeft = app.GetProfileInt("Print", "MarginLeft", 12);
    g_bPrintPageNum = app.GetProfileInt("Print", "ShowPageNum", 1) != 0;
    g_bPrintFileName = app.GetProfileInt("Print", "ShowFileName", 1) != 0;
}

void CMyView::SaveSettings(CProfileApp& app) {
    SaveFontSetting(g_lfFont, "Font", app);
    SaveFontSetting(g_lfPropFont, "PropFont", app);
    SaveFontSetting(g_lfPrintFont, "PrintFont", app);
    // The fonts are released here, so nothing may draw with the shared set after saving unless
    // CreateFonts runs again.
    for (auto& font : g_afontScreen) font.reset();
    app.WriteProfileInt("Print", "MarginTop", g_nPrintMarginTop);
    app.WriteProfileInt("Print", "MarginBottom", g_nPrintMarginBottom);
    app.WriteProfileInt("Print", "MarginLeft", g_nPrintMarginLeft);
    app.WriteProfileInt("Print", "ShowPageNum", g_bPrintPageNum ? 1 : 0);
    app.WriteProfileInt("Print", "ShowFileName", g_bPrintFileName ? 1 : 0);
    // Kept in the "View" section, where LoadSettings looks for it, unlike the print values above.
    app.WriteProfileInt("View", "PropFontWidth", g_nPropFontWidth);
}
