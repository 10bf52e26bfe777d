#pragma once
// One shell per user session. The first shell takes a lock in a private folder under
// $XDG_RUNTIME_DIR and listens on a Unix socket next to it; a later shell (the desktop opening a
// varnel:// link) connects, hands over its address and exits, and the first one opens it.
//
// Wire format, one exchange per connection: the client sends one line — a varnel://localhost
// address, or nothing (just bring the window forward), optionally followed by a tab and the
// desktop's activation token, which lets the running window come to the front — and the server
// answers "ok\n" or "refused\n". Only peers of the same user are served, and only app addresses
// are accepted.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::shell {

inline constexpr std::size_t k_handover_max_line = 4096;

// $XDG_RUNTIME_DIR/com.varnel.app, or std::nullopt when the variable is unset or not absolute.
std::optional<std::string> instance_folder(std::string_view application_id);

// What arrived from a later shell: the app path to open (query and fragment included), or an
// empty path for "only bring the window forward".
struct Handover {
  std::string path;
  std::string activation;  // the desktop's startup id / activation token, or empty
};

inline constexpr std::size_t k_activation_max = 256;

// Whether `token` can travel as an activation token: 1 to k_activation_max printable ASCII
// characters without spaces.
bool valid_activation(std::string_view token);

// The line a later shell sends: `address` (may be empty), then the token when it is valid.
std::string handover_line(std::string_view address, std::string_view activation);

class InstanceChannel {
 public:
  enum class Role {
    Primary,      // this process listens for later shells
    Secondary,    // another shell holds the lock: hand the address over to it
    Unavailable,  // no usable folder; run on our own (reason() says why)
  };

  // Takes the primary role in `folder` unless another live shell holds it. The folder is made
  // with mode 0700; an existing one must be a real folder owned by this user with no group or
  // other access, else the channel is Unavailable.
  static InstanceChannel claim(const std::string& folder);

  InstanceChannel(InstanceChannel&& other) noexcept;
  InstanceChannel& operator=(InstanceChannel&& other) noexcept;
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;
  ~InstanceChannel();

  Role role() const { return role_; }
  const std::string& reason() const { return reason_; }
  const std::string& socket_path() const { return socket_path_; }

  // Primary: the listening socket (non-blocking) for the event loop to watch.
  int listen_fd() const { return listen_fd_; }

  // Primary: serves one waiting connection, if any. Answers the peer and returns what it asked
  // for; std::nullopt when nothing was waiting or the request was refused (another user, a line
  // that is not an app address, too long, or not finished within `read_limit`).
  std::optional<Handover> serve_one(
      std::chrono::milliseconds read_limit = std::chrono::milliseconds(1000));

 private:
  InstanceChannel() = default;
  void close_all() noexcept;

  Role role_ = Role::Unavailable;
  std::string reason_;
  std::string socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

enum class HandOverResult { Delivered, Refused, NoAnswer };

// Sends `line` (an app address, or empty) to the shell listening at `socket_path`. Retries the
// connection until `wait` has passed, since the first shell may still be starting.
HandOverResult hand_over(const std::string& socket_path, std::string_view line,
                         std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

}  // namespace varnel::shell
