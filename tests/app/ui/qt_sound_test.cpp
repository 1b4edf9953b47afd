// The sound output on Qt Multimedia, as far as a machine without audio shows it: asking for a device
// and playing neither hang nor crash, a real small wave file is taken, and a missing or broken one is
// refused silently (as the program's sounds are: no fallback, no message).
#include "app/ui/qt_sound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

// A mono 16-bit PCM wave file of `samples` samples at 8000 Hz: a short tone.
std::string Wave(int samples) {
    auto put16 = [](std::string& s, uint32_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto put32 = [&](std::string& s, uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    const uint32_t rate = 8000, bytes = static_cast<uint32_t>(samples) * 2;
    std::string w = "RIFF";
    put32(w, 36 + bytes);
    w += "WAVEfmt ";
    put32(w, 16);
    put16(w, 1);  // PCM
    put16(w, 1);  // mono
    put32(w, rate);
    put32(w, rate * 2);
    put16(w, 2);
    put16(w, 16);
    w += "data";
    put32(w, bytes);
    for (int i = 0; i < samples; ++i)
        put16(w, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 2 * 3.14159 * 440 / rate))));
    return w;
}

// Spins the loop until the output has settled on a file (or the time is up).
QtSoundOutput::State Settled(QtSoundOutput& out) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        QtSoundOutput::State s = out.LastState();
        if (s == QtSoundOutput::State::kReady || s == QtSoundOutput::State::kError) return s;
        QTest::qWait(20);
    }
    return out.LastState();
}

class QtSoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No sound server on this machine, and none to be found elsewhere.
        ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    }
    kvtest::TempFolder folder_{"sound"};
};

TEST_F(QtSoundTest, AskingForADeviceWithoutAnAudioServerReturnsAtOnce) {
    QtSoundOutput out;
    QElapsedTimer timer;
    timer.start();
    const bool device = out.HasDevice();
    EXPECT_LT(timer.elapsed(), 5000) << "the device question hung";
    // Nothing plays here: the answer is what the application object keeps as m_bHasWaveDevice.
    EXPECT_FALSE(device);
}

TEST_F(QtSoundTest, ARealWaveFileIsTakenAndMissingOrBrokenOnesAreRefusedSilently) {
    QtSoundOutput out;
    EXPECT_EQ(out.LastState(), QtSoundOutput::State::kNone);
    const std::string good = folder_ / "tada.wav";
    kvtest::WriteFileBytes(good, Wave(800));
    const std::string broken = folder_ / "broken.wav";
    kvtest::WriteFileBytes(broken, "RIFF this is no wave at all");
    struct Case {
        std::string path;
        QtSoundOutput::State state;
    };
    const Case cases[] = {
        {good, QtSoundOutput::State::kReady},
        {folder_ / "missing.wav", QtSoundOutput::State::kError},
        {broken, QtSoundOutput::State::kError},
        // After a refused one, a good one plays again; a second play of it cuts the first off.
        {good, QtSoundOutput::State::kReady},
        {good, QtSoundOutput::State::kReady},
    };
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        out.PlayAsync(c.path);
        EXPECT_LT(timer.elapsed(), 1000) << c.path << ": playing did not return at once";
        EXPECT_EQ(Settled(out), c.state) << c.path;
    }
}

}  // namespace
