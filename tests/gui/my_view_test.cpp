// The view base: the shared screen fonts and their settings, the print settings, printing a view's
// lines to PDF (pages, header, margins, selection) and the terminal's printer copy.
#include "gui/my_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/page_setup_dialog.h"
#include "gui/screen_fonts.h"
#include "gui/view_print.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "tests/app/core/app_test_env.h"

namespace {

// Exercises the view base on plain values and on real PDF files. LinesView draws numbered lines
// and records each DrawLine call, so tests can compare lines, columns and positions, while pdfinfo
// and pdftotext read back what reached the pages. PrintToPdf installs a prompt that takes the
// place of the print dialog and sizes the page for a given number of lines. Fonts, margins and
// header switches are globals: the fixture loads them before each of its tests, and CreateFonts()
// must run again after a font is changed.
std::string Cp932(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

// The standard output of a command.
std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A pipe that cannot be opened gives an empty text, just like a command that prints nothing,
    // so the caller's check of the text fails.
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Qt's expressions, not std::regex: GCC 12 reports its own std::regex as reading uninitialised
// memory once optimised.
bool Matches(const std::string& text, const char* pattern) {
    // The pattern may match anywhere in the text, so the rest of a page does not matter.
    return QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromStdString(text)).hasMatch();
}

int PdfPages(const std::string& pdf) {
    std::string info = Run("pdfinfo '" + pdf + "' 2>/dev/null");
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(Pages:\s+(\d+))")).match(QString::fromStdString(info));
    // No page count means that the PDF is missing or unreadable. -1 is no real count, so the
    // callers' comparisons fail.
    if (!m.hasMatch()) return -1;
    return m.captured(1).toInt();
}

// The text of one page (1-based), lines laid out as on paper.
std::string PdfText(const std::string& pdf, int page) {
    // The same number as first and last page limits the output to that page, and `-` sends it to
    // the standard output that Run() collects.
    return Run("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
               "' - 2>/dev/null");
}

// A view of numbered text lines that records what printing asked it to draw.
class LinesView : public CMyView {
  public:
    // The arguments of one DrawLine() call. A count of -1 means up to the end of the line.
    struct Call {
        int y, line, firstColumn, count;
        bool operator==(const Call&) const = default;
    };

    explicit LinesView(int lines) : m_nLines(lines) {}

    void DrawLine(QPainter& dc, int y, int line, int firstColumn, int count) override {
        calls.push_back({y, line, firstColumn, count});
        char text[32];
        std::snprintf(text, sizeof text, "line %02d", line + 1);
        // drawText() takes the baseline while y is the top of the line, so the ascent is added.
        dc.drawText(0, y + dc.fontMetrics().ascent(), QString::fromLatin1(text));
    }
    int GetLineCount() const override { return m_nLines; }
    // The points hold the column in x and the line in y. Printing goes by them when
    // m_bHasSelection is set.
    void GetSelection(QPoint& ptStart, QPoint& ptEnd) const override {
        ptStart = selStart;
        ptEnd = selEnd;
    }
    std::string GetDocumentTitle() const override { return title; }

    std::vector<Call> calls;
    QPoint selStart, selEnd;
    std::string title = "report.txt";

  private:
    int m_nLines;
};

class MyViewTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        // The metrics come first, because LoadSettings() is given the vertical resolution they
        // supply.
        MakeApp().ReadSystemMetrics();
        CMyView::LoadSettings(*app_, app_->m_nPixelsPerInchY);
        pdf_ = root_ + "/out.pdf";
    }
    void TearDown() override {
        // The prompt set by PrintToPdf() holds `this`, so it must not outlive the fixture.
        CMyView::SetPrintPrompt(nullptr);
        AppTestEnv::TearDown();
    }

    // Prints to PDF at 300 dpi on a page without the printer's own margins, `linesPerPage` lines of the
    // print font high once the margins and the header are taken off.
    void PrintToPdf(int linesPerPage) {
        // The lambda runs when printing asks for its settings, so it uses the margins and header
        // switches of that moment, even if they were changed after PrintToPdf(). Returning true
        // lets the job go on.
        CMyView::SetPrintPrompt([this, linesPerPage](CPrintInfo& info) {
            QPrinter& printer = *info.m_pPrinter;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf_));
            printer.setResolution(kDpi);
            printer.setFullPage(true);
            // Measured on the printer, not the screen, so the resolution has to be set before
            // this.
            int lineHeight = LineHeight(QFontMetrics(MakePrintFont(g_lfPrintFont, printer), &printer));
            // With either header switch on, the header takes two line heights: its own line and
            // the gap below it.
            int header = (g_bPrintPageNum || g_bPrintFileName) ? 2 : 0;
            // The spare half line keeps rounding from costing a line: for 10 lines and a header
            // there is room for 12.5 line heights, which still gives 10 lines. A whole spare line
            // would let an eleventh in.
            int height = MillimetresToDevice(g_nPrintMarginTop, kDpi) +
                         MillimetresToDevice(g_nPrintMarginBottom, kDpi) +
                         (linesPerPage + header) * lineHeight + lineHeight / 2;
            // The height goes back to inches, and ExactMatch keeps Qt from swapping the size for a
            // standard one close to it.
            printer.setPageSize(QPageSize(QSizeF(6.0, double(height) / kDpi), QPageSize::Inch, QString(),
                                          QPageSize::ExactMatch));
            // Kept for the tests that work out the expected y of a line.
            lineHeight_ = lineHeight;
            return true;
        });
    }

    static constexpr int kDpi = 300;
    std::string pdf_;
    int lineHeight_ = 0;
};

