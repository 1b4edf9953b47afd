// What the progress window of a transfer shows, worked out from the line's counts: the bytes shown, the
// percentage, the speed and the time left. Sizes are 64-bit throughout, so files past 4 GiB (and far
// beyond) neither wrap nor overflow. Kept apart from the window so that the arithmetic can be tested
// by itself.
#pragma once

#include <cstdint>

// Whether a total size is known: neither 0 nor XFER_UNKNOWN_SIZE, the value an engine gives when the
// other side named no size. A negative size counts as unknown.
bool IsTransferSizeKnown(int64_t totalSize);

// The bytes the count field shows: those moved in this run plus those already present from a resumed
// transfer, never more than a known total and never negative.
int64_t TransferShownBytes(int64_t bytesDone, int64_t resumeOffset, int64_t totalSize);

// The percentage 0 to 100 of `shownBytes` out of a known `totalSize` (rounded down); -1 when the size
// is unknown.
int TransferPercent(int64_t shownBytes, int64_t totalSize);

// The speed and time left are measured from this many whole seconds on; shorter runs give figures
// that jump about too much to be worth showing.
inline constexpr int64_t kTransferRateMinSeconds = 4;

// Decimal digits of the largest figure shown, with room for the NUL.
inline constexpr int kTransferFigureChars = 24;

// One update of the progress window.
struct TransferProgressView {
    int64_t nShownBytes = 0;
    // -1 when the size is unknown: the bar and the percent field are left as they are.
    int nPercent = -1;
    // The shown bytes have reached the known total: nothing past the percentage changes.
    bool bComplete = false;
    // The speed field is updated (the clock has run for kTransferRateMinSeconds or more).
    bool bRateShown = false;
    // Bytes moved in this run per second since the clock (re)started; the resumed bytes do not count.
    int64_t nBytesPerSecond = 0;
    // The time left is updated: the size is known and the speed is not 0.
    bool bRemainingShown = false;
    int64_t nRemainingMinutes = 0;
    int nRemainingSeconds = 0;

    // The same figures as the window's texts (decimal, no separators).
    char szShownBytes[kTransferFigureChars] = {};
    char szPercent[kTransferFigureChars] = {};
    char szBytesPerSecond[kTransferFigureChars] = {};
    char szRemainingMinutes[kTransferFigureChars] = {};
    char szRemainingSeconds[kTransferFigureChars] = {};
};

// The window's update for the counts of the line and the whole seconds since the clock (re)started
// (a negative time, from a clock set back, counts as 0). Allocates nothing.
TransferProgressView ComputeTransferProgress(int64_t bytesDone, int64_t resumeOffset, int64_t totalSize,
                                             int64_t elapsedSeconds);

// The decimal text of `value` into `text` (kTransferFigureChars bytes), NUL-terminated.
void FormatTransferFigure(int64_t value, char (&text)[kTransferFigureChars]);
