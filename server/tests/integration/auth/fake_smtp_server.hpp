#pragma once
// A protocol-level fake SMTP server for tests (no mail server runs on the test machine): listens
// on a loopback port, answers the commands a client sends for one message at a time and keeps
// what it received. Plain text only; it never offers STARTTLS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnel::auth::testing {

class FakeSmtpServer {
 public:
  struct Message {
    std::string mail_from;
    std::vector<std::string> rcpt_to;
    std::string data;
  };

  FakeSmtpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeSmtpServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  int port() const { return port_; }

  std::vector<Message> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      session(fd);
      ::close(fd);
    }
  }

  static void say(int fd, const std::string& line) {
    const std::string out = line + "\r\n";
    (void)!::write(fd, out.data(), out.size());
  }

  // Reads one CRLF-terminated line; false when the peer is gone.
  bool read_line(int fd, std::string& buffer, std::string& line) {
    for (;;) {
      const auto end = buffer.find("\r\n");
      if (end != std::string::npos) {
        line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return true;
      }
      char chunk[4096];
      const auto n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void session(int fd) {
    std::string buffer, line;
    Message current;
    say(fd, "220 fake-smtp ready");
    while (read_line(fd, buffer, line)) {
      const std::string verb = line.substr(0, 4);
      if (verb == "EHLO" || verb == "HELO") {
        say(fd, "250 fake-smtp");
      } else if (verb == "MAIL") {
        current = Message{line.substr(line.find(':') + 1), {}, {}};
        say(fd, "250 OK");
      } else if (verb == "RCPT") {
        current.rcpt_to.push_back(line.substr(line.find(':') + 1));
        say(fd, "250 OK");
      } else if (verb == "DATA") {
        say(fd, "354 go ahead");
        while (read_line(fd, buffer, line) && line != ".") current.data += line + "\r\n";
        {
          std::lock_guard lock(mutex_);
          messages_.push_back(current);
        }
        say(fd, "250 queued");
      } else if (verb == "QUIT") {
        say(fd, "221 bye");
        return;
      } else {
        say(fd, "250 OK");
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
};

}  // namespace varnel::auth::testing
