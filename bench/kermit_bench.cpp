// Kermit over joined pseudo-terminals, in one run: our receive from C-Kermit, our send to C-Kermit,
// and C-Kermit to C-Kermit over the same kind of link with the same protocol (window 1, 94-byte
// packets, block check 1). Reports each in bytes per second, and our two against C-Kermit's pair as
// ratios (above 1: faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/transfer/ckermit_peer.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/zmodem_link.h"

namespace {

constexpr std::size_t kFileBytes = 4u << 20;
// A receiver throws away what came before it opened its line: the sender starts after it.
constexpr auto kReceiverStart = std::chrono::milliseconds(300);

bool StartCKermit(peers::PeerProcess& peer, const std::string& device, const std::string& folder,
                  const std::vector<std::string>& files, const std::string& extra = "") {
    peers::PeerProcess::Options o;
    o.workingFolder = folder;
    return peer.Start(xfertest::CKermitArgv(device, files, extra), o);
}

// C-Kermit leaves most control bytes bare by default; we quote every one, as the basic protocol has it.
// The pair is measured both ways, so that the ratio that weighs the same bytes can be read as well.
constexpr char kQuoteEveryControl[] = "set prefixing all, ";

// Seconds of one transfer, or a negative number when it failed.
double OurReceive(const std::string& data) {
    xfertest::ZmLink link;
    kvtest::WriteFileBytes(link.theirs / "big.bin", data);
    if (!StartCKermit(link.peer, link.relay.PeerDevice(), link.theirs.Path(), {"big.bin"})) return -1;
    XferOptions o;
    o.protocol = PROT_KERMIT;
    o.direction = XFER_RECEIVE;
    o.receivePath = link.ours.Path();
    const XferOutcome outcome = link.RunOurs(o, 120000);
    const bool ok =
        outcome.result == 0 && link.PeerExit() == 0 && kvtest::ReadFileBytes(link.ours / "big.bin") == data;
    return ok ? outcome.seconds : -1;
}

double OurSend(const std::string& data) {
    xfertest::ZmLink link;
    kvtest::WriteFileBytes(link.ours / "big.bin", data);
    if (!StartCKermit(link.peer, link.relay.PeerDevice(), link.theirs.Path(), {})) return -1;
    std::this_thread::sleep_for(kReceiverStart);
    XferOptions o;
    o.protocol = PROT_KERMIT;
    o.direction = XFER_SEND;
    o.files = {link.ours / "big.bin"};
    const XferOutcome outcome = link.RunOurs(o, 120000);
    const bool ok =
        outcome.result == 0 && link.PeerExit() == 0 && kvtest::ReadFileBytes(link.theirs / "big.bin") == data;
    return ok ? outcome.seconds : -1;
}

// C-Kermit receiving on one end, C-Kermit sending on the other: from the sender's start to the
// receiver's end.
double CKermitAlone(const std::string& data, const std::string& extra) {
    xfertest::ZmLink link;
    kvtest::WriteFileBytes(link.theirs / "big.bin", data);
    peers::PeerProcess receiver;
    if (!StartCKermit(receiver, link.relay.OurDevice(), link.ours.Path(), {}, extra)) return -1;
    std::this_thread::sleep_for(kReceiverStart);
    const auto start = std::chrono::steady_clock::now();
    if (!StartCKermit(link.peer, link.relay.PeerDevice(), link.theirs.Path(), {"big.bin"}, extra)) return -1;
    const auto status = receiver.Wait(120000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = status && receiver.ExitCode() == 0 && link.PeerExit() == 0 &&
                    kvtest::ReadFileBytes(link.ours / "big.bin") == data;
    return ok ? seconds : -1;
}

// Rounds of the three transfers, taken in turn so that a busy moment of the machine falls on all of
// them alike; each figure is the median of its rounds.
constexpr int kRounds = 3;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_KermitAgainstCKermit(benchmark::State& state) {
    const std::string data = xfertest::Pattern(kFileBytes, 42);
    for (auto _ : state) {
        std::vector<double> receive, send, alone, quoting;
        for (int round = 0; round < kRounds; ++round) {
            receive.push_back(OurReceive(data));
            send.push_back(OurSend(data));
            alone.push_back(CKermitAlone(data, ""));
            quoting.push_back(CKermitAlone(data, kQuoteEveryControl));
            if (receive.back() <= 0 || send.back() <= 0 || alone.back() <= 0 || quoting.back() <= 0) {
                state.SkipWithError("a transfer failed");
                return;
            }
        }
        const double r = Median(receive);
        const double s = Median(send);
        const double k = Median(alone);
        const double q = Median(quoting);
        const double bytes = static_cast<double>(kFileBytes);
        state.SetIterationTime(r + s + k + q);
        state.counters["our_receive_Bps"] = bytes / r;
        state.counters["our_send_Bps"] = bytes / s;
        state.counters["ckermit_to_ckermit_Bps"] = bytes / k;
        state.counters["receive_ratio"] = k / r;
        state.counters["send_ratio"] = k / s;
        state.counters["ckermit_quoting_every_control_Bps"] = bytes / q;
        state.counters["send_ratio_same_quoting"] = q / s;
        std::printf(
            "Kermit, 4 MB, window 1, 94-byte packets, block check 1, median of %d rounds: our receive %.0f "
            "bytes/s, our send %.0f bytes/s, C-Kermit to C-Kermit %.0f bytes/s (%.0f quoting every control "
            "byte); ratios %.2f and %.2f (%.2f against the pair that quotes as we do)\n",
            kRounds, bytes / r, bytes / s, bytes / k, bytes / q, k / r, k / s, q / s);
    }
}
BENCHMARK(BM_KermitAgainstCKermit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
