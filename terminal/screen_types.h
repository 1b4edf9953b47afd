// Sizes of the screen planes and the back-scroll ring, the blank cell, and the index types that keep
// screen rows, screen columns and ring lines apart (the accessors take them in differing orders).
#pragma once

#include <compare>
#include <cstdint>

// Screen planes: fixed storage of 160 rows at a stride of 255 cells, whatever the screen size in use.
inline constexpr int kMaxScreenRows = 160;
inline constexpr int kMaxScreenColumns = 255;
inline constexpr int kPlaneStride = kMaxScreenColumns;
inline constexpr int kPlaneCells = kMaxScreenRows * kPlaneStride;  // 40,800
inline constexpr int kMinScreenRows = 5;
inline constexpr int kMinScreenColumns = 5;
inline constexpr int kDefaultScreenRows = 24;
inline constexpr int kDefaultScreenColumns = 80;

// The back-scroll ring: 7200 lines of 80 bytes (code page 932), and the same lines as 80 UTF-16 cells.
inline constexpr int kRingLineCount = 7200;
inline constexpr int kRingLineBytes = 80;
inline constexpr int kRingBytes = kRingLineCount * kRingLineBytes;  // 576,000

// Tab stops exist only below this column, whatever the screen width.
inline constexpr int kTabStopLimit = 80;

// A blank cell: a space in colour 7 on 0, plain font.
inline constexpr char kBlankChar = 0x20;
inline constexpr char16_t kBlankWide = u' ';
inline constexpr uint8_t kBlankAttr = 7;
inline constexpr uint8_t kBlankFontClass = 0;

// Attribute byte: bits 0-2 foreground colour, bits 4-6 background colour.
inline constexpr uint8_t kAttrForegroundMask = 0x07;
inline constexpr uint8_t kAttrBackgroundMask = 0x70;

// Font classes of a cell.
enum FontClass : uint8_t {
    FONT_NORMAL = 0,
    FONT_BOLD = 1,
    FONT_UNDERLINE = 4,
    FONT_DOUBLE_WIDTH = 5,
    FONT_DOUBLE_HEIGHT_TOP = 6,
    FONT_DOUBLE_HEIGHT_BOTTOM = 7,
};

// A screen row (0-based, from the top of the screen).
struct Row {
    int value;
    constexpr explicit Row(int v) : value(v) {}
    constexpr auto operator<=>(const Row&) const = default;
};

// A screen column (0-based), or a column of a ring line.
struct Col {
    int value;
    constexpr explicit Col(int v) : value(v) {}
    constexpr auto operator<=>(const Col&) const = default;
};

// A line of the back-scroll ring: 0 is the oldest line still held, RingLastLine() the newest.
struct RingLine {
    int value;
    constexpr explicit RingLine(int v) : value(v) {}
    constexpr auto operator<=>(const RingLine&) const = default;
};

// Index of a cell in the planes: row * kPlaneStride + column. A run of cells may go on into the next row.
constexpr int CellIndex(Row row, Col col) {
    return row.value * kPlaneStride + col.value;
}
