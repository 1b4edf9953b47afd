// The update hints a terminal document sends its views. A hint is a 32-bit value: its kind in bits
// 24-31, its fields below; hint 0 is a full redraw. The builders saturate each field at its width, so a
// hint never carries a field into its neighbour; the senders keep their values inside the fields.
#pragma once

#include <algorithm>
#include <cstdint>

enum TermHintKind : uint8_t {
    // Emulation or kanji code changed, screen or ring cleared, reset, alternate screen, reverse screen.
    HINT_TERM_REDRAW = 0x00,
    // Ring text written (bits 16-23 first ring column, low word ring line); more than one line was added
    // or dropped in the chunk.
    HINT_TERM_LINE_TEXT = 0x01,
    // Lines appended at the end of the ring (low word: how many).
    HINT_TERM_LINES_ADDED = 0x02,
    // The oldest lines dropped (low word: how many).
    HINT_TERM_LINES_DROPPED = 0x04,
    // A ring cell blanked by a received back-space (bits 16-23 ring column, low word ring line).
    HINT_TERM_ERASE_CHAR = 0x05,
    // Cells of one screen row written (bits 16-23 first column, bits 8-15 the column after the last,
    // bits 0-7 the row).
    HINT_TERM_ROW = 0x06,
    // Cells erased, inserted or deleted (bits 8-15 row count, bits 0-7 first row).
    HINT_TERM_INVALIDATE_ROWS = 0x07,
    // The part of the region from a row down scrolled up (bits 8-15 lines, bits 0-7 the first row).
    HINT_TERM_SCROLL_UP = 0x08,
    // The end of a chunk of received data.
    HINT_TERM_CHUNK_END = 0x0A,
    // As HINT_TERM_SCROLL_UP, downwards.
    HINT_TERM_SCROLL_DOWN = 0x0B,
    // A received BEL with the visual bell on.
    HINT_TERM_BELL = 0x0C,
    // As HINT_TERM_LINE_TEXT, when at most one line was added or dropped in the chunk.
    HINT_TERM_LINE_TEXT_NOW = 0x0D,
    // Sizes to recompute; the view's own, the document never sends it.
    HINT_TERM_LAYOUT = 0x0E,
};

namespace term_hint {

constexpr uint32_t Byte(int v) {
    return static_cast<uint32_t>(std::clamp(v, 0, 0xFF));
}
constexpr uint32_t Word(int v) {
    return static_cast<uint32_t>(std::clamp(v, 0, 0xFFFF));
}

constexpr uint32_t Make(TermHintKind kind) {
    return static_cast<uint32_t>(kind) << 24;
}
// HINT_TERM_LINE_TEXT, HINT_TERM_LINE_TEXT_NOW, HINT_TERM_ERASE_CHAR.
constexpr uint32_t RingCell(TermHintKind kind, int line, int column) {
    return Make(kind) | Byte(column) << 16 | Word(line);
}
// HINT_TERM_LINES_ADDED, HINT_TERM_LINES_DROPPED.
constexpr uint32_t LineCount(TermHintKind kind, int count) {
    return Make(kind) | Word(count);
}
// HINT_TERM_ROW: columns first .. end - 1 of the row.
constexpr uint32_t RowSpan(int row, int first, int end) {
    return Make(HINT_TERM_ROW) | Byte(first) << 16 | Byte(end) << 8 | Byte(row);
}
// HINT_TERM_INVALIDATE_ROWS, HINT_TERM_SCROLL_UP, HINT_TERM_SCROLL_DOWN.
constexpr uint32_t Rows(TermHintKind kind, int firstRow, int count) {
    return Make(kind) | Byte(count) << 8 | Byte(firstRow);
}

// The fields, for the views.
constexpr TermHintKind Kind(uint32_t hint) {
    return static_cast<TermHintKind>(hint >> 24);
}
constexpr int RingLineOf(uint32_t hint) {
    return static_cast<int>(hint & 0xFFFF);
}
constexpr int RingColumnOf(uint32_t hint) {
    return static_cast<int>(hint >> 16 & 0xFF);
}
constexpr int CountOf(uint32_t hint) {
    return static_cast<int>(hint & 0xFFFF);
}
constexpr int RowOf(uint32_t hint) {
    return static_cast<int>(hint & 0xFF);
}
constexpr int FirstColumnOf(uint32_t hint) {
    return static_cast<int>(hint >> 16 & 0xFF);
}
constexpr int EndColumnOf(uint32_t hint) {
    return static_cast<int>(hint >> 8 & 0xFF);
}
constexpr int RowCountOf(uint32_t hint) {
    return static_cast<int>(hint >> 8 & 0xFF);
}

}  // namespace term_hint
