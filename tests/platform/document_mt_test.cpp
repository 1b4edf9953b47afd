/*
 * While one thread holds the document lock, even after a nested release, another thread's try for
 * it must fail.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/document.h"

namespace {

TEST(DocumentLock, IsRecursiveAndOneForAllDocuments) {
    platform::DocumentsLocked outer;
    {
        platform::DocumentsLocked inner;  // the same thread takes it again
    }
    bool taken = true;
    std::thread other([&] { taken = platform::DocumentLock().TryLock(); });
    other.join();
    EXPECT_FALSE(taken);
}

}  // namespace
