// The arithmetic of printing a view: margins, lines per page, the page header, the job name.
#pragma once

#include <string>
#include <string_view>

// Millimetres to device units at `dpi` pixels per inch, rounded to the nearest unit.
int MillimetresToDevice(int mm, int dpi);

struct PrintLayout {
    int topMargin = 0;
    int leftMargin = 0;
    int lineHeight = 1;
    // Below 1: the page holds no line.
    int linesPerPage = 0;
};
// The layout of a printable area `printableHeight` high, from the print settings; two lines go to the
// header when page numbers or the file name are shown.
PrintLayout ComputePrintLayout(int printableHeight, int dpiX, int dpiY, int lineHeight);

// The header of page `page` of `pages` (code page 932), empty when neither page numbers nor the file
// name are shown.
std::string FormatPrintHeader(int page, int pages, std::string_view documentName);

// A job's name: the title cut to 31 bytes, never inside a double-byte character.
std::string PrintJobName(std::string_view title);

// A JIS text (ISO-2022-JP with its escape sequences, SO/SI katakana) as Shift-JIS.
std::string JisTextToShiftJis(std::string_view jis);
