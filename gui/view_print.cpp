/*
 * Prints in two ways that share the margin settings, the print font and the printer prompt.
 * PrintView lays out a view's lines or its selection, then paints page by page through DrawLine
 * while a progress dialog offers to cancel. The terminal's copy is a job spread over several
 * calls: BeginTerminalPrint opens the printer and painter, AppendTerminalPrintText only collects
 * bytes, and EndTerminalPrint decodes and draws them together. A set m_pPrintInfo marks that job
 * as open; without it the last two do nothing.
 */
#include "gui/view_print.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <algorithm>
#include <cstdio>

#include "gui/my_view.h"
#include "gui/page_setup_dialog.h"
#include "gui/qt_text.h"
#include "gui/screen_fonts.h"
#include "base/kanji_codes.h"
#include "base/mbcs.h"
#include "base/program_services.h"
#include "platform/codepage.h"
#include "resources/string_table.h"

// Set when the progress dialog is cancelled. Both kinds of job clear it when they start, so an
// earlier cancel does not stop the next one.
bool g_bPrintUserAbort = false;

namespace {

constexpr unsigned kIdsPrintJobFailed = 61702;  // "印刷ジョブを開始できませんでした。"
constexpr unsigned kIdsPrintPage = 61507;       // "ページ %u"
constexpr std::size_t kTerminalPrintReserve = 64 * 1024;

// One prompt shared by all views, built on first use. While it is empty, OnPreparePrinting shows
// the print dialog.
CMyView::PrintPrompt& PrintPromptHook() {
    static CMyView::PrintPrompt prompt;
    return prompt;
}

void ShowPrintJobFailed() {
    if (ProgramServices* app = ProgramServices::Current())
        app->MessageBox(resources::LoadString(kIdsPrintJobFailed), MessageButtons::kOk, MessageIcon::kExclamation);
}

// Draws a code page 932 text one character a cell, as the views lay text out: every byte one average
// width.
void DrawByCells(QPainter& dc, int y, std::string_view text, int cellWidth) {
    // drawText wants the baseline, while y is the top of the line.
    int baseline = y + dc.fontMetrics().ascent();
    int x = 0;
    for (std::size_t i = 0; i < text.size();) {
        // At least one byte, so that the loop advances, and no more than is left when a lead byte
        // ends the text.
        std::size_t n = std::max<std::size_t>(1, platform::codepage::CharLength(text, i));
        n = std::min(n, text.size() - i);
        if (text[i] != ' ') dc.drawText(x, baseline, ToQString(text.substr(i, n)));
        x += cellWidth * static_cast<int>(n);
        i += n;
    }
}

bool IsFixed(const LogFont& lf) {
    // The low two bits hold the pitch; the bits above them hold the font family and must be masked
    // off.
    return (lf.lfPitchAndFamily & 3) == kFixedPitch;
}

}  // namespace

// ---- arithmetic ---------------------------------------------------------------------------------------

int MillimetresToDevice(int mm, int dpi) {
    // An inch is 25.4 mm; in tenths, so that the arithmetic stays in integers.
    long long tenths = static_cast<long long>(dpi) * mm * 10;
    // Adds half the divisor, with the sign of the value because division truncates towards zero.
    // 20 mm at 600 dpi gives 120000 tenths, and 120127 / 254 is 472 units.
    long long units = tenths >= 0 ? (tenths + 127) / 254 : (tenths - 127) / 254;
    return static_cast<int>(std::clamp<long long>(units, -1'000'000'000, 1'000'000'000));
}

// Whole lines only: a room of 1030 units with lines of 50 holds 20 lines, or 18 under a header.
// Margins larger than the page make the room negative, which ends as a count below 1 that
// PrintView refuses.
PrintLayout ComputePrintLayout(int printableHeight, int dpiX, int dpiY, int lineHeight) {
    PrintLayout layout;
    layout.lineHeight = std::max(1, lineHeight);
    layout.topMargin = MillimetresToDevice(g_nPrintMarginTop, dpiY);
    layout.leftMargin = MillimetresToDevice(g_nPrintMarginLeft, dpiX);
    long long room = static_cast<long long>(printableHeight) - layout.topMargin -
                     MillimetresToDevice(g_nPrintMarginBottom, dpiY);
    long long lines = room / layout.lineHeight;
    if (g_bPrintPageNum || g_bPrintFileName) lines -= 2;
    layout.linesPerPage = static_cast<int>(std::clamp<long long>(lines, -1, 1'000'000));
    return layout;
}

