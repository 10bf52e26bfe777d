#pragma once
// A FAKE MySQL server that answers every connection with one error packet instead of its
// greeting, as a hostile or broken server may: 127.0.0.1 on a free port, the error code and
// message bytes (any bytes) chosen by the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace varnel::fakes {

class FakeMysqlErrorServer {
 public:
  FakeMysqlErrorServer(std::uint16_t code, std::string message) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    listen(fd_, 8);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Packet: 3-byte length, sequence 0, then 0xFF, the code (little-endian), the message.
    std::string payload = "\xFF";
    payload.push_back(static_cast<char>(code & 0xFF));
    payload.push_back(static_cast<char>(code >> 8));
    payload += message;
    packet_.push_back(static_cast<char>(payload.size() & 0xFF));
    packet_.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
    packet_.push_back(static_cast<char>((payload.size() >> 16) & 0xFF));
    packet_.push_back('\0');
    packet_ += payload;
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeMysqlErrorServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  FakeMysqlErrorServer(const FakeMysqlErrorServer&) = delete;
  FakeMysqlErrorServer& operator=(const FakeMysqlErrorServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      (void)!write(client, packet_.data(), packet_.size());
      close(client);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string packet_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace varnel::fakes
