#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

uint32_t AsDword(const RegValue& v) {
    uint32_t d = 0;
    for (int i = 3; i >= 0; --i) d = d << 8 | static_cast<uint8_t>(v.data[i]);
    return d;
}

// Worker threads read settings while the user-interface thread changes and saves them: every read sees a
// whole value, and never an older one than it saw before.
TEST(RegistryThreads, ReadersSeeWholeValuesWhileTheWriterSaves) {
    const kvtest::TempFolder folder("registry_mt");
    const std::string& dir = folder.Path();
    {
        RegistryHive hive(dir, HiveAccess::ReadWrite);
        ASSERT_TRUE(
            hive.CreateKey("Software\\Brasko\\Kovlin\\Settings").SetValue("Counter", RegValue::Dword(0)));

        std::atomic<bool> stop{false};
        std::atomic<int> badReads{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&] {
                uint32_t last = 0;
                while (!stop.load()) {
                    RegKey key = hive.OpenKey("software\\brasko\\kovlin\\settings");
                    std::optional<RegValue> v = key.QueryValue("counter");
                    if (!v || v->type != RegType::Dword || v->data.size() != 4 || AsDword(*v) < last) {
                        ++badReads;
                        continue;
                    }
                    last = AsDword(*v);
                }
            });
        }
        for (uint32_t i = 1; i <= 200; ++i) {
            RegKey key = hive.CreateKey("Software\\Brasko\\Kovlin\\Settings");
            // EXPECT, not ASSERT: the readers must still be stopped and joined.
            EXPECT_TRUE(key.SetValue("Counter", RegValue::Dword(i)));
            EXPECT_TRUE(key.SetValue("Text", RegValue::String(std::string(i, 'x'))));
            EXPECT_TRUE(key.Close());  // saves, while the readers go on
        }
        stop = true;
        for (auto& r : readers) r.join();
        EXPECT_EQ(badReads.load(), 0);
    }
    RegistryHive again(dir, HiveAccess::ReadOnly);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.OpenKey("Software\\Brasko\\Kovlin\\Settings").QueryValue("Counter"),
              RegValue::Dword(200));
}

}  // namespace
}  // namespace platform
