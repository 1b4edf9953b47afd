// The checks of the transfer protocols, and XMODEM-1K and YMODEM-G transfers from lrzsz over joined
// pseudo-terminals with the real transfer thread: bytes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/peers/peer_process.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/pty_bridge.h"
#include "tools/xfer/xfer_session.h"
#include "transfer/crc.h"

namespace {

// Repeatable pseudo-random bytes. The product wraps at 32 bits on purpose, and bits 16 to 23 are
// taken because the low bits of such a generator repeat early. The first step gives 3,554,416,254,
// so the first byte is 0xDC.
std::string Bytes(std::size_t size) {
    std::string s(size, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

void BM_Crc16(benchmark::State& state) {
    const std::string data = Bytes(static_cast<std::size_t>(state.range(0)));
    // DoNotOptimize keeps the result in use; without it the compiler could drop the call.
    for (auto _ : state) benchmark::DoNotOptimize(Crc16Update(0, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(128)->Arg(1024)->Arg(1 << 20);

void BM_Crc32(benchmark::State& state) {
    const std::string data = Bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Crc32Update(0xFFFFFFFFu, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(128)->Arg(1024)->Arg(1 << 20);

// One download of `size` bytes from an lrzsz sender; the time is the transfer's own.
void Download(benchmark::State& state, const std::vector<std::string>& senderArgs, int protocol,
              bool xmodem) {
    // Checked first, so that a machine without the sender reports a skip instead of a failed
    // transfer.
    if (peers::FindProgram(senderArgs[0]).empty()) {
        state.SkipWithError("lrzsz is not installed");
        return;
    }
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    kvtest::TempFolder theirs("xybench_peer");
    kvtest::WriteFileBytes(theirs / "data.bin", Bytes(size));
    int64_t bytes = 0;
    for (auto _ : state) {
        // Folder, terminals, peer and session are new for each transfer, so a received file never
        // meets one from the round before.
        kvtest::TempFolder ours("xybench_ours");
        xfertest::PtyBridge bridge;
        peers::PeerProcess peer;
        XferOptions options;
        options.protocol = protocol;
        options.direction = 2;  // receive
        // XMODEM sends no file name, so the receiver must be given the whole path; YMODEM sends
        // the name, and a folder is enough.
        options.receivePath = xmodem ? ours / "data.bin" : ours.Path();
        options.device = bridge.OurDevice();
        XferSession session(options);
        std::vector<std::string> argv = senderArgs;
        argv.push_back("data.bin");
        // The sender is started from inside Run. If it cannot start, Cancel ends the session,
        // which would otherwise wait for a peer that never comes. The references the lambda holds
        // stay valid because Run returns before they go.
        const XferOutcome outcome = session.Run([&] {
            peers::PeerProcess::Options o;
            o.terminal = bridge.PeerDevice();
            o.workingFolder = theirs.Path();
            o.environment = {{"LD_PRELOAD", peers::NoFlushLibraryPath()}};
            if (!peer.Start(argv, o)) session.Cancel();
        });
        if (outcome.result != 0) {
            state.SkipWithError(FormatXferOutcome(outcome).c_str());
            return;
        }
        // Sets the time by hand, so making folders, starting objects and waiting for the peer's
        // exit stay out of it.
        state.SetIterationTime(outcome.seconds);
        bytes += outcome.bytes;
        peer.Wait(5000);
    }
    state.SetBytesProcessed(bytes);
}

void BM_Xmodem1KFromSx(benchmark::State& state) {
    Download(state, {"sx", "-q", "-k"}, 2, true);
}
// 4 MiB is 4,096 blocks of 1,024 bytes. UseManualTime makes the benchmark take the times Download
// sets.
BENCHMARK(BM_Xmodem1KFromSx)->Arg(4 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_YmodemGFromSb(benchmark::State& state) {
    Download(state, {"sb", "-q", "-k"}, 6, false);
}
BENCHMARK(BM_YmodemGFromSb)->Arg(4 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
