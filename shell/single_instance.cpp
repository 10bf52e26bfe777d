/*
 * Keeps one shell per user and application. The first process takes an exclusive flock on
 * instance.lock in a private runtime folder and listens on instance.sock. Later processes find the
 * lock held and connect to that socket to pass on their address. A hand-over is one text line (the
 * address, optionally a tab and an activation token) answered by "ok" or "refused". The primary
 * calls serve_one each time the socket is readable; a secondary calls hand_over, which retries
 * connecting until its deadline; close_all releases the descriptors and removes the socket file.
 */
#include "single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "launch_options.hpp"
#include "log.hpp"

namespace varnel::shell {
namespace {

// hand_over compares the answer without its newline to "ok", so any other reply counts as Refused.
constexpr std::string_view k_ok = "ok\n";
constexpr std::string_view k_refused = "refused\n";

std::string system_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Paths that would fill sun_path completely are rejected; the zeroed struct then always supplies
// the terminating NUL.
bool make_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Writes all of `data`, giving up at `deadline`.
bool write_all(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  while (!data.empty()) {
    // MSG_NOSIGNAL stops a vanished peer from raising SIGPIPE; MSG_DONTWAIT keeps each send from
    // blocking, so waiting happens only in poll, bounded by the deadline.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
      continue;
    }
    // A zero-byte send or any other error ends the write as a failure.
    return false;
  }
  return true;
}

// Reads up to the first '\n' (not included). std::nullopt on EOF before it, on more than
// `limit` bytes, on an error, or at `deadline`.
std::optional<std::string> read_line(int fd, std::size_t limit,
                                     std::chrono::steady_clock::time_point deadline) {
  std::string line;
  char buffer[512];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // Interrupted or spurious wake-ups go back to poll, which rechecks the deadline.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return std::nullopt;
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    const auto end = chunk.find('\n');
    // Bytes after the first newline in the same chunk are dropped; the protocol has one line per
    // connection.
    line.append(chunk.substr(0, end));
    // Checked after appending, so a line of exactly limit bytes passes; with limit 64, a 65-byte
    // line fails even if its newline arrived.
    if (line.size() > limit) return std::nullopt;
    if (end != std::string_view::npos) return line;
  }
}

// Closes its descriptor on scope exit unless release handed it on; a negative value means none, so
// a failed open or socket can be wrapped and then checked through get.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Makes `folder` (mode 0700) or checks that an existing one is private to this user.
std::string private_folder_problem(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return system_error("cannot create " + folder);
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return system_error("cannot inspect " + folder);
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  if (info.st_uid != ::geteuid()) return folder + " belongs to another user";
  if ((info.st_mode & 077) != 0) return folder + " is open to other users";
  return {};
}

}  // namespace

// Only an absolute XDG_RUNTIME_DIR is used; the result is that folder joined to the application id
// with exactly one slash.
std::optional<std::string> instance_folder(std::string_view application_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  std::string folder(runtime);
  if (!folder.ends_with('/')) folder += '/';
  return folder + std::string(application_id);
}

// Each failure returns early with a reason and without Primary or Secondary; a Secondary has no
// reason and owns no descriptors.
InstanceChannel InstanceChannel::claim(const std::string& folder) {
  InstanceChannel channel;
  if (std::string problem = private_folder_problem(folder); !problem.empty()) {
    channel.reason_ = std::move(problem);
    return channel;
  }
  channel.socket_path_ = folder + "/instance.sock";
  sockaddr_un address{};
  if (!make_address(channel.socket_path_, address)) {
    channel.reason_ = "socket path too long: " + channel.socket_path_;
    return channel;
  }

  const std::string lock_path = folder + "/instance.lock";
  // O_NOFOLLOW refuses a lock file that is a symlink.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) {
    channel.reason_ = system_error("cannot open " + lock_path);
    return channel;
  }
  // The lock lives as long as the primary process, so a crashed primary frees it by itself.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means another process holds the lock; any other error leaves the channel
    // without a role.
    if (errno == EWOULDBLOCK) {
      channel.role_ = Role::Secondary;
    } else {
      channel.reason_ = system_error("cannot lock " + lock_path);
    }
    return channel;
  }

  // Holding the lock, any socket file left here belongs to a shell that has ended.
  ::unlink(channel.socket_path_.c_str());
  // Non-blocking so accept4 in serve_one returns at once when no connection is waiting.
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) {
    channel.reason_ = system_error("cannot create a socket");
    return channel;
  }
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(channel.socket_path_.c_str(), 0600) != 0 || ::listen(listener.get(), 8) != 0) {
    channel.reason_ = system_error("cannot listen on " + channel.socket_path_);
    ::unlink(channel.socket_path_.c_str());
    return channel;
  }
  channel.role_ = Role::Primary;
  // The lock descriptor must stay open for the primary's whole life, since closing it would let a
  // second shell become primary.
  channel.lock_fd_ = lock.release();
  channel.listen_fd_ = listener.release();
  return channel;
}