// ---- fonts --------------------------------------------------------------------------------------------

TEST_F(MyViewTest, TheDefaultFacesResolveToTheInstalledJapaneseFonts) {
    EXPECT_EQ(g_lfFont.lfFaceName, Cp932("ＭＳ ゴシック"));
    EXPECT_EQ(g_lfPropFont.lfFaceName, "MS UI Gothic");
    // Each font has five faces, so the fixed font's begin at index 0 and the proportional font's
    // at 5.
    ASSERT_TRUE(g_afontScreen[0] && g_afontScreen[5]);
    QFontInfo fixed(*g_afontScreen[ScreenFontIndex(kFixedFont, SCREENFONT_NORMAL)]);
    EXPECT_EQ(fixed.family(), QStringLiteral("IPAGothic"));
    EXPECT_TRUE(QFontDatabase::families().contains(fixed.family()));
    EXPECT_EQ(QFontInfo(*g_afontScreen[ScreenFontIndex(kPropFont, SCREENFONT_NORMAL)]).family(),
              QStringLiteral("IPAPGothic"));
    // A face nobody installed falls back on the Japanese font of its pitch.
    EXPECT_EQ(ResolveFaceName("No Such Face", true), QStringLiteral("IPAGothic"));
    EXPECT_EQ(ResolveFaceName("No Such Face", false), QStringLiteral("IPAPGothic"));
    // An installed face is kept even if its pitch is not the one asked for; the pitch only chooses
    // the fallback.
    EXPECT_EQ(ResolveFaceName("IPAPGothic", true), QStringLiteral("IPAPGothic"));
}

TEST(ScreenFontTest, TheFiveFacesOfAFont) {
    LogFont base;
    base.lfHeight = -12;
    base.lfFaceName = "IPAGothic";
    struct Case {
        // The double faces get an explicit width of 10 when the font's own is 0, and double size
        // also doubles the height, from -12 to -24. Underline and bold change nothing but their
        // own field.
        int style, weight, underline, width, height;
    } cases[] = {
        {SCREENFONT_NORMAL, 400, 0, 0, -12},       {SCREENFONT_UNDERLINE, 400, 1, 0, -12},
        {SCREENFONT_BOLD, 700, 0, 0, -12},         {SCREENFONT_DOUBLE_WIDTH, 400, 0, 10, -12},
        {SCREENFONT_DOUBLE_SIZE, 400, 0, 10, -24},
    };
    for (const Case& c : cases) {
        LogFont lf = ScreenFontLogFont(base, c.style);
        EXPECT_EQ(lf.lfWeight, c.weight) << c.style;
        EXPECT_EQ(lf.lfUnderline, c.underline) << c.style;
        EXPECT_EQ(lf.lfWidth, c.width) << c.style;
        EXPECT_EQ(lf.lfHeight, c.height) << c.style;
    }
    // A width given in the font is doubled instead: 7 becomes 14.
    base.lfWidth = 7;
    EXPECT_EQ(ScreenFontLogFont(base, SCREENFONT_DOUBLE_WIDTH).lfWidth, 14);
    EXPECT_EQ(ScreenFontLogFont(base, SCREENFONT_DOUBLE_SIZE).lfWidth, 14);
    // The setting itself is left as it was.
    EXPECT_EQ(base.lfWidth, 7);
}

