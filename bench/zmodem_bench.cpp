// ZMODEM over joined pseudo-terminals with a 50 MB file, in one run: our receive from sz, our send to
// rz, and sz to rz over the same kind of link. Reports each in bytes per second, and our two against
// lrzsz's as ratios (above 1: faster than lrzsz).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/zmodem_link.h"

namespace {

constexpr std::size_t kFileBytes = 50u << 20;

// Seconds of one transfer, or a negative number when it failed.
double OurReceive(const std::string& data) {
    xfertest::ZmLink link;
    kvtest::WriteFileBytes(link.theirs / "big.bin", data);
    if (!link.StartPeer({"sz", "-q", "big.bin"})) return -1;
    XferOptions o;
    o.protocol = PROT_ZMODEM;
    o.direction = XFER_RECEIVE;
    o.receivePath = link.ours.Path();
    const XferOutcome outcome = link.RunOurs(o);
    const bool ok =
        outcome.result == 0 && link.PeerExit() == 0 && kvtest::ReadFileBytes(link.ours / "big.bin") == data;
    return ok ? outcome.seconds : -1;
}

double OurSend(const std::string& data) {
    xfertest::ZmLink link;
    kvtest::WriteFileBytes(link.ours / "big.bin", data);
    if (!link.StartPeer({"rz", "-q"})) return -1;
    XferOptions o;
    o.protocol = PROT_ZMODEM;
    o.direction = XFER_SEND;
    o.files = {link.ours / "big.bin"};
    const XferOutcome outcome = link.RunOurs(o);
    const bool ok =
        outcome.result == 0 && link.PeerExit() == 0 && kvtest::ReadFileBytes(link.theirs / "big.bin") == data;
    return ok ? outcome.seconds : -1;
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

void BM_ZmodemAgainstLrzsz(benchmark::State& state) {
    const std::string data = xfertest::Pattern(kFileBytes, 42);
    for (auto _ : state) {
        const double receive = OurReceive(data);
        const double send = OurSend(data);
        const double lrzsz = LrzszAlone(data);
        if (receive <= 0 || send <= 0 || lrzsz <= 0) {
            state.SkipWithError("a transfer failed");
            return;
        }
        const double bytes = static_cast<double>(kFileBytes);
        state.SetIterationTime(receive + send + lrzsz);
        state.counters["our_receive_Bps"] = bytes / receive;
        state.counters["our_send_Bps"] = bytes / send;
        state.counters["sz_to_rz_Bps"] = bytes / lrzsz;
        state.counters["receive_ratio"] = lrzsz / receive;
        state.counters["send_ratio"] = lrzsz / send;
        std::printf(
            "ZMODEM, 50 MB: our receive %.1f MB/s, our send %.1f MB/s, sz to rz %.1f MB/s; "
            "ratios %.2f and %.2f\n",
            bytes / receive / 1e6, bytes / send / 1e6, bytes / lrzsz / 1e6, lrzsz / receive, lrzsz / send);
    }
}
BENCHMARK(BM_ZmodemAgainstLrzsz)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
