// ZMODEM over joined pseudo-terminals with a 50 MB file, in one run: our receive from sz, our send to
// rz, and sz to rz over the same kind of link. Reports each in bytes per second, and our two against
// lrzsz's as ratios (above 1: faster than lrzsz).
//
// The receive runs as the program runs a download the host starts: sz's request reaches a terminal
// document, whose emulator asks for the download, and the receive answers from there; it is timed from
// sz's start, as sz to rz is. A receive that is already running when the request comes (started by hand
// before the host's sz) pauses after it before it answers; that case is measured too and shown apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/transfer/host_start.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/zmodem_link.h"
#include "transfer/zmodem.h"

namespace {

constexpr std::size_t kFileBytes = 50u << 20;

enum class Start { kByHost, kBeforeTheRequest };

// Seconds of one transfer, or a negative number when it failed.
double OurReceive(const std::string& data, Start how) {
    xfertest::ZmLink link;
    kvtest::WriteFileBytes(link.theirs / "big.bin", data);
    const auto start = std::chrono::steady_clock::now();
    if (!link.StartPeer({"sz", "-q", "big.bin"})) return -1;
    if (how == Start::kByHost) {
        std::string text;
        if (xfertest::WatchForDownload(link.relay.OurDevice(), PROT_ZMODEM, &text, 10000) != 1) return -1;
    }
    XferOptions o;
    o.protocol = PROT_ZMODEM;
    o.direction = XFER_RECEIVE;
    o.receivePath = link.ours.Path();
    const XferOutcome outcome = link.RunOurs(o);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok =
        outcome.result == 0 && link.PeerExit() == 0 && kvtest::ReadFileBytes(link.ours / "big.bin") == data;
    return ok ? seconds : -1;
}

double OurSend(const std::string& data) {
    xfertest::ZmLink link;
    kvtest::WriteFileBytes(link.ours / "big.bin", data);
    // From rz's start, as sz to rz counts both starts.
    const auto start = std::chrono::steady_clock::now();
    if (!link.StartPeer({"rz", "-q"})) return -1;
    XferOptions o;
    o.protocol = PROT_ZMODEM;
    o.direction = XFER_SEND;
    o.files = {link.ours / "big.bin"};
    const XferOutcome outcome = link.RunOurs(o);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok =
        outcome.result == 0 && link.PeerExit() == 0 && kvtest::ReadFileBytes(link.theirs / "big.bin") == data;
    return ok ? seconds : -1;
}

// sz on one end, rz on the other: from sz's start to rz's end, less nothing (both start at once).
double LrzszAlone(const std::string& data) {
    xfertest::ZmLink link;
    kvtest::WriteFileBytes(link.theirs / "big.bin", data);
    peers::PeerProcess receiver;
    peers::PeerProcess::Options ro;
    ro.terminal = link.relay.OurDevice();
    ro.workingFolder = link.ours.Path();
    ro.environment = {{"LD_PRELOAD", peers::NoFlushLibraryPath()}};
    const auto start = std::chrono::steady_clock::now();
    if (!receiver.Start({"rz", "-q"}, ro)) return -1;
    if (!link.StartPeer({"sz", "-q", "big.bin"})) return -1;
    const auto status = receiver.Wait(xfertest::kZmTransferBoundMs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = status && receiver.ExitCode() == 0 && link.PeerExit() == 0 &&
                    kvtest::ReadFileBytes(link.ours / "big.bin") == data;
    return ok ? seconds : -1;
}

// Rounds of the three transfers, taken in turn so that a busy moment of the machine falls on all of
// them alike; each figure is the median of its rounds.
constexpr int kRounds = 5;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_ZmodemAgainstLrzsz(benchmark::State& state) {
    const std::string data = xfertest::Pattern(kFileBytes, 42);
    for (auto _ : state) {
        std::vector<double> receive, early, send, lrzsz;
        for (int round = 0; round < kRounds; ++round) {
            receive.push_back(OurReceive(data, Start::kByHost));
            send.push_back(OurSend(data));
            lrzsz.push_back(LrzszAlone(data));
            early.push_back(OurReceive(data, Start::kBeforeTheRequest));
            if (receive.back() <= 0 || send.back() <= 0 || lrzsz.back() <= 0 || early.back() <= 0) {
                state.SkipWithError("a transfer failed");
                return;
            }
        }
        const double r = Median(receive);
        const double e = Median(early);
        const double s = Median(send);
        const double l = Median(lrzsz);
        const double bytes = static_cast<double>(kFileBytes);
        state.SetIterationTime(r + e + s + l);
        state.counters["our_receive_Bps"] = bytes / r;
        state.counters["our_send_Bps"] = bytes / s;
        state.counters["sz_to_rz_Bps"] = bytes / l;
        state.counters["receive_ratio"] = l / r;
        state.counters["send_ratio"] = l / s;
        state.counters["receive_before_request_ratio"] = l / e;
        std::printf(
            "ZMODEM, 50 MB, median of %d rounds: our receive %.1f MB/s, our send %.1f MB/s, sz to rz %.1f "
            "MB/s; ratios %.2f and %.2f. A receive running before sz's request (it pauses %d ms after it): "
            "%.1f MB/s, ratio %.2f\n",
            kRounds, bytes / r / 1e6, bytes / s / 1e6, bytes / l / 1e6, l / r, l / s, zm::kRqinitPauseMs,
            bytes / e / 1e6, l / e);
    }
}
BENCHMARK(BM_ZmodemAgainstLrzsz)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
