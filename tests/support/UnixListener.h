#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace testsupport {

// A Unix socket listening at a path, closed when it goes: an address where something takes
// a client's connections and then does whatever the test makes it do with them.
class UnixListener {
public:
    UnixListener() = default;
    ~UnixListener() {
        if (m_fd >= 0) ::close(m_fd);
    }
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;

    // Binds to path and listens with room for `backlog` waiting connections; false, with
    // the test failed, when that cannot be done.
    bool Listen(const std::string& path, int backlog) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_GE(m_fd, 0);
        if (m_fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof addr.sun_path);
        if (path.size() >= sizeof addr.sun_path) return false;
        std::strcpy(addr.sun_path, path.c_str());
        const bool bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        EXPECT_TRUE(bound) << path;
        const bool listening = bound && ::listen(m_fd, backlog) == 0;
        EXPECT_TRUE(!bound || listening) << path;
        return listening;
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

}  // namespace testsupport
