/*
 * Checks the private runtime folder, the framing of messages, the listening socket and the count
 * of running instances. Each test gets a new folder that XDG_RUNTIME_DIR points at, so tests share
 * nothing with each other or with a running program. Frames and fields are tested in memory, while
 * the listener works on a name inside the private folder and the last test forks a child to show a
 * lock ending with its process.
 */
#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/instance.h"

namespace {

class LocalSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv_local_XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array.
        root_ = ::mkdtemp(pattern);
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(root_);
    }
    std::string root_;
};

TEST_F(LocalSocketTest, TheRuntimeFolderIsMadePrivate) {
    std::string error;
    std::string folder = platform::local::PrivateRuntimeFolder(&error);
    ASSERT_EQ(folder, root_ + "/kovlin/") << error;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LocalSocketTest, AFolderOthersMayEnterOrALinkIsRefused) {
    std::string folder = root_ + "/kovlin";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The umask can take bits away from the mode given to mkdir. With a umask of 077 the folder
    // would be 0700 and would be accepted, so chmod sets the mode for certain.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    std::string error;
    EXPECT_EQ(platform::local::PrivateRuntimeFolder(&error), "");
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;

    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    std::string elsewhere = root_ + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    // The target is the user's own and has mode 0700, so the link itself must be what causes the
    // refusal.
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    EXPECT_EQ(platform::local::PrivateRuntimeFolder(&error), "");
}

TEST_F(LocalSocketTest, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    std::string folder = root_ + "/kovlin";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_EQ(platform::local::PrivateRuntimeFolder(&error), "");
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

TEST_F(LocalSocketTest, FramesComeApartAsTheyWereSentHoweverTheBytesArrive) {
    std::string stream = platform::local::EncodeFrame("one") + platform::local::EncodeFrame("") +
                         platform::local::EncodeFrame(std::string("t\0o", 3));
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, stream.size()}) {
        platform::local::FrameAssembler in;
        std::vector<std::string> got;
        for (std::size_t i = 0; i < stream.size(); i += chunk) {
            // One chunk may complete no frame or several, so Next is called until it has none left
            // after every Feed.
            ASSERT_TRUE(in.Feed(std::string_view(stream).substr(i, chunk)));
            std::string p;
            while (in.Next(&p)) got.push_back(p);
        }
        ASSERT_EQ(got.size(), 3u) << chunk;
        EXPECT_EQ(got[0], "one");
        EXPECT_EQ(got[1], "");
        EXPECT_EQ(got[2], std::string("t\0o", 3));
    }
    platform::local::FrameAssembler bad;
    const std::string head("\x01\x00\x01\x00", 4);  // 65537 bytes announced
    // The length is stored lowest byte first: 1 + 1 * 65536 = 65537. It is refused on the header
    // alone, before any payload arrives.
    EXPECT_FALSE(bad.Feed(std::string_view(head.data(), 4)));
    EXPECT_TRUE(bad.Broken());
}

TEST_F(LocalSocketTest, FieldsReadBackAndAShortPayloadIsRefused) {
    std::string payload;
    platform::local::AppendField(&payload, "a\"]");
    platform::local::AppendField(&payload, "");
    std::size_t pos = 0;
    std::string f;
    ASSERT_TRUE(platform::local::TakeField(payload, &pos, &f));
    EXPECT_EQ(f, "a\"]");
    ASSERT_TRUE(platform::local::TakeField(payload, &pos, &f));
    EXPECT_EQ(f, "");
    // Both fields are used up, so the take fails. The empty field before was a success: only the
    // return value tells the end, not an empty f.
    EXPECT_FALSE(platform::local::TakeField(payload, &pos, &f));
    std::string cut = payload.substr(0, 5);
    pos = 0;
    // Five bytes end inside the first field, and the part that is there must not be returned as if
    // it were whole.
    EXPECT_FALSE(platform::local::TakeField(cut, &pos, &f));
}

TEST_F(LocalSocketTest, ASecondListenerOnTheSameNameFails) {
    std::string folder = platform::local::PrivateRuntimeFolder(nullptr);
    std::string error;
    auto first = platform::local::Listen(folder + "s", &error);
    ASSERT_TRUE(first) << error;
    auto second = platform::local::Listen(folder + "s", &error);
    EXPECT_FALSE(second);
    platform::local::UniqueFd conn;
    // The failed second attempt must not have taken the name away from the first listener, which
    // still answers.
    EXPECT_EQ(platform::local::Connect(folder + "s", 1000, &conn),
              platform::local::ConnectResult::kConnected);
    EXPECT_EQ(platform::local::Connect(folder + "none", 1000, &conn),
              platform::local::ConnectResult::kNoServer);
}

TEST_F(LocalSocketTest, InstancesCountOthersAndALockLeftByADeadProcessIsNotCounted) {
    platform::instance::Registration first;
    EXPECT_EQ(first.Join(), 0);
    EXPECT_EQ(first.CountOthers(), 0);

    // A child joins and ends without leaving: the system drops its lock, and it no longer counts.
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipefd[0]);
        platform::instance::Registration mine;
        char n = static_cast<char>(mine.Join());
        if (::write(pipefd[1], &n, 1) != 1) ::_exit(2);
        for (;;) ::pause();  // until killed, still holding its lock
    }
    ::close(pipefd[1]);
    char seen = -1;
    // Waits until the child has joined, so the count below cannot come too early.
    ASSERT_EQ(::read(pipefd[0], &seen, 1), 1);
    EXPECT_EQ(seen, 1);  // the child found this process
    EXPECT_EQ(first.CountOthers(), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipefd[0]);
    // kill only sends the signal; waiting for the child above makes sure that it has ended before
    // this count.
    EXPECT_EQ(first.CountOthers(), 0);

    first.Leave();
    platform::instance::Registration again;
    EXPECT_EQ(again.Join(), 0);
}

}  // namespace
