// The inner loops of plain ASCII text: finding the end of a printable run in received bytes, widening a
// run into 16-bit cells, counting the ASCII cells a run would overwrite, and filling cells (the blank
// row and the cleared line every line feed makes). They carry most bytes a host sends, so they take
// sixteen bytes (or eight cells) at a time where the processor can.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace term_text {

// The first byte from p that is not printable ASCII (nor '*' when stopAtStar: a ZMODEM start may
// begin there), or end.
inline const uint8_t* PrintableRunEnd(const uint8_t* p, const uint8_t* end, bool stopAtStar) {
#if defined(__SSE2__)
    const uint8_t* const start = p;
    const __m128i belowSpace = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    // With no '*' to stop at, NUL stands in for it: NUL is never printable anyway.
    const __m128i star = _mm_set1_epi8(stopAtStar ? '*' : 0);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed compares: bytes from 0x80 up are negative and fail the first test.
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, belowSpace), _mm_cmplt_epi8(v, del));
        const __m128i taken = _mm_andnot_si128(_mm_cmpeq_epi8(v, star), printable);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(taken));
        if (mask != 0xFFFFu) return p + __builtin_ctz(~mask);
        p += 16;
    }
    if (p < end && end - start >= 16) {
        // The last block again, from sixteen before the end; the bytes already taken count as taken.
        const uint8_t* const last = end - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, belowSpace), _mm_cmplt_epi8(v, del));
        const __m128i taken = _mm_andnot_si128(_mm_cmpeq_epi8(v, star), printable);
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(taken)) | ((1u << (p - last)) - 1u);
        return mask != 0xFFFFu ? last + __builtin_ctz(~mask) : end;
    }
#endif
    while (p < end && *p >= 0x20 && *p < 0x7F && !(stopAtStar && *p == '*')) ++p;
    return p;
}

// Each byte of text as a 16-bit cell of the same value.
inline void WidenAscii(const char* text, int n, char16_t* out) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    if (i < n && n >= 16) {
        // The last sixteen again, overlapping what is done: the same values, written once more.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 8), _mm_unpackhi_epi8(v, zero));
        return;
    }
    if (n >= 8) {
        // Eight to fifteen: the first eight and the last eight, which overlap.
        for (const int at : {0, n - 8}) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(v, zero));
        }
        return;
    }
#endif
    for (; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
}

// Each byte of text as a 16-bit cell of the same value, in two places at once (the screen's cells and
// the ring's wide line take the same run).
inline void WidenAsciiTwice(const char* text, int n, char16_t* out, char16_t* other) {
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i zero = _mm_setzero_si128();
        auto step = [&](int at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            const __m128i low = _mm_unpacklo_epi8(v, zero);
            const __m128i high = _mm_unpackhi_epi8(v, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(other + at), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(other + at + 8), high);
        };
        int i = 0;
        for (; i + 16 <= n; i += 16) step(i);
        // The last sixteen again, overlapping what is done.
        if (i < n) step(n - 16);
        return;
    }
#endif
    WidenAscii(text, n, out);
    WidenAscii(text, n, other);
}

// How many cells from the first hold ASCII (below 0x80, one column each).
inline int AsciiCellCount(const char16_t* cells, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi16(0x7F);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
        // Unsigned saturation leaves zero exactly for the cells up to 0x7F.
        const __m128i ascii = _mm_cmpeq_epi16(_mm_subs_epu16(v, top), zero);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ascii));
        if (mask != 0xFFFFu) return i + __builtin_ctz(~mask) / 2;
    }
    if (i < n && n >= 8) {
        const int last = n - 8;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + last));
        const __m128i ascii = _mm_cmpeq_epi16(_mm_subs_epu16(v, top), zero);
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(ascii)) | ((1u << (2 * (i - last))) - 1u);
        return mask != 0xFFFFu ? last + __builtin_ctz(~mask) / 2 : n;
    }
#endif
    while (i < n && cells[i] < 0x80) ++i;
    return i;
}

// n cells set to `value` (not zero: a zero fill is made a string instruction again). In vector stores:
// the compiler makes a copy or fill of a row's size into a string instruction, which costs more than the
// whole fill.
inline void FillCells(char16_t* out, int n, char16_t value) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi16(static_cast<short>(value));
    auto store4 = [&](int at) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 16), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 24), v);
    };
    if (n >= 32) {
        // A row is 80 cells or more: four stores a step, and the rest as the last 32 cells again, so
        // that the loop's own count and branch do not cost as much as the stores.
        for (; i + 32 <= n; i += 32) store4(i);
        if (i < n) store4(n - 32);
        return;
    }
    for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    if (i < n && n >= 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 8), v);
        return;
    }
#endif
    for (; i < n; ++i) out[i] = value;
}

}  // namespace term_text