TEST(ScreenFontTest, NegativeHeightsAreCharacterHeightsPositiveOnesCellHeights) {
    LogFont lf;
    lf.lfFaceName = "IPAGothic";
    lf.lfPitchAndFamily = kFixedPitch;
    lf.lfHeight = -20;
    EXPECT_EQ(QFontFromLogFont(lf).pixelSize(), 20);
    lf.lfHeight = 20;
    QFontMetrics cell(QFontFromLogFont(lf));
    // Pixel sizes are whole numbers, so the cell may miss 20 by one.
    EXPECT_NEAR(cell.ascent() + cell.descent(), 20, 1);
    EXPECT_LT(QFontFromLogFont(lf).pixelSize(), 20);
    // No height: twelve points on the screen.
    lf.lfHeight = 0;
    // Twelve points at 96 pixels an inch: 12 * 96 / 72 = 16.
    EXPECT_EQ(QFontFromLogFont(lf).pixelSize(), 16);
}

TEST_F(MyViewTest, MetricsFollowTheFonts) {
    g_lfFont.lfHeight = -16;
    g_nPropFontWidth = 3;
    // Changing the globals alone has no effect on the fonts and widths checked below; this call
    // builds them anew.
    CMyView::CreateFonts();
    QFontMetrics fixed(*g_afontScreen[0]);
    EXPECT_EQ(g_anCharWidth[0], fixed.horizontalAdvance(QLatin1Char('0')));
    EXPECT_EQ(g_anCharWidth[0], 8);  // a half-width cell of a 16-pixel Japanese font
    // The width setting is extra space in pixels, added to the font's average width.
    EXPECT_EQ(g_anCharWidth[1], QFontMetrics(*g_afontScreen[5]).averageCharWidth() + 3);
    EXPECT_EQ(g_anLineHeight[0], LineHeight(fixed));
    // Integer division gives the whole lines that fit into 32752: a line height of 16 would give
    // 2047.
    EXPECT_EQ(g_anScrollLineLimit[0], 32752 / g_anLineHeight[0]);
    // One and a half widths, the half rounded down: a width of 9 would give 13.
    EXPECT_EQ(g_nPropWideCharWidth, g_anCharWidth[1] + g_anCharWidth[1] / 2);
    // Both ends of the table, an ASCII letter and a Shift-JIS lead byte. In the fixed font they
    // all get one cell, and two in the double-byte table.
    for (int b : {0, 0x41, 0x81, 0xFF}) {
        EXPECT_EQ(g_anByteWidth[b], g_anCharWidth[0]);
        EXPECT_EQ(g_anDoubleByteWidth[b], 2 * g_anCharWidth[0]);
    }
    // The stretched double-width face really is wider.
    EXPECT_GT(QFontMetrics(*g_afontScreen[SCREENFONT_DOUBLE_WIDTH]).horizontalAdvance(QLatin1Char('0')),
              g_anCharWidth[0]);
    EXPECT_TRUE(g_afontScreen[SCREENFONT_UNDERLINE]->underline());
    EXPECT_EQ(g_afontScreen[SCREENFONT_BOLD]->weight(), QFont::Bold);
}

