/*
 * Checks the figures a transfer display is built from: bytes shown, percentage, speed, time left,
 * their texts, and the protocol and direction names. Tables pair inputs with expected results; the
 * count from TransferShownBytes goes into TransferPercent, and ComputeTransferProgress must agree
 * with both for the same inputs. Elapsed seconds are passed in as an argument, so no test has to
 * wait. Many rows sit near the limits of 32 or 64 bits, where a careless product or sum would
 * wrap.
 */
#include "transfer/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "transfer/transfer_codes.h"
#include "transfer/transfer_names.h"

namespace {

// The 64-bit type carries into the products below: 10 * kGiB would overflow a 32-bit int.
constexpr int64_t kGiB = int64_t{1} << 30;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(TransferSize, KnownOnlyWhenPositiveAndNotTheUnknownMark) {
    EXPECT_FALSE(IsTransferSizeKnown(0));
    EXPECT_FALSE(IsTransferSizeKnown(XFER_UNKNOWN_SIZE));
    EXPECT_FALSE(IsTransferSizeKnown(-1));
    EXPECT_TRUE(IsTransferSizeKnown(1));
    // The neighbours on both sides of the mark are ordinary sizes, so the mark has to be tested
    // for equality, not used as an upper limit.
    EXPECT_TRUE(IsTransferSizeKnown(XFER_UNKNOWN_SIZE - 1));
    EXPECT_TRUE(IsTransferSizeKnown(XFER_UNKNOWN_SIZE + 1));
    EXPECT_TRUE(IsTransferSizeKnown(10 * kGiB));
}

struct PercentCase {
    const char* name;
    int64_t done, resume, total;
    // done + resume, held between 0 and a known total: 900 + 400 of 1000 shows 1000. With an
    // unknown total there is no such cap, and the sum stops at the largest int64_t instead of
    // wrapping.
    int64_t shown;
    // Rounded down, so 100 appears only when the total is reached: 999 of 1000 gives 99. An
    // unknown total gives -1.
    int percent;
};

TEST(TransferPercent, ShownBytesAndPercentage) {
    const PercentCase cases[] = {
        {"start", 0, 0, 1000, 0, 0},
        {"half", 500, 0, 1000, 500, 50},
        {"rounded down", 999, 0, 1000, 999, 99},
        {"done == total", 1000, 0, 1000, 1000, 100},
        {"done > total clamped", 1500, 0, 1000, 1000, 100},
        {"resume counted", 100, 400, 1000, 500, 50},
        {"resume past total clamped", 900, 400, 1000, 1000, 100},
        {"one byte", 1, 0, 1, 1, 100},
        // 32-bit products would wrap here: 3 GiB * 100 is past 2^32 and 2^31.
        {"past 4 GiB", 3 * kGiB, 0, 6 * kGiB, 3 * kGiB, 50},
        {"10 GB, one byte short", 10'000'000'000 - 1, 0, 10'000'000'000, 10'000'000'000 - 1, 99},
        {"10 GB, 1 percent", 100'000'000, 0, 10'000'000'000, 100'000'000, 1},
        {"10 GB resumed at 5 GB", 2'500'000'000, 5'000'000'000, 10'000'000'000, 7'500'000'000, 75},
        {"17 GiB done", 17 * kGiB, 0, 20 * kGiB, 17 * kGiB, 85},
        // Sizes so large that shown * 100 does not fit in 64 bits either.
        {"just below half the largest size", kMax / 2, 0, kMax, kMax / 2, 49},
        {"half the largest size", kMax / 2 + 1, 0, kMax, kMax / 2 + 1, 50},
        {"half of an even huge size", kMax / 2, 0, kMax - 1, kMax / 2, 50},
        {"99 percent of the largest size", kMax - kMax / 100 - 1, 0, kMax, kMax - kMax / 100 - 1, 98},
        {"largest size reached", kMax, 0, kMax, kMax, 100},
        {"unknown size: 0", 12345, 0, 0, 12345, -1},
        {"unknown size: the mark", 12345, 0, XFER_UNKNOWN_SIZE, 12345, -1},
        {"unknown size, past the mark", 3'000'000'000, 0, XFER_UNKNOWN_SIZE, 3'000'000'000, -1},
        {"unknown size, resumed", 10, 20, 0, 30, -1},
        {"a negative count shows as 0", -5, 0, 1000, 0, 0},
        {"sum saturates", kMax, kMax, 0, kMax, -1},
    };
    for (const PercentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t shown = TransferShownBytes(c.done, c.resume, c.total);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(TransferPercent(shown, c.total), c.percent);
        // With 0 seconds elapsed this looks only at the bytes and the percentage; speed and time
        // left have their own table in TransferRate.
        const TransferProgressView view = ComputeTransferProgress(c.done, c.resume, c.total, 0);
        EXPECT_EQ(view.nShownBytes, c.shown);
        EXPECT_EQ(view.nPercent, c.percent);
        EXPECT_EQ(std::string(view.szShownBytes), std::to_string(c.shown));
        // A percentage of -1 must become an empty text, not "-1".
        EXPECT_EQ(std::string(view.szPercent), c.percent < 0 ? std::string() : std::to_string(c.percent));
    }
}

TEST(TransferPercent, A100MegabyteFileClimbsSteadilyTo100) {
    const int64_t total = 100'000'000;
    int last = 0;
    // One percent is 1,000,000 bytes and a step is 7,168, so the percentage can rise by at most 1
    // from one step to the next.
    for (int64_t done = 0; done <= total; done += 1024 * 7) {
        const int percent = TransferPercent(TransferShownBytes(done, 0, total), total);
        ASSERT_GE(percent, last) << done;
        ASSERT_LE(percent - last, 1) << done;
        last = percent;
    }
    // The steps do not land on the total: the last is 13,950 * 7,168 = 99,993,600 bytes, still 99
    // percent. The total itself is therefore checked separately.
    EXPECT_EQ(last, 99);
    EXPECT_EQ(TransferPercent(TransferShownBytes(total, 0, total), total), 100);
}

struct RateCase {
    const char* name;
    int64_t done, resume, total, elapsed;
    bool complete;
    // Shown from 4 seconds on, until a known total is reached. It can be true with a rate of 0: 3
    // bytes in 4 seconds round down to 0, and then no time left is given, as there is nothing to
    // divide by.
    bool rateShown;
    // done / elapsed, without the resumed bytes. These do count towards what is left: 4000 bytes
    // in 4 s after a resume at 50000 make 1000 bytes/s, with 46000 bytes or 46 s to go.
    int64_t rate;
    bool remainingShown;
    // Whole minutes of the time left, with the remainder in seconds: 96000 bytes at 1000 bytes/s
    // are 96 s, so 1 and 36.
    int64_t minutes;
    int seconds;
};

TEST(TransferRate, SpeedAndTimeLeft) {
    const RateCase cases[] = {
        {"below 4 seconds nothing", 4000, 0, 100000, 3, false, false, 0, false, 0, 0},
        {"a clock set back counts as none", 4000, 0, 100000, -10, false, false, 0, false, 0, 0},
        {"at 4 seconds", 4000, 0, 100000, 4, false, true, 1000, true, 1, 36},
        // 96,000 left at 1,000 bytes/s.
        {"exact minutes", 40000, 0, 100000, 40, false, true, 1000, true, 1, 0},
        {"resumed bytes are not speed", 4000, 50000, 100000, 4, false, true, 1000, true, 0, 46},
        {"done at the total: no speed", 100000, 0, 100000, 100, true, false, 0, false, 0, 0},
        {"past the total: no speed", 120000, 0, 100000, 100, true, false, 0, false, 0, 0},
        {"resume reaching the total", 50000, 50000, 100000, 100, true, false, 0, false, 0, 0},
        {"speed 0: no time left", 3, 0, 100000, 4, false, true, 0, false, 0, 0},
        {"unknown size: speed only", 8000, 0, 0, 4, false, true, 2000, false, 0, 0},
        {"unknown mark: speed only", 8000, 0, XFER_UNKNOWN_SIZE, 8, false, true, 1000, false, 0, 0},
        // 10 GB at 1 MB/s, half-way: 5,000 s left.
        {"10 GB", 5'000'000'000, 0, 10'000'000'000, 5000, false, true, 1'000'000, true, 83, 20},
        // 8 GiB left at 1 byte/s: minutes far beyond 32 bits of seconds.
        {"slow and huge", 8, 0, 8 * kGiB + 8, 8, false, true, 1, true, 8 * kGiB / 60,
         static_cast<int>(8 * kGiB % 60)},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TransferProgressView v = ComputeTransferProgress(c.done, c.resume, c.total, c.elapsed);
        EXPECT_EQ(v.bComplete, c.complete);
        EXPECT_EQ(v.bRateShown, c.rateShown);
        // A hidden figure must still be 0 here, so each row also fixes the numbers behind figures
        // that are not shown.
        EXPECT_EQ(v.nBytesPerSecond, c.rate);
        EXPECT_EQ(v.bRemainingShown, c.remainingShown);
        EXPECT_EQ(v.nRemainingMinutes, c.minutes);
        EXPECT_EQ(v.nRemainingSeconds, c.seconds);
        // Hidden means an empty text, which keeps a speed that is not shown apart from a real
        // speed of "0".
        EXPECT_EQ(std::string(v.szBytesPerSecond), c.rateShown ? std::to_string(c.rate) : "");
        EXPECT_EQ(std::string(v.szRemainingMinutes), c.remainingShown ? std::to_string(c.minutes) : "");
        EXPECT_EQ(std::string(v.szRemainingSeconds), c.remainingShown ? std::to_string(c.seconds) : "");
    }
}

TEST(TransferFigure, TheLargestFiguresFit) {
    char text[kTransferFigureChars];
    FormatTransferFigure(kMax, text);
    EXPECT_STREQ(text, "9223372036854775807");
    // The longest text there is: a sign and 19 digits, so the buffer needs 21 characters with the
    // terminator. This value also has no positive counterpart in int64_t, so simply negating it
    // before formatting would overflow.
    FormatTransferFigure(std::numeric_limits<int64_t>::min(), text);
    EXPECT_STREQ(text, "-9223372036854775808");
    // The buffer still holds the 20 characters from before, so this passes only if the terminator
    // is written right after the digit.
    FormatTransferFigure(0, text);
    EXPECT_STREQ(text, "0");
}

TEST(TransferNames, ProtocolsAndDirections) {
    EXPECT_EQ(GetProtocolName(PROT_XMODEM_SUM), "XMODEM 128/SUM");
    EXPECT_EQ(GetProtocolName(PROT_XMODEM_1K), "XMODEM 1K/CRC");
    EXPECT_EQ(GetProtocolName(PROT_YMODEM_G_BATCH), "YMODEM-G-Batch");
    EXPECT_EQ(GetProtocolName(PROT_ZMODEM), "ZMODEM");
    EXPECT_EQ(GetProtocolName(PROT_BPLUS), "B Plus");
    EXPECT_EQ(GetProtocolName(PROT_TRANSIT), "TransIt");
    const std::string unset = "\x96\xa2\x90\xdd\x92\xe8";  // "未設定"
    // Codes outside the list, negative ones and PROT_ASK included, must get the fallback name.
    for (int other : {-1, 12, int{PROT_ASK}, 1000}) EXPECT_EQ(GetProtocolName(other), unset) << other;
    // Relies on the protocol codes being consecutive from PROT_XMODEM_SUM to PROT_TRANSIT. A code
    // added after PROT_TRANSIT is not covered until this bound moves.
    for (int p = PROT_XMODEM_SUM; p <= PROT_TRANSIT; ++p) EXPECT_NE(GetProtocolName(p), unset) << p;

    EXPECT_EQ(GetDirectionName(XFER_SEND), "\x91\x97\x90\x4d");     // "送信"
    EXPECT_EQ(GetDirectionName(XFER_RECEIVE), "\x8e\xf3\x90\x4d");  // "受信"
    // Unlike protocols, a direction that is neither send nor receive gets an empty name, not the
    // fallback.
    EXPECT_EQ(GetDirectionName(XFER_BY_HOST), "");
    EXPECT_EQ(GetDirectionName(0), "");
}

}  // namespace
