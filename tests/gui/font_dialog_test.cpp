// The font dialog: the faces and sizes it offers, where it starts, and its result applied to the
// screen fonts.
#include "gui/font_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <vector>

#include "gui/my_view.h"
#include "gui/screen_fonts.h"
#include "platform/codepage.h"

namespace {

// Builds font dialogs from LogFont values and reads their combo boxes, found by a numeric id used
// as object name: 1136 holds the faces, 1138 the sizes in points and 1140 the character sets. The
// last test runs its dialog modally through RunModal and passes the result to
// CMyView::CreateFonts; the others only inspect a constructed dialog. Where heights are converted
// to points, the fixed resolution makes the results independent of the display.
constexpr int kDpi = 96;

// The face name is held in the code page's bytes. The character set is 128 throughout, which the
// test of the starting values expects back from combo 1140.
LogFont Font(const char* utf8Face, int height, uint8_t pitch) {
    LogFont lf;
    lf.lfFaceName = platform::codepage::FromUtf8(utf8Face);
    lf.lfHeight = height;
    lf.lfCharSet = 128;
    lf.lfPitchAndFamily = pitch;
    return lf;
}

QComboBox* Combo(QWidget& dialog, int id) {
    return dialog.findChild<QComboBox*>(QString::number(id));
}

// Runs the dialog modally; `act` works on it once it shows, then `button` ends it.
int RunModal(CMyFontDialog& dialog, const std::function<void()>& act, int button) {
    // Queued before DoModal(), which blocks: the timer fires inside the dialog's own event loop.
    // Capturing by reference works because this function does not return until that loop has
    // ended.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_TRUE(dialog.isVisible());
        act();
        // This click ends the modal loop; without it DoModal() would keep waiting.
        QTest::mouseClick(dialog.findChild<QPushButton*>(QString::number(button)), Qt::LeftButton);
    });
    return dialog.DoModal();
}

TEST(FontDialogTest, OffersOnlySizesFromThreeToTwentyPoints) {
    CMyFontDialog dialog(CF_SCREENFONTS, Font("ＭＳ ゴシック", -12, kFixedPitch), nullptr, kDpi);
    QComboBox* size = Combo(dialog, 1138);
    ASSERT_NE(size, nullptr);
    std::vector<int> offered;
    for (int i = 0; i < size->count(); ++i) offered.push_back(size->itemData(i).toInt());
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), 3);
    EXPECT_EQ(offered.back(), 20);
    // From 3 to 20 inclusive there are 20 - 3 + 1 = 18 whole sizes.
    EXPECT_EQ(offered.size(), 18u);
    EXPECT_EQ(std::vector<int>(dialog.Sizes().begin(), dialog.Sizes().end()), offered);
}

TEST(FontDialogTest, StartsFromTheLogFontWithItsSizeKeptInRange) {
    struct Case {
        // Points are the height without its sign times 72 / 96: -12 gives 9, and -21 gives 15.75,
        // rounded to 16. -2 would be 1.5 and is raised to 3, -40 would be 30 and is lowered to 20.
        // A height of 0 gives 12.
        int height, points;
    } cases[] = {{-12, 9}, {-16, 12}, {-21, 16}, {-2, 3}, {-40, 20}, {0, 12}};
    for (const Case& c : cases) {
        CMyFontDialog dialog(CF_SCREENFONTS | CF_FIXEDPITCHONLY, Font("ＭＳ ゴシック", c.height, kFixedPitch),
                             nullptr, kDpi);
        EXPECT_EQ(Combo(dialog, 1138)->currentData().toInt(), c.points) << c.height;
        // The stored Windows face starts the dialog on the face that draws it.
        EXPECT_EQ(Combo(dialog, 1136)->currentText(), QStringLiteral("IPAGothic"));
        EXPECT_EQ(Combo(dialog, 1140)->currentData().toInt(), 128);
    }
}