InstanceChannel::InstanceChannel(InstanceChannel&& other) noexcept
    : role_(other.role_),
      reason_(std::move(other.reason_)),
      socket_path_(std::move(other.socket_path_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)) {
  // With both descriptors at -1, the moved-from object's destructor releases nothing.
  other.role_ = Role::Unavailable;
}

InstanceChannel& InstanceChannel::operator=(InstanceChannel&& other) noexcept {
  if (this != &other) {
    // Releases this channel's own lock and socket before taking over the other's.
    close_all();
    role_ = std::exchange(other.role_, Role::Unavailable);
    reason_ = std::move(other.reason_);
    socket_path_ = std::move(other.socket_path_);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    listen_fd_ = std::exchange(other.listen_fd_, -1);
  }
  return *this;
}

InstanceChannel::~InstanceChannel() { close_all(); }

void InstanceChannel::close_all() noexcept {
  if (listen_fd_ >= 0) {
    // Still holding the lock, so the socket file is ours to remove.
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

// Handles one connection per call, on the event loop, so read_limit caps how long one client can
// hold it; an accept4 failure, such as no pending connection, yields nullopt.
std::optional<Handover> InstanceChannel::serve_one(std::chrono::milliseconds read_limit) {
  if (listen_fd_ < 0) return std::nullopt;
  Fd peer(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (peer.get() < 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + read_limit;

  ucred credentials{};
  socklen_t size = sizeof credentials;
  // SO_PEERCRED gives the connecting process's uid; only the same effective user may hand over.
  if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      credentials.uid != ::geteuid()) {
    log::warn("hand-over refused: the peer is another user");
    write_all(peer.get(), k_refused, deadline);
    return std::nullopt;
  }
  const std::optional<std::string> line = read_line(peer.get(), k_handover_max_line, deadline);
  if (!line) {
    log::warn("hand-over refused: no complete line");
    write_all(peer.get(), k_refused, deadline);
    return std::nullopt;
  }
  const std::string_view text = *line;
  // The address runs to the first tab and the token is everything after it, so a second tab fails
  // valid_activation; an empty line yields a Handover with both fields empty.
  const auto tab = text.find('\t');
  const std::string_view address = text.substr(0, tab);
  Handover handover;
  if (tab != std::string_view::npos) {
    const std::string_view activation = text.substr(tab + 1);
    if (!valid_activation(activation)) {
      log::warn("hand-over refused: malformed activation token");
      write_all(peer.get(), k_refused, deadline);
      return std::nullopt;
    }
    handover.activation = std::string(activation);
  }
  if (!address.empty()) {
    std::optional<std::string> path = app_address_path(address);
    if (!path) {
      log::warn("hand-over refused: not a " + std::string(k_app_origin) + "/ address");
      write_all(peer.get(), k_refused, deadline);
      return std::nullopt;
    }
    handover.path = std::move(*path);
  }
  // The reply's success is not checked; the hand-over is returned even if the peer has gone.
  write_all(peer.get(), k_ok, deadline);
  return handover;
}

// Accepts 1 to k_activation_max bytes of printable ASCII without spaces; "a b" fails on its space,
// and "a\tb" fails on its tab.
bool valid_activation(std::string_view token) {
  return !token.empty() && token.size() <= k_activation_max &&
         std::all_of(token.begin(), token.end(), [](char c) {
           const auto u = static_cast<unsigned char>(c);
           return u > 0x20 && u < 0x7F;
         });
}

// An invalid or empty token is dropped, leaving a line with the address alone.
std::string handover_line(std::string_view address, std::string_view activation) {
  std::string line(address);
  if (valid_activation(activation)) {
    line += '\t';
    line += activation;
  }
  return line;
}

// One deadline covers connecting, writing and reading the answer; a path too long for sun_path
// counts as NoAnswer.
HandOverResult hand_over(const std::string& socket_path, std::string_view line,
                         std::chrono::milliseconds wait) {
  sockaddr_un address{};
  if (!make_address(socket_path, address)) return HandOverResult::NoAnswer;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // A fresh socket for each attempt; the previous one closes when fd leaves scope.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return HandOverResult::NoAnswer;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      std::string message(line);
      message += '\n';
      if (!write_all(fd.get(), message, deadline)) return HandOverResult::NoAnswer;
      const std::optional<std::string> answer = read_line(fd.get(), 64, deadline);
      if (!answer) return HandOverResult::NoAnswer;
      // Any answer other than "ok", including unexpected text, is Refused.
      return *answer == "ok" ? HandOverResult::Delivered : HandOverResult::Refused;
    }
    // The first shell holds the lock but may not be listening yet.
    if (std::chrono::steady_clock::now() >= deadline) return HandOverResult::NoAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace varnel::shell