TEST_F(MyViewTest, FontAndPrintSettingsAreSavedAndReadBack) {
    // These values differ from the defaults, so that defaults cannot pass for settings read back.
    g_lfFont.lfFaceName = "IPAPGothic";
    g_lfFont.lfHeight = -20;
    g_lfPropFont.lfHeight = -14;
    g_lfPrintFont.lfFaceName = Cp932("ＭＳ 明朝");
    g_lfPrintFont.lfCharSet = 1;
    g_nPropFontWidth = 4;
    g_nPrintMarginTop = 20;
    g_nPrintMarginBottom = 5;
    g_nPrintMarginLeft = 0;
    g_bPrintPageNum = false;
    g_bPrintFileName = true;
    // Copies for the comparison, because the globals are overwritten below.
    LogFont font = g_lfFont, prop = g_lfPropFont, print = g_lfPrintFont;
    CMyView::SaveSettings(*app_);
    EXPECT_FALSE(g_afontScreen[0]) << "the screen fonts go at exit";
    ASSERT_TRUE(OnDisk("Print", "MarginTop"));
    // False is stored as a 0, not left out; a missing value would come back as the default, which
    // is true.
    EXPECT_EQ(*OnDisk("Print", "ShowPageNum"), Dword(0));

    // Wipes the globals, so that what is found after loading can only come from the stored
    // settings.
    g_lfFont = g_lfPropFont = g_lfPrintFont = LogFont();
    g_nPrintMarginTop = g_nPrintMarginBottom = g_nPrintMarginLeft = 99;
    g_nPropFontWidth = 0;
    // The settings are read back through an application made anew, as at the next start of the
    // program.
    MakeApp().ReadSystemMetrics();
    CMyView::LoadSettings(*app_, app_->m_nPixelsPerInchY);
    EXPECT_EQ(g_lfFont, font);
    EXPECT_EQ(g_lfPropFont, prop);
    EXPECT_EQ(g_lfPrintFont, print);
    EXPECT_EQ(g_nPropFontWidth, 4);
    EXPECT_EQ(g_nPrintMarginTop, 20);
    EXPECT_EQ(g_nPrintMarginBottom, 5);
    EXPECT_EQ(g_nPrintMarginLeft, 0);
    EXPECT_FALSE(g_bPrintPageNum);
    EXPECT_TRUE(g_bPrintFileName);
    EXPECT_EQ(QFontInfo(*g_afontScreen[0]).family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(QFontInfo(*g_afontScreen[0]).pixelSize(), 20);
}

TEST_F(MyViewTest, PrintSettingsDefaults) {
    EXPECT_EQ(g_nPrintMarginTop, 12);
    EXPECT_EQ(g_nPrintMarginBottom, 12);
    EXPECT_EQ(g_nPrintMarginLeft, 12);
    EXPECT_TRUE(g_bPrintPageNum);
    EXPECT_TRUE(g_bPrintFileName);
    EXPECT_EQ(g_nPropFontWidth, 1);
    EXPECT_EQ(g_lfPrintFont.lfPitchAndFamily, kFixedPitch);
}

// ---- arithmetic ---------------------------------------------------------------------------------------

TEST(PrintArithmeticTest, MillimetresToDeviceUnits) {
    struct Case {
        // Units are mm * dpi / 25.4, rounded to the nearest: 1 mm at 72 dpi is 2.83 and gives 3.
        // Negative values keep their sign: -5 * 254 / 25.4 = -50.
        int mm, dpi, units;
    } cases[] = {
        {0, 600, 0},       {12, 300, 142},  // 141.7: an inch is 25.4 mm, not 25 (which gives 144)
        {254, 100, 1000},  {25, 254, 250}, {1, 72, 3},     {12, 96, 45},
        {200, 1200, 9449}, {200, 72, 567}, {-5, 254, -50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MillimetresToDevice(c.mm, c.dpi), c.units) << c.mm << " mm at " << c.dpi;
    // Stored settings are not trusted to be small.
    EXPECT_EQ(MillimetresToDevice(2'000'000'000, 1200), 1'000'000'000);
}

TEST_F(MyViewTest, LinesPerPageLeaveRoomForMarginsAndHeader) {
    g_nPrintMarginTop = 10;
    g_nPrintMarginBottom = 20;
    g_nPrintMarginLeft = 15;
    // 300 dpi: 10 mm = 118, 20 mm = 236, 15 mm = 177 device units.
    struct Case {
        bool pageNum, fileName;
        // The margins take 118 + 236 = 354. A height of 1354 leaves 1000, which is 20 lines of 50,
        // or 18 below a header; 1353 leaves 999 and so only 19 whole lines. 454 leaves 100, which
        // the header uses up, giving 0.
        int height, lineHeight, lines;
    } cases[] = {
        {true, true, 1354, 50, 18},   {false, true, 1354, 50, 18},  {true, false, 1354, 50, 18},
        {false, false, 1354, 50, 20}, {false, false, 1353, 50, 19}, {true, true, 454, 50, 0},
    };
    for (const Case& c : cases) {
        g_bPrintPageNum = c.pageNum;
        g_bPrintFileName = c.fileName;
        PrintLayout layout = ComputePrintLayout(c.height, 300, 300, c.lineHeight);
        EXPECT_EQ(layout.topMargin, 118);
        EXPECT_EQ(layout.leftMargin, 177);
        EXPECT_EQ(layout.linesPerPage, c.lines) << c.height << " " << c.pageNum << c.fileName;
    }
}

TEST_F(MyViewTest, HeaderText) {
    struct Case {
        // Blanks stand in front of the name when there is no page number, and the blanks after the
        // page count stay when there is no name. Only with both switched off is the header empty.
        bool pageNum, fileName;
        std::string header;
    } cases[] = {
        {true, true, "Page  1 / 3      report.txt"},
        {true, false, "Page  1 / 3      "},
        {false, true, "                   report.txt"},
        {false, false, ""},
    };
    for (const Case& c : cases) {
        g_bPrintPageNum = c.pageNum;
        g_bPrintFileName = c.fileName;
        EXPECT_EQ(FormatPrintHeader(1, 3, "report.txt"), c.header);
    }
}

TEST(PrintArithmeticTest, JobNamesStopAt31BytesWithoutSplittingACharacter) {
    EXPECT_EQ(PrintJobName("short"), "short");
    std::string a32(32, 'a');
    EXPECT_EQ(PrintJobName(a32), std::string(31, 'a'));
    // 30 single bytes and a double-byte character that would end at byte 32.
    std::string mixed = std::string(30, 'a') + Cp932("漢");
    // A cut at 31 bytes would leave the lead byte without its second half, so the whole character
    // is dropped and 30 bytes remain.
    EXPECT_EQ(PrintJobName(mixed), std::string(30, 'a'));
}

TEST(PrintArithmeticTest, JisTextBecomesShiftJis) {
    struct Case {
        std::string jis, sjis;
    } cases[] = {
        {"abc\r\n", "abc\r\n"},
        {"\x1b$B\x34\x41\x3b\x7a\x1b(B!", Cp932("漢字!")},
        {"\x1b$@\x24\x22\x1b(J.", Cp932("あ.")},
        {"\x1b(I\x31\x1b(Bx", Cp932("ｱx")},
        {"\x0e\x31\x0fx", Cp932("ｱx")},
    };
    for (const Case& c : cases) EXPECT_EQ(JisTextToShiftJis(c.jis), c.sjis);
}

// ---- printing a view ----------------------------------------------------------------------------------

TEST_F(MyViewTest, TwentyFiveLinesAtTenLinesAPagePrintThreePagesWithTheHeader) {
    PrintToPdf(10);
    LinesView view(25);
    CMyView::PrintView(&view);
    ASSERT_EQ(PdfPages(pdf_), 3);
    std::string first = PdfText(pdf_, 1), last = PdfText(pdf_, 3);
    EXPECT_TRUE(Matches(first, R"(Page\s+1\s+/\s+3\s+report\.txt)")) << first;
    EXPECT_TRUE(Matches(last, R"(Page\s+3\s+/\s+3\s+report\.txt)")) << last;
    EXPECT_NE(first.find("line 01"), std::string::npos);
    EXPECT_NE(first.find("line 10"), std::string::npos);
    EXPECT_EQ(first.find("line 11"), std::string::npos);
    EXPECT_NE(last.find("line 25"), std::string::npos);
    EXPECT_EQ(last.find("line 20"), std::string::npos);
    // Every line once, the lines two line heights below the header, one line height apart.
    ASSERT_EQ(view.calls.size(), 25u);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(view.calls[i].line, i);
        EXPECT_EQ(view.calls[i].y, (2 + i % 10) * lineHeight_);
        EXPECT_EQ(view.calls[i].firstColumn, 0);
        EXPECT_EQ(view.calls[i].count, -1);
    }
}

TEST_F(MyViewTest, AJapaneseNameInTheHeaderKeepsItsCharacters) {
    PrintToPdf(10);
    LinesView view(3);
    // The title is handed over in the code page's bytes and comes back from the PDF as UTF-8.
    view.title = Cp932("報告書.txt");
    CMyView::PrintView(&view);
    std::string page = PdfText(pdf_, 1);
    EXPECT_NE(page.find("報告書.txt"), std::string::npos) << page;
}

TEST_F(MyViewTest, ThePrintFontIsScaledFromTheScreenToThePrinter) {
    LogFont lf;
    lf.lfHeight = -12;
    lf.lfFaceName = "IPAGothic";
    lf.lfPitchAndFamily = kFixedPitch;
    ASSERT_EQ(ScreenDpiY(), 96);
    struct Case {
        // Pixels are 12 * dpi / 96: 300 dpi gives 37.5, rounded to 38, and 600 dpi gives 75.
        int dpi, pixels;
    } cases[] = {{96, 12}, {300, 38}, {600, 75}, {1200, 150}};
    for (const Case& c : cases) {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setResolution(c.dpi);
        EXPECT_EQ(MakePrintFont(lf, printer).pixelSize(), c.pixels) << c.dpi;
    }
}

TEST_F(MyViewTest, WithoutPageNumbersAndFileNameTheLinesStartAtTheTopMargin) {
    // The prompt sees these switches too and leaves out the two header lines, so a page still
    // holds 10 lines.
    g_bPrintPageNum = g_bPrintFileName = false;
    PrintToPdf(10);
    LinesView view(12);
    CMyView::PrintView(&view);
    ASSERT_EQ(PdfPages(pdf_), 2);
    EXPECT_EQ(PdfText(pdf_, 1).find("Page"), std::string::npos);
    EXPECT_EQ(PdfText(pdf_, 1).find("report"), std::string::npos);
    ASSERT_FALSE(view.calls.empty());
    EXPECT_EQ(view.calls[0].y, 0);
    // Call 10 is the first line of the second page, so it is at the top again.
    EXPECT_EQ(view.calls[10].y, 0);
}

TEST_F(MyViewTest, ASelectionPrintsItsLinesFirstAndLastPartial) {
    PrintToPdf(10);
    LinesView view(20);
    view.m_bHasSelection = true;
    view.selStart = QPoint(3, 5);
    view.selEnd = QPoint(4, 7);
    CMyView::PrintView(&view);
    ASSERT_EQ(view.calls.size(), 3u);
    EXPECT_EQ(view.calls[0].line, 5);
    EXPECT_EQ(view.calls[0].firstColumn, 3);
    EXPECT_EQ(view.calls[0].count, -1);
    EXPECT_EQ(view.calls[1].line, 6);
    EXPECT_EQ(view.calls[1].firstColumn, 0);
    EXPECT_EQ(view.calls[1].count, -1);
    EXPECT_EQ(view.calls[2].line, 7);
    EXPECT_EQ(view.calls[2].firstColumn, 0);
    // The end column is not included: 4 columns are printed, 0 to 3.
    EXPECT_EQ(view.calls[2].count, 4);

    // Within one line: from its first column to its end column.
    view.calls.clear();
    view.selStart = QPoint(2, 5);
    view.selEnd = QPoint(6, 5);
    CMyView::PrintView(&view);
    ASSERT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(view.calls[0], (LinesView::Call{2 * lineHeight_, 5, 2, 4}));
}

// Cancels the print progress while it draws its first line.
class CancellingView : public LinesView {
  public:
    using LinesView::LinesView;
    // The line is recorded before the cancel. The progress dialog is a child of the view, which is
    // how it is found here.
    void DrawLine(QPainter& dc, int y, int line, int firstColumn, int count) override {
        LinesView::DrawLine(dc, y, line, firstColumn, count);
        if (auto* progress = findChild<QProgressDialog*>()) progress->cancel();
    }
};

TEST_F(MyViewTest, CancellingTheProgressStopsAfterThePageAndAbortsTheJob) {
    PrintToPdf(10);
    CancellingView view(25);
    CMyView::PrintView(&view);
    // The first page is finished although the cancel came with its first line; without it there
    // would be 25 calls.
    EXPECT_EQ(view.calls.size(), 10u);
    EXPECT_FALSE(std::filesystem::exists(pdf_));
    // The main window's timer then ends the printer copies; a job that starts clears the request.
    EXPECT_TRUE(g_bPrintUserAbort);
    LinesView terminal(0);
    // Printing was set up for a view of its own with no lines; a printer copy does not need any.
    ASSERT_TRUE(terminal.BeginTerminalPrint(KANJI_SJIS));
    EXPECT_FALSE(g_bPrintUserAbort);
    terminal.EndTerminalPrint();
}

TEST_F(MyViewTest, ACancelledPrintDialogPrintsNothing) {
    // False stands for Cancel in the print dialog. That is the user's choice and not a failure, so
    // no message follows.
    CMyView::SetPrintPrompt([](CPrintInfo&) { return false; });
    LinesView view(5);
    CMyView::PrintView(&view);
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(ui_->journal.With("message").empty());
}

TEST_F(MyViewTest, MarginsTooLargeForOneLineGiveTheJobMessageAndNoOutput) {
    // Together 400 mm, more than the 210 mm height of the A5 page set below, so not one line fits.
    g_nPrintMarginTop = g_nPrintMarginBottom = 200;
    CMyView::SetPrintPrompt([this](CPrintInfo& info) {
        info.m_pPrinter->setOutputFormat(QPrinter::PdfFormat);
        info.m_pPrinter->setOutputFileName(QString::fromStdString(pdf_));
        info.m_pPrinter->setPageSize(QPageSize(QPageSize::A5));
        return true;
    });
    LinesView view(5);
    CMyView::PrintView(&view);
    // The job is given up before drawing begins, and no file is left behind.
    EXPECT_TRUE(view.calls.empty());
    ASSERT_EQ(ui_->journal.With("message").size(), 1u);
    EXPECT_EQ(ui_->journal.With("message")[0], "message " + Cp932("印刷ジョブを開始できませんでした。"));
    EXPECT_FALSE(std::filesystem::exists(pdf_));
}

// ---- the terminal's printer copy ------------------------------------------------------------------------

TEST_F(MyViewTest, APrinterCopyWithTwoFormFeedsPrintsThreePages) {
    PrintToPdf(10);
    LinesView view(0);
    ASSERT_TRUE(view.BeginTerminalPrint(KANJI_SJIS));
    EXPECT_TRUE(view.IsTerminalPrinting());
    // A second start while the job runs is the same job.
    EXPECT_TRUE(view.BeginTerminalPrint(KANJI_SJIS));
    // Each form feed starts a new page, so two of them make three pages; the last page needs none
    // to be printed.
    std::string text = "first page\r\n\fsecond\tpage & more\r\n\f" + Cp932("三ページ") + "END";
    view.AppendTerminalPrintText(text.data(), static_cast<int>(text.size()));
    // The length decides, not the text: 0 bytes add nothing.
    view.AppendTerminalPrintText("xyz", 0);
    view.EndTerminalPrint();
    EXPECT_FALSE(view.IsTerminalPrinting());
    ASSERT_EQ(PdfPages(pdf_), 3);
    EXPECT_NE(PdfText(pdf_, 1).find("first page"), std::string::npos);
    // The `&` must be printed as itself, not taken as the mark of a shortcut letter. The search
    // begins after the tab, so the width of the tab does not matter.
    EXPECT_NE(PdfText(pdf_, 2).find("page & more"), std::string::npos);
    std::string third = PdfText(pdf_, 3);
    // Every byte collected is printed, the last ones too: the terminal hands over only the host's text.
    EXPECT_NE(third.find("三ページEND"), std::string::npos) << third;
    // Nothing left over: a second end does nothing.
    view.EndTerminalPrint();
}

TEST_F(MyViewTest, APrinterCopyConvertsTheTerminalsCode) {
    struct Case {
        int code;
        // The same two characters in three codes; the code given at the start of the copy decides
        // how the bytes are converted.
        std::string bytes;
    } cases[] = {
        {KANJI_EUC, "\xb4\xc1\xbb\xfa euc..."},
        {KANJI_NEW_JIS, "\x1b$B\x34\x41\x3b\x7a\x1b(B jis..."},
        {KANJI_UTF8, "\xe6\xbc\xa2\xe5\xad\x97 utf8..."},
    };
    for (const Case& c : cases) {
        // Removes the PDF of the round before, which would otherwise hide a job that printed
        // nothing.
        std::filesystem::remove(pdf_);
        PrintToPdf(10);
        LinesView view(0);
        ASSERT_TRUE(view.BeginTerminalPrint(c.code));
        view.AppendTerminalPrintText(c.bytes.data(), static_cast<int>(c.bytes.size()));
        view.EndTerminalPrint();
        std::string page = PdfText(pdf_, 1);
        EXPECT_NE(page.find("漢字"), std::string::npos) << c.code << ": " << page;
    }
}

TEST_F(MyViewTest, AViewClosedDuringItsPrinterCopyEndsTheJob) {
    PrintToPdf(10);
    {
        // The view is destroyed at the end of this block without EndTerminalPrint(), so its
        // destruction has to finish the job before the PDF is read.
        LinesView view(0);
        ASSERT_TRUE(view.BeginTerminalPrint(KANJI_SJIS));
        std::string text = "kept text...";
        view.AppendTerminalPrintText(text.data(), static_cast<int>(text.size()));
    }
    ASSERT_EQ(PdfPages(pdf_), 1);
    EXPECT_NE(PdfText(pdf_, 1).find("kept text"), std::string::npos);
}

// ---- page setup ---------------------------------------------------------------------------------------

TEST_F(MyViewTest, PageSetupStoresItsValuesOnOkOnly) {
    for (bool ok : {false, true}) {
        // Set again in each round, so that both start from the same values whatever the round
        // before stored.
        g_nPrintMarginTop = g_nPrintMarginBottom = g_nPrintMarginLeft = 12;
        g_bPrintPageNum = g_bPrintFileName = true;
        CPageSetupDlg dialog;
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ページ設定"));
        auto* top = dialog.findChild<QSpinBox*>(QStringLiteral("650"));
        auto* bottom = dialog.findChild<QSpinBox*>(QStringLiteral("651"));
        auto* left = dialog.findChild<QSpinBox*>(QStringLiteral("649"));
        auto* pageNum = dialog.findChild<QCheckBox*>(QStringLiteral("654"));
        auto* fileName = dialog.findChild<QCheckBox*>(QStringLiteral("655"));
        ASSERT_TRUE(top && bottom && left && pageNum && fileName);
        EXPECT_EQ(top->value(), 12);
        EXPECT_TRUE(pageNum->isChecked());
        EXPECT_EQ(pageNum->text(), QStringLiteral("ページ番号の表示(&P)"));
        EXPECT_EQ(fileName->text(), QStringLiteral("ファイル名の表示(&F)"));
        top->setValue(250);  // beyond the range: 200 at most
        bottom->setValue(0);
        left->setValue(30);
        pageNum->setChecked(false);
        // Button 1 is OK and button 2 is Cancel. The edits above are the same in both rounds, so
        // only the button decides whether they reach the globals.
        QTest::mouseClick(dialog.findChild<QPushButton*>(QString::number(ok ? 1 : 2)), Qt::LeftButton);
        EXPECT_EQ(g_nPrintMarginTop, ok ? 200 : 12);
        EXPECT_EQ(g_nPrintMarginBottom, ok ? 0 : 12);
        EXPECT_EQ(g_nPrintMarginLeft, ok ? 30 : 12);
        EXPECT_EQ(g_bPrintPageNum, !ok);
        // This box was not touched, so it stays on after either button.
        EXPECT_TRUE(g_bPrintFileName);
    }
}

TEST_F(MyViewTest, ThePageSetupCommandRunsTheDialogModally) {
    LinesView view(1);
    // The command blocks until its dialog closes, so the work on the dialog is queued first and
    // runs inside the modal loop. The dialog is created by the command itself, hence the search
    // for the active modal widget.
    QTimer::singleShot(0, &view, [] {
        auto* dialog = qobject_cast<CPageSetupDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        dialog->findChild<QSpinBox*>(QStringLiteral("649"))->setValue(7);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    view.OnFilePageSetup();
    EXPECT_EQ(g_nPrintMarginLeft, 7);
}

// The input method composes in the screen font, at the point the view gives.
class ImeView : public CMyView {
  public:
    using CMyView::inputMethodQuery;
};

TEST_F(MyViewTest, TheInputMethodSeesTheScreenFontAndTheCompositionPoint) {
    ImeView view;
    EXPECT_TRUE(view.testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_EQ(view.inputMethodQuery(Qt::ImFont).value<QFont>(), *g_afontScreen[0]);
    view.SetCompositionWindowPos(40, 32);
    // The rectangle starts at the point given and is one screen line high.
    QRect rect = view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(rect.topLeft(), QPoint(40, 32));
    EXPECT_EQ(rect.height(), g_anLineHeight[kFixedFont]);
    EXPECT_EQ(view.GetScrollBarCtrl(Qt::Horizontal), nullptr);
}

TEST_F(MyViewTest, EnterInAToolBarListGivesTheKeyboardBackToTheView) {
    QWidget window;
    auto* view = new LinesView(1);
    auto* other = new QLineEdit(&window);
    // From here on the window owns the view and deletes it, as it does the line edit.
    view->setParent(&window);
    window.show();
    // Waits for the window to be active, not just shown, because hasFocus() is true only in an
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Case {
        // Bars 61440 and 61446 give the focus back, and their neighbours 61439 and 61447 just
        // outside do not.
        unsigned bar;
        bool takes;
    } cases[] = {{61439, false}, {61440, true}, {61446, true}, {61447, false}};
    for (const Case& c : cases) {
        // The focus is moved away before each call, so that a success in one case cannot pass for
        // the next.
        other->setFocus();
        ASSERT_TRUE(other->hasFocus());
        view->OnToolBarReturn(c.bar);
        EXPECT_EQ(IsFocusWindow(view), c.takes) << c.bar;
    }
}

TEST(ScrollTest, LastUsefulPosition) {
    // The last position that still fills a page: 99 - 10 + 1 = 90. With a page size of 0 the
    // result is the maximum, 99, and not 100.
    EXPECT_EQ(GetLastScrollPos(99, 10), 90);
    EXPECT_EQ(GetLastScrollPos(99, 0), 99);
    EXPECT_EQ(GetLastScrollPos(0, 1), 0);
}

}  // namespace
