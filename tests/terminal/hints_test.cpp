// The encoding of the update hints, field by field, as the views decode them.
#include <gtest/gtest.h>

#include "terminal/hints.h"

namespace {

// Checks how terminal update hints are packed into 32-bit values and taken apart again. A table
// pairs built hints with the literal each must equal, so a moved field shows even where building
// and reading would still agree with each other. The second test builds hints afresh and reads
// their fields through the accessors. The two tests share no state.
struct Case {
    const char* name;
    uint32_t built;
    uint32_t expected;
};

TEST(TermHints, EachKindIsEncodedInItsFields) {
    const Case cases[] = {
        {"redraw", term_hint::Make(HINT_TERM_REDRAW), 0},
        {"line text", term_hint::RingCell(HINT_TERM_LINE_TEXT, 7199, 79), 0x014F1C1F},
        {"lines added", term_hint::LineCount(HINT_TERM_LINES_ADDED, 300), 0x0200012C},
        {"lines dropped", term_hint::LineCount(HINT_TERM_LINES_DROPPED, 1), 0x04000001},
        {"erase char", term_hint::RingCell(HINT_TERM_ERASE_CHAR, 2, 3), 0x05030002},
        {"row", term_hint::RowSpan(159, 254, 255), 0x06FEFF9F},
        {"invalidate rows", term_hint::Rows(HINT_TERM_INVALIDATE_ROWS, 3, 160), 0x0700A003},
        {"scroll up", term_hint::Rows(HINT_TERM_SCROLL_UP, 5, 3), 0x08000305},
        {"chunk end", term_hint::Make(HINT_TERM_CHUNK_END), 0x0A000000},
        {"scroll down", term_hint::Rows(HINT_TERM_SCROLL_DOWN, 0, 1), 0x0B000100},
        {"bell", term_hint::Make(HINT_TERM_BELL), 0x0C000000},
        {"line text now", term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 0, 6), 0x0D060000},
        {"layout", term_hint::Make(HINT_TERM_LAYOUT), 0x0E000000},
        // A value too large for its field is held at the field's largest value, never carried over.
        {"saturated count", term_hint::LineCount(HINT_TERM_LINES_DROPPED, 70000), 0x0400FFFF},
        {"saturated row", term_hint::RowSpan(300, -5, 999), 0x0600FFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

TEST(TermHints, FieldsReadBack) {
    const uint32_t row = term_hint::RowSpan(12, 40, 80);
    EXPECT_EQ(term_hint::Kind(row), HINT_TERM_ROW);
    EXPECT_EQ(term_hint::RowOf(row), 12);
    EXPECT_EQ(term_hint::FirstColumnOf(row), 40);
    EXPECT_EQ(term_hint::EndColumnOf(row), 80);
    const uint32_t text = term_hint::RingCell(HINT_TERM_LINE_TEXT, 6000, 17);
    EXPECT_EQ(term_hint::RingLineOf(text), 6000);
    EXPECT_EQ(term_hint::RingColumnOf(text), 17);
    // Row and count sit in neighbouring bytes, so they differ here to expose a swap.
    const uint32_t scroll = term_hint::Rows(HINT_TERM_SCROLL_DOWN, 7, 9);
    EXPECT_EQ(term_hint::RowOf(scroll), 7);
    EXPECT_EQ(term_hint::RowCountOf(scroll), 9);
    EXPECT_EQ(term_hint::CountOf(term_hint::LineCount(HINT_TERM_LINES_ADDED, 4321)), 4321);
}

}  // namespace
