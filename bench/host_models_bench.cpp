// The engines of B Plus, Quick-VAN and TransIt against their host models over joined
// pseudo-terminals, with the real transfer thread: bytes per second, beside the raw throughput of the
// same pair of pseudo-terminals measured in the same run (a copy of the bytes with no protocol).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "line/line_context.h"
#include "tests/peers/peer_process.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/pty_bridge.h"
#include "tests/transfer/xfer_rig.h"
#include "tools/xfer/xfer_session.h"
#include "transfer/transfer_codes.h"

namespace {

const std::string kModels = std::string(KV_BINARY_DIR) + "/tests/transfer/models/";

// Raw mode turns off echo, signal characters and carriage return or newline translation, so the
// bytes read at one end are exactly those written at the other and can be counted. O_NOCTTY keeps
// the device from becoming the controlling terminal. The caller closes the descriptor.
int OpenRaw(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Seconds to copy `data` from the peer's end of the bridge to ours, or a negative value.
double RawSeconds(xfertest::PtyBridge& bridge, const std::string& data) {
    const int from = OpenRaw(bridge.PeerDevice());
    const int to = OpenRaw(bridge.OurDevice());
    if (from < 0 || to < 0) {
        if (from >= 0) close(from);
        if (to >= 0) close(to);
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    // The writer needs its own thread: a pseudo-terminal buffers far less than the data, so
    // writing it all before the first read would block for good.
    std::thread writer([&] {
        for (std::size_t at = 0; at < data.size();) {
            const ssize_t n = write(from, data.data() + at, std::min<std::size_t>(4096, data.size() - at));
            if (n <= 0) break;
            // A write may take fewer bytes than asked, so the position moves by what was taken,
            // not by 4096.
            at += static_cast<std::size_t>(n);
        }
    });
    std::size_t got = 0;
    char buffer[8192];
    while (got < data.size()) {
        const ssize_t n = read(to, buffer, sizeof buffer);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // The thread uses `from` and `at` by reference to this frame, so it is joined before the
    // descriptors are closed.
    writer.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(from);
    close(to);
    // A short copy gives -1, so its time never passes for a full one.
    return got == data.size() ? seconds : -1;
}

// Downloads of `size` bytes from a host model; the counters give the line's raw rate beside ours.
void Download(benchmark::State& state, int protocol, const std::string& model,
              const std::vector<std::string>& modelArgs) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    kvtest::TempFolder theirs("hmbench_peer");
    const std::string data = xfertest::Pattern(size, 0);
    kvtest::WriteFileBytes(theirs / "data.bin", data);
    int64_t bytes = 0;
    double raw = 0;
    double ours = 0;
    for (auto _ : state) {
        kvtest::TempFolder folder("hmbench_ours");
        xfertest::PtyBridge bridge;
        // The raw copy finishes and closes its two descriptors before the session is given the
        // same bridge, so the two never compete for bytes.
        const double rawSeconds = RawSeconds(bridge, data);
        // Zero is refused along with the failures because the sum of these times is a divisor
        // below.
        if (rawSeconds <= 0) {
            state.SkipWithError("the raw copy failed");
            return;
        }
        raw += rawSeconds;
        peers::PeerProcess peer;
        XferOptions options;
        options.protocol = protocol;
        options.direction = XFER_RECEIVE;
        options.receivePath = folder.Path();
        options.device = bridge.OurDevice();
        XferSession session(options);
        std::vector<std::string> argv = {kModels + model, "--line", bridge.PeerDevice()};
        argv.insert(argv.end(), modelArgs.begin(), modelArgs.end());
        // The file goes last, so that it directly follows the final model argument, as in "--send"
        // and then the path.
        argv.push_back(theirs / "data.bin");
        // The peer is started from the callback handed to Run, not before it; if it can't start,
        // the session is cancelled from there.
        const XferOutcome outcome = session.Run([&] {
            peers::PeerProcess::Options o;
            o.workingFolder = theirs.Path();
            if (!peer.Start(argv, o)) session.Cancel();
        });
        if (outcome.result != 0) {
            state.SkipWithError(FormatXferOutcome(outcome).c_str());
            return;
        }
        // Only the session's own seconds count as the iteration's time, which leaves out the raw
        // copy and the setup. This needs UseManualTime on each registration.
        state.SetIterationTime(outcome.seconds);
        ours += outcome.seconds;
        bytes += outcome.bytes;
        peer.Wait(5000);
    }
    state.SetBytesProcessed(bytes);
    state.counters["raw_bytes_per_second"] = static_cast<double>(bytes) / raw;
    // Both sums cover the same transfers, so the ratio of times is the ratio of rates: 0.1 s raw
    // against 0.4 s ours gives 0.25, a quarter of the raw rate.
    state.counters["share_of_raw"] = raw / ours;
}

void BM_BPlusFromHostModel(benchmark::State& state) {
    Download(state, PROT_BPLUS, "bplus_host", {"--end-text", "$ ", "--download"});
}
BENCHMARK(BM_BPlusFromHostModel)->Arg(4 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QuickVanFromModel(benchmark::State& state) {
    Download(state, PROT_QUICKVAN, "quickvan_model", {"--send"});
}
BENCHMARK(BM_QuickVanFromModel)->Arg(4 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TransItFromModel(benchmark::State& state) {
    Download(state, PROT_TRANSIT, "transit_model", {"--send"});
}
BENCHMARK(BM_TransItFromModel)->Arg(4 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
