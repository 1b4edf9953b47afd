// The character codes of a line: what a terminal converts its received and sent text from and to, and
// what the text it hands on (printer copies, logs, macro buffers) is written in.
#pragma once

enum KanjiCode : int {
    KANJI_SJIS = 0,
    KANJI_NEW_JIS = 1,
    KANJI_OLD_JIS = 2,
    KANJI_NEC_JIS = 3,
    KANJI_EUC = 4,
    KANJI_AUTO_SJIS = 5,
    KANJI_AUTO_EUC = 6,
    KANJI_ASCII = 7,
    KANJI_UTF8 = 8,
};
