#include "transfer/progress.h"

#include <charconv>
#include <limits>

#include "transfer/transfer_codes.h"

bool IsTransferSizeKnown(int64_t totalSize) {
    return totalSize > 0 && totalSize != XFER_UNKNOWN_SIZE;
}

int64_t TransferShownBytes(int64_t bytesDone, int64_t resumeOffset, int64_t totalSize) {
    if (bytesDone < 0) bytesDone = 0;
    if (resumeOffset < 0) resumeOffset = 0;
    // Saturate rather than wrap: a count past the largest figure is no count at all.
    int64_t shown = bytesDone > std::numeric_limits<int64_t>::max() - resumeOffset
                        ? std::numeric_limits<int64_t>::max()
                        : bytesDone + resumeOffset;
    if (IsTransferSizeKnown(totalSize) && shown > totalSize) shown = totalSize;
    return shown;
}

int TransferPercent(int64_t shownBytes, int64_t totalSize) {
    if (!IsTransferSizeKnown(totalSize)) return -1;
    if (shownBytes <= 0) return 0;
    if (shownBytes >= totalSize) return 100;
    constexpr int64_t kExactLimit = std::numeric_limits<int64_t>::max() / 100;
    if (shownBytes <= kExactLimit) return static_cast<int>(shownBytes * 100 / totalSize);
    // shown * 100 does not fit: take the largest p whose share p * total / 100, rounded up, is still
    // within shown. The share splits into parts that each fit: (total / 100) * p and the rest's.
    const int64_t hundredth = totalSize / 100;
    const int64_t rest = totalSize % 100;
    int p = static_cast<int>(shownBytes / hundredth);
    if (p > 99) p = 99;
    while (p > 0 && hundredth * p + (rest * p + 99) / 100 > shownBytes) --p;
    return p;
}

void FormatTransferFigure(int64_t value, char (&text)[kTransferFigureChars]) {
    std::to_chars_result r = std::to_chars(text, text + kTransferFigureChars - 1, value);
    *r.ptr = '\0';
}

TransferProgressView ComputeTransferProgress(int64_t bytesDone, int64_t resumeOffset, int64_t totalSize,
                                             int64_t elapsedSeconds) {
    TransferProgressView view;
    const bool sizeKnown = IsTransferSizeKnown(totalSize);
    view.nShownBytes = TransferShownBytes(bytesDone, resumeOffset, totalSize);
    FormatTransferFigure(view.nShownBytes, view.szShownBytes);
    view.nPercent = TransferPercent(view.nShownBytes, totalSize);
    if (view.nPercent >= 0) FormatTransferFigure(view.nPercent, view.szPercent);
    if (sizeKnown && view.nShownBytes >= totalSize) {
        view.bComplete = true;
        return view;
    }
    if (elapsedSeconds < kTransferRateMinSeconds) return view;

    // The speed counts only what moved in this run: the resumed bytes were there before the clock.
    const int64_t moved = bytesDone > 0 ? bytesDone : 0;
    view.bRateShown = true;
    view.nBytesPerSecond = moved / elapsedSeconds;
    FormatTransferFigure(view.nBytesPerSecond, view.szBytesPerSecond);
    if (view.nBytesPerSecond == 0 || !sizeKnown) return view;

    // Below the total (checked above), so what is left is positive.
    const int64_t left = totalSize - view.nShownBytes;
    const int64_t seconds = left / view.nBytesPerSecond;
    view.bRemainingShown = true;
    view.nRemainingMinutes = seconds / 60;
    view.nRemainingSeconds = static_cast<int>(seconds % 60);
    FormatTransferFigure(view.nRemainingMinutes, view.szRemainingMinutes);
    FormatTransferFigure(view.nRemainingSeconds, view.szRemainingSeconds);
    return view;
}
