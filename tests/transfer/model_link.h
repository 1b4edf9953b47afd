// A far-end model (a program of tests/transfer/models, run by its command line) on one end of a
// relay that may damage the line, our xfer session with the real transfer thread on the other.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "line/line_context.h"
#include "tests/peers/peer_process.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/sha256_file.h"
#include "tests/transfer/zmodem_link.h"
#include "tools/xfer/xfer_session.h"

namespace xfertest {

inline std::string ModelPath(const std::string& name) {
    return std::string(KV_BINARY_DIR) + "/tests/transfer/models/" + name;
}

class ModelLink {
  public:
    static constexpr int kTransferBoundMs = 90000;
    static constexpr int kPeerExitMs = 30000;

    ModelLink(std::string program, int protocol, RelayFaults toModel = {}, RelayFaults fromModel = {})
        : bridge(toModel, fromModel), program_(ModelPath(program)), protocol_(protocol) {}
    NoisyRelay bridge;
    kvtest::TempFolder ours{"ml_ours"};
    kvtest::TempFolder theirs{"ml_model"};
    peers::PeerProcess host;
    bool hostStarted = false;

    // Our side to its end (cancelled after `cancelAfterMs`), the model started once our port is open
    // with `args` after its --line.
    XferOutcome Run(const std::vector<std::string>& args, XferOptions options, int cancelAfterMs = kTransferBoundMs) {
        options.protocol = protocol_;
        // As the command line sets it.
        options.direction = options.files.empty() ? XFER_RECEIVE : XFER_SEND;
        options.device = bridge.OurDevice();
        std::vector<std::string> argv = {program_, "--line", bridge.PeerDevice()};
        argv.insert(argv.end(), args.begin(), args.end());
        XferSession session(options);
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::milliseconds(cancelAfterMs), [&] { return done; }))
                session.Cancel();
        });
        XferOutcome outcome = session.Run([&] {
            peers::PeerProcess::Options o;
            o.workingFolder = theirs.Path();
            hostStarted = host.Start(argv, o);
            EXPECT_TRUE(hostStarted) << host.Error();
            if (!hostStarted) session.Cancel();
        });
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        watchdog.join();
        return outcome;
    }

    // The model's exit code; -1 when it had to be killed.
    int HostExit() {
        if (!hostStarted) return -2;
        if (!host.Wait(kPeerExitMs)) {
            host.Kill();
            return -1;
        }
        return host.ExitCode();
    }

  private:
    std::string program_;
    int protocol_;
};

inline std::string Describe(const XferOutcome& o) {
    std::string s = FormatXferOutcome(o);
    for (const std::string& m : o.messages) s += "\n  " + m;
    return s;
}

inline void ExpectSameDigest(const std::string& got, const std::string& sent) {
    const std::string digest = Sha256OfFile(sent);
    ASSERT_EQ(digest.size(), 64u) << "sha256sum could not read " << sent;
    EXPECT_EQ(Sha256OfFile(got), digest) << got << " differs from " << sent;
}

}  // namespace xfertest
