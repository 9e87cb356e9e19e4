// A loopback client of the debug server running in the test's own process: it starts the server on a
// free port, connects, and collects the reply lines that a request (or any code that answers through
// the server) produces. The end of a batch of replies is a line with an id of its own queued after it,
// so nothing waits on a timer. Also a client of the debug server of a program the test started.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "debug_server.h"

namespace debug_test {

// A port for a program or server the test starts, free a moment ago. It is taken below the kernel's
// range of ephemeral ports, so no outgoing connection of any process on the machine can take it as its
// source port between this check and the bind; the start point depends on the process, so test
// programs running side by side try different ports first.
inline int free_port() {
    static int next = 20000 + static_cast<int>(getpid() % 6000) * 2;
    for (int tries = 0; tries < 12000; ++tries) {
        const int port = next;
        next = next + 1 >= 32768 ? 20000 : next + 1;
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        close(fd);
        if (bound)
            return port;
    }
    return 0;
}

inline int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A client of the debug server of a program the test started: one request line out, its reply (or an
// awaited event) back. Every wait is bounded by a deadline.
class RemoteClient {
  public:
    RemoteClient() = default;
    RemoteClient(const RemoteClient &) = delete;
    RemoteClient &operator=(const RemoteClient &) = delete;
    ~RemoteClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Connects as soon as the program's server listens, trying for at most 30 s.
    bool connect(int port) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((fd_ = connect_to(port)) < 0) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            poll(nullptr, 0, 20);
        }
        return true;
    }

    // The next whole line that contains part, reading for at most 30 s; empty when none came.
    std::string line_with(const std::string &part) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
                const std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                if (line.find(part) != std::string::npos)
                    return line;
            }
            if (std::chrono::steady_clock::now() > end)
                return "";
            pollfd pf{fd_, POLLIN, 0};
            if (poll(&pf, 1, 50) == 1) {
                char buf[4096];
                const ssize_t n = recv(fd_, buf, sizeof buf, 0);
                if (n <= 0)
                    return "";
                pending_.append(buf, static_cast<size_t>(n));
            }
        }
    }

    // Sends {"id":N,"cmd":...} (N counting from 1) and returns the reply line.
    std::string request(const std::string &cmd_and_args) {
        const std::string id = std::to_string(next_id_++);
        const std::string line = "{\"id\":" + id + ",\"cmd\":" + cmd_and_args + "}\n";
        if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return "";
        return line_with("{\"id\":" + id + ",");
    }

  private:
    int fd_ = -1;
    std::string pending_;
    int next_id_ = 1;
};

class Client {
  public:
    // The id of the line that closes every batch; it never reaches the caller.
    static constexpr int kEndId = -424242;

    // Starts the server on a free port and connects; false when either fails.
    bool open() {
        dbg_shutdown(); // a server left open by an earlier test of this program
        port_ = free_port();
        dbg_start(port_);
        fd_ = connect_to(port_);
        if (fd_ < 0)
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!dbg_client_connected() && std::chrono::steady_clock::now() < end)
            dbg_poll();
        return dbg_client_connected();
    }

    void close_all() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        dbg_shutdown();
    }

    // Runs act (which answers through the server) and returns the lines it queued. The closing line is
    // queued right behind them, so all of it leaves in one flush.
    std::vector<std::string> collect(const std::function<void()> &act) {
        act();
        dbg_reply("{\"id\":%d,\"ok\":true}", kEndId);
        return until_end();
    }

    // Sends one request line, and the closing ping in the same segment, and returns the replies.
    std::vector<std::string> request(const std::string &line) {
        send_all(line + "\n{\"cmd\":\"ping\",\"id\":" + std::to_string(kEndId) + "}\n");
        return until_end();
    }

  private:
    void send_all(const std::string &text) {
        size_t sent = 0;
        while (fd_ >= 0 && sent < text.size()) {
            const ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }

    // Reads until the closing line, polling the server meanwhile.
    std::vector<std::string> until_end() {
        const std::string end = "{\"id\":" + std::to_string(kEndId) + ",";
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
            dbg_poll();
            char buf[65536];
            const ssize_t got = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (got == 0)
                break;
            if (got < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            pending_.append(buf, static_cast<size_t>(got));
            for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                if (line.rfind(end, 0) == 0)
                    return lines;
                lines.push_back(std::move(line));
            }
        }
        lines.push_back("(the server did not answer the closing ping)");
        return lines;
    }

    int port_ = 0;
    int fd_ = -1;
    std::string pending_;
};

} // namespace debug_test
