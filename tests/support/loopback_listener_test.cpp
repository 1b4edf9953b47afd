#include "tests/support/loopback_listener.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvtest::Listener;

// A connected client socket to `listener`'s address, or -1.
int ConnectTo(const Listener& listener) {
    const int fd = ::socket(listener.address()->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, listener.address(), listener.address_length()) == 0) return fd;
    ::close(fd);
    return -1;
}

TEST(Listener, TakesAConnectionOnThePortItReports) {
    Listener listener;
    ASSERT_TRUE(listener.ok()) << listener.Error();
    EXPECT_EQ(listener.Error(), "");
    EXPECT_NE(listener.port(), 0);
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(listener.address())->sin_port), listener.port());

    const int client = ConnectTo(listener);
    ASSERT_GE(client, 0);
    const int accepted = listener.Accept(5000);
    EXPECT_GE(accepted, 0);
    ::close(accepted);
    ::close(client);

    // Nobody else waits: the accept gives up instead of blocking.
    EXPECT_EQ(listener.Accept(20), -1);

    listener.Close();
    EXPECT_FALSE(listener.ok());
    EXPECT_EQ(ConnectTo(listener), -1) << "the port still listens after Close";
}

// A listener that could not be set up says so, and which step failed, rather than offering a port of 0.
TEST(Listener, ASetupThatFailsIsVisible) {
    struct Case {
        const char* host;
        const char* error_start;
    };
    const Case cases[] = {
        {"localhost", "not a numeric address: localhost"},
        // TEST-NET-1: no interface here has it, so the bind is refused.
        {"192.0.2.1", "bind: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const Listener listener(4, c.host);
        EXPECT_FALSE(listener.ok());
        EXPECT_EQ(listener.Error().rfind(c.error_start, 0), 0u) << listener.Error();
        EXPECT_EQ(listener.fd(), -1);
        EXPECT_EQ(listener.port(), 0);
    }
}

}  // namespace