std::string FormatPrintHeader(int page, int pages, std::string_view documentName) {
    if (!g_bPrintPageNum && !g_bPrintFileName) return std::string();
    std::string name = g_bPrintFileName ? std::string(documentName) : std::string();
    // The 19 blanks are as wide as the prefix with two-digit numbers, "Page  10 / 12" and six
    // blanks, so the name then starts in the same column with or without page numbers.
    char prefix[64];
    if (g_bPrintPageNum)
        std::snprintf(prefix, sizeof prefix, "Page  %d / %d      ", page, pages);
    else
        std::snprintf(prefix, sizeof prefix, "%19s", "");
    return prefix + name;
}

std::string PrintJobName(std::string_view title) {
    std::size_t n = std::min<std::size_t>(title.size(), 31);
    // Byte type 1 is a lead byte: if the last byte kept is one, its trail byte was cut off and the
    // name ends at 30 bytes. A title that fits whole is left as it is.
    if (n < title.size() && n > 0 && GetByteType(title, static_cast<std::ptrdiff_t>(n - 1)) == 1) --n;
    return std::string(title.substr(0, n));
}

// A single pass with two independent states: escape sequences choose the mode, while SO and SI
// switch katakana on and off over whatever mode is set. Bytes outside the ranges tested, such as
// blanks, line ends and form feeds, are copied in every mode, so EndTerminalPrint can still split
// the result into lines and pages.
std::string JisTextToShiftJis(std::string_view jis) {
    enum class Mode { kAscii, kKanji, kKatakana } mode = Mode::kAscii;
    bool shiftOut = false;
    std::string out;
    out.reserve(jis.size());
    for (std::size_t i = 0; i < jis.size(); ++i) {
        auto c = static_cast<uint8_t>(jis[i]);
        // Only a complete, known three-byte sequence is swallowed; an ESC that starts anything
        // else falls through and is copied.
        if (c == 0x1B && i + 2 < jis.size()) {
            char a = jis[i + 1], b = jis[i + 2];
            if (a == '$' && (b == '@' || b == 'B')) {
                mode = Mode::kKanji;
                i += 2;
                continue;
            }
            if (a == '(' && (b == 'B' || b == 'J' || b == 'H')) {
                mode = Mode::kAscii;
                i += 2;
                continue;
            }
            if (a == '(' && b == 'I') {
                mode = Mode::kKatakana;
                i += 2;
                continue;
            }
        }
        if (c == 0x0E) {
            shiftOut = true;
            continue;
        }
        if (c == 0x0F) {
            shiftOut = false;
            continue;
        }
        // Seven-bit katakana 0x21 to 0x5F become the single bytes 0xA1 to 0xDF of Shift-JIS. This
        // is tested before kanji, so SO wins over the kanji mode.
        if (c >= 0x21 && c <= 0x5F && (shiftOut || mode == Mode::kKatakana)) {
            out += static_cast<char>(c + 0x80);
        } else if (mode == Mode::kKanji && c >= 0x21 && c <= 0x7E && i + 1 < jis.size()) {
            // A pair makes one character, written high byte first: 0x24 0x22 becomes 0x82 0xA0.
            // The extra step of i skips the second byte.
            uint16_t sjis = JisToShiftJis(c, static_cast<uint8_t>(jis[i + 1]));
            if (sjis != 0) {
                out += static_cast<char>(sjis >> 8);
                out += static_cast<char>(sjis & 0xFF);
                ++i;
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// ---- the print dialog ---------------------------------------------------------------------------------

void CMyView::SetPrintPrompt(PrintPrompt prompt) {
    PrintPromptHook() = std::move(prompt);
}

bool CMyView::OnPreparePrinting(CPrintInfo& info) {
    if (!info.m_pPrinter) info.m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // A prompt that is set replaces the dialog altogether: its result decides whether to print,
    // and m_bPrintSelection keeps the caller's value unless the prompt changes it.
    if (PrintPromptHook()) return PrintPromptHook()(info);
    QPrintDialog dialog(info.m_pPrinter.get(), this);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintShowPageSize;
    if (info.m_bOfferSelection) options |= QAbstractPrintDialog::PrintSelection;
    dialog.setOptions(options);
    dialog.setPrintRange(info.m_bOfferSelection ? QAbstractPrintDialog::Selection
                                                : QAbstractPrintDialog::AllPages);
    if (dialog.exec() != QDialog::Accepted) return false;
    // The dialog opens on the selection when there is one, but the user may still choose to print
    // everything.
    info.m_bPrintSelection = info.m_bOfferSelection && dialog.printRange() == QAbstractPrintDialog::Selection;
    return true;
}

// ---- a view's lines -----------------------------------------------------------------------------------

void CMyView::PrintView(CMyView* view) {
    if (!view) return;
    CPrintInfo info;
    info.m_bOfferSelection = view->m_bHasSelection;
    // The default for a prompt that does not touch the choice; the dialog overwrites it.
    info.m_bPrintSelection = view->m_bHasSelection;
    if (!view->OnPreparePrinting(info) || !info.m_pPrinter) return;
    QPrinter& printer = *info.m_pPrinter;
    std::string name = PrintJobName(view->GetDocumentTitle());
    printer.setDocName(ToQString(name));

    int firstLine = 0, lastLine = view->GetLineCount() - 1;
    QPoint selStart, selEnd;
    if (info.m_bPrintSelection) {
        view->GetSelection(selStart, selEnd);
        firstLine = selStart.y();
        lastLine = selEnd.y();
    }

    // Laid out before the job starts, so that a page too small leaves no half-made output behind.
    QFont font = MakePrintFont(g_lfPrintFont, printer);
    QFontMetrics metrics(font, &printer);
    // At least 1, so that the header's cells cannot all fall on one spot.
    int charWidth = std::max(1, AverageCharWidth(metrics, IsFixed(g_lfPrintFont)));
    std::fill(std::begin(g_anPrintCharWidth), std::end(g_anPrintCharWidth), charWidth);
    PrintLayout layout = ComputePrintLayout(printer.height(), printer.logicalDpiX(), printer.logicalDpiY(),
                                            LineHeight(metrics));
    if (layout.linesPerPage < 1) {
        ShowPrintJobFailed();
        return;
    }

    QPainter dc;
    g_bPrintUserAbort = false;
    if (!dc.begin(&printer)) {
        ShowPrintJobFailed();
        return;
    }
    int lines = std::max(0, lastLine - firstLine + 1);
    // Rounded up: 100 lines at 40 a page make (100 + 39) / 40 = 3 pages. Without lines there are
    // no pages and the loop is not entered.
    int pages = (lines + layout.linesPerPage - 1) / layout.linesPerPage;
    bool header = g_bPrintPageNum || g_bPrintFileName;

    QProgressDialog progress(view);
    progress.setWindowTitle(ToQString(name));
    // The maximum is at least 1, because Qt shows a range of 0 to 0 as a busy indicator.
    progress.setRange(0, std::max(1, pages));
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);

    bool stopped = false;
    int line = firstLine;
    for (int page = 1; page <= pages; ++page) {
        char label[64];
        std::snprintf(label, sizeof label, resources::LoadString(kIdsPrintPage).data(),
                      static_cast<unsigned>(page));
        progress.setLabelText(ToQString(label));
        progress.setValue(page - 1);
        // Lets the dialog repaint and take a click on Cancel, which is therefore noticed between
        // pages, not within one.
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) g_bPrintUserAbort = true;
        // begin() has already opened the first page, so a new one is asked for only from the
        // second on.
        if (g_bPrintUserAbort || (page > 1 && !printer.newPage())) {
            stopped = true;
            break;
        }
        // Saved and restored on each page, or the margin translation would add up from page to
        // page.
        dc.save();
        dc.translate(layout.leftMargin, layout.topMargin);
        dc.setFont(font);
        int y = 0;
        if (header) {
            DrawByCells(dc, 0, FormatPrintHeader(page, pages, name), charWidth);
            y = 2 * layout.lineHeight;
        }
        for (int n = 0; n < layout.linesPerPage && line <= lastLine; ++n, ++line) {
            int firstColumn = 0, count = -1;
            if (info.m_bPrintSelection) {
                // Only the selection's first and last lines are cut; a count of -1 stays for lines
                // without an end column. A selection within one line from column 5 to 12 gives
                // first column 5 and count 7.
                if (line == selStart.y()) firstColumn = selStart.x();
                if (line == selEnd.y()) count = std::max(0, selEnd.x() - firstColumn);
            }
            view->DrawLine(dc, y, line, firstColumn, count);
            y += layout.lineHeight;
        }
        dc.restore();
    }
    if (!stopped) {
        dc.end();
        return;
    }
    // Must come before end(), which would complete the job. The output file is removed only after
    // end(), when the painter has finished with it.
    bool aborted = printer.abort();
    dc.end();
    // A file engine cannot abort; a stopped job leaves no half-printed file behind.
    if (!aborted && !printer.outputFileName().isEmpty()) QFile::remove(printer.outputFileName());
}

// ---- the terminal's printer copy ----------------------------------------------------------------------

bool CMyView::BeginTerminalPrint(int kanjiCode) {
    // Stored even when a job is already open. The bytes are decoded only in EndTerminalPrint, so
    // the code given last applies to the whole text.
    m_nTerminalPrintCode = kanjiCode;
    if (m_pPrintInfo) return true;
    m_strTerminalPrintText.clear();
    auto info = std::make_unique<CPrintInfo>();
    if (!OnPreparePrinting(*info) || !info->m_pPrinter) return false;
    QPrinter& printer = *info->m_pPrinter;
    printer.setDocName(ToQString(PrintJobName(GetDocumentTitle())));
    auto dc = std::make_unique<QPainter>();
    // The members are set only after this succeeds, so a failed start leaves no open job. On
    // failure the painter, declared after the info, is destroyed before the printer it refers to.
    if (!dc->begin(&printer)) {
        ShowPrintJobFailed();
        return false;
    }
    int left = MillimetresToDevice(g_nPrintMarginLeft, printer.logicalDpiX());
    int top = MillimetresToDevice(g_nPrintMarginTop, printer.logicalDpiY());
    int bottom = MillimetresToDevice(g_nPrintMarginBottom, printer.logicalDpiY());
    // The width loses only the left margin, as the area runs to the right edge; the height loses
    // both the top and bottom margins.
    m_rcTerminalPrint = QRect(left, top, printer.width() - left, printer.height() - bottom - top);
    QFont font = MakePrintFont(g_lfPrintFont, printer);
    dc->setFont(font);
    m_nTerminalPrintLineHeight = LineHeight(QFontMetrics(font, &printer));
    // Room at the start, so that the received bytes seldom make the emulator's path allocate.
    m_strTerminalPrintText.reserve(kTerminalPrintReserve);
    m_pPrintDC = std::move(dc);
    m_pPrintInfo = std::move(info);
    m_bPrinting = true;
    g_bPrintUserAbort = false;
    return true;
}

void CMyView::AppendTerminalPrintText(const char* bytes, int count) {
    if (!m_pPrintInfo || !bytes || count <= 0) return;
    m_strTerminalPrintText.append(bytes, static_cast<std::size_t>(count));
}

void CMyView::EndTerminalPrint() {
    if (!m_pPrintInfo) return;
    // Every byte collected is the host's text: the terminal hands over what lies between its printer
    // controller's sequences, never the sequences themselves, so nothing is cut off the end.
    std::string bytes = std::move(m_strTerminalPrintText);
    // A moved-from string has no defined content, so it is emptied explicitly for the next job.
    m_strTerminalPrintText.clear();
    QString text;
    switch (m_nTerminalPrintCode) {
        case KANJI_UTF8:
            text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
            break;
        case KANJI_EUC:
            text = ToQString(EucToShiftJis(bytes));
            break;
        case KANJI_NEW_JIS:
        case KANJI_OLD_JIS:
        case KANJI_NEC_JIS:
            text = ToQString(JisTextToShiftJis(bytes));
            break;
        default:
            text = ToQString(bytes);
            break;
    }
    // The pairs go first: replacing single CRs before them would turn each CR LF into two line
    // ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList pieces = text.split(QLatin1Char('\f'));
    QPrinter& printer = *m_pPrintInfo->m_pPrinter;
    // Each form feed starts a page, so "A\fB" prints on two. An empty piece still takes its page
    // but draws nothing.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0 && !printer.newPage()) break;
        if (!pieces[i].isEmpty())
            m_pPrintDC->drawText(m_rcTerminalPrint, Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                                 pieces[i]);
    }
    m_pPrintDC->end();
    // The painter goes before the info, which owns the printer it was painting on.
    m_pPrintDC.reset();
    m_pPrintInfo.reset();
    m_bPrinting = false;
}

// ---- page setup ---------------------------------------------------------------------------------------

void CMyView::OnFilePageSetup() {
    CPageSetupDlg dialog(this);
    dialog.exec();
}