TEST(FontDialogTest, FixedPitchOnlyLeavesOutProportionalFaces) {
    CMyFontDialog fixed(CF_SCREENFONTS | CF_FIXEDPITCHONLY, Font("ＭＳ ゴシック", -12, kFixedPitch), nullptr,
                        kDpi);
    EXPECT_TRUE(fixed.Faces().contains(QStringLiteral("IPAGothic")));
    EXPECT_TRUE(fixed.Faces().contains(QStringLiteral("DejaVu Sans Mono")));
    EXPECT_FALSE(fixed.Faces().contains(QStringLiteral("IPAPGothic")));
    EXPECT_FALSE(fixed.Faces().contains(QStringLiteral("DejaVu Sans")));

    // Without CF_FIXEDPITCHONLY the list holds fixed and proportional faces alike.
    CMyFontDialog any(CF_SCREENFONTS, Font("MS UI Gothic", -12, kVariablePitch), nullptr, kDpi);
    EXPECT_TRUE(any.Faces().contains(QStringLiteral("IPAPGothic")));
    EXPECT_TRUE(any.Faces().contains(QStringLiteral("IPAGothic")));
    EXPECT_EQ(Combo(any, 1136)->currentText(), QStringLiteral("IPAPGothic"));
    // Windows marks the faces for vertical writing with a leading `@`; CF_NOVERTFONTS keeps them
    // out.
    for (const QString& face : any.Faces()) EXPECT_FALSE(face.startsWith(QLatin1Char('@')));
}

TEST(FontDialogTest, AddsItsOwnFlagsAndHelpIds) {
    CMyFontDialog dialog(CF_SCREENFONTS | CF_FIXEDPITCHONLY, Font("ＭＳ ゴシック", -12, kFixedPitch));
    // An exact comparison: a flag too many fails as well as one missing.
    EXPECT_EQ(dialog.Flags(), CF_SCREENFONTS | CF_FIXEDPITCHONLY | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE |
                                  CF_FORCEFONTEXIST | CF_NOVERTFONTS);
    std::vector<std::pair<unsigned, unsigned>> ids(dialog.GetHelpIds().begin(), dialog.GetHelpIds().end());
    // Pairs of control id and help id, compared in order. A label and its list can share one help
    // text, as 1088 and 1136 do with 4500.
    EXPECT_EQ(ids, (std::vector<std::pair<unsigned, unsigned>>{{1088, 4500},
                                                               {1136, 4500},
                                                               {1090, 4501},
                                                               {1138, 4501},
                                                               {1092, 4502},
                                                               {1094, 4503},
                                                               {1140, 4503}}));
}

TEST(FontDialogTest, TheChosenFontBecomesTheScreenFont) {
    g_lfFont = Font("ＭＳ ゴシック", -12, kFixedPitch);
    g_lfPropFont = Font("MS UI Gothic", -12, kVariablePitch);
    CMyView::CreateFonts();
    // The width at a height of 12 pixels, kept for the comparison at the end.
    int oldWidth = g_anCharWidth[kFixedFont];

    CMyFontDialog dialog(CF_SCREENFONTS | CF_FIXEDPITCHONLY, g_lfFont, nullptr, kDpi);
    int result = RunModal(
        dialog,
        [&] {
            Combo(dialog, 1136)
                ->setCurrentIndex(Combo(dialog, 1136)->findText(QStringLiteral("DejaVu Sans Mono")));
            Combo(dialog, 1138)->setCurrentIndex(Combo(dialog, 1138)->findData(18));
            Combo(dialog, 1140)->setCurrentIndex(Combo(dialog, 1140)->findData(0));
        },
        CMyFontDialog::IDOK);
    ASSERT_EQ(result, CMyFontDialog::IDOK);
    LogFont chosen = dialog.GetLogFont();
    EXPECT_EQ(chosen.lfFaceName, "DejaVu Sans Mono");
    EXPECT_EQ(chosen.lfHeight, -24);  // 18 points at 96 pixels an inch
    EXPECT_EQ(chosen.lfCharSet, 0);
    // The low two bits hold the pitch and the bits above them the family, so only the pitch is
    // compared.
    EXPECT_EQ(chosen.lfPitchAndFamily & 3, kFixedPitch);

    // The dialog only hands back a LogFont; the screen fonts and widths change once the global is
    // set and CreateFonts() has run.
    g_lfFont = chosen;
    CMyView::CreateFonts();
    QFontInfo info(*g_afontScreen[ScreenFontIndex(kFixedFont, SCREENFONT_NORMAL)]);
    EXPECT_EQ(info.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(info.pixelSize(), 24);
    EXPECT_GT(g_anCharWidth[kFixedFont], oldWidth);
}

}  // namespace
