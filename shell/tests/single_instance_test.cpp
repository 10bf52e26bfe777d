/*
 * Drives the single-instance channel end to end inside a temporary runtime folder. It covers
 * claiming the primary role, handing lines over from a client thread, refusals, silent peers,
 * cleanup after a shell ends and the folder permission checks. The exchange helper runs hand_over
 * on another thread while the test thread keeps calling serve_one. The listening socket is
 * non-blocking, so it must be polled until the client's answer arrives.
 */
#include "single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace varnel::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the array must be writable; the app folder inside
    // it is left for claim to create.
    char pattern[] = "/tmp/varnel-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ + "/com.varnel.app";
  }
  // Removing the whole root also removes everything claim made beneath it.
  void TearDown() override { fs::remove_all(root_); }

  // Runs a hand-over on another thread while the primary serves it here.
  static std::pair<HandOverResult, std::optional<Handover>> exchange(InstanceChannel& primary,
                                                                     std::string_view line) {
    auto client = std::async(std::launch::async,
                             [&] { return hand_over(primary.socket_path(), line, 5000ms); });
    std::optional<Handover> served;
    // Up to 500 rounds of 10 ms give about five seconds, matching the client's wait. A poll that
    // returns nothing leaves served unchanged, so a delivered request is not lost.
    for (int i = 0; i < 500 && client.wait_for(10ms) != std::future_status::ready; ++i) {
      if (auto got = primary.serve_one(2000ms)) served = std::move(got);
    }
    return {client.get(), std::move(served)};
  }

  std::string root_;
  std::string folder_;
};

// Uses lstat so a link is reported as itself; masking with 07777 keeps the permission and special
// bits and drops the file type.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(SingleInstance, FirstShellListensPrivatelyAndALaterOneIsSecondary) {
  InstanceChannel first = InstanceChannel::claim(folder_);
  ASSERT_EQ(first.role(), InstanceChannel::Role::Primary) << first.reason();
  // Folder 0700 and socket 0600 keep other users away from both.
  EXPECT_EQ(mode_of(folder_), 0700u);
  EXPECT_EQ(mode_of(first.socket_path()), 0600u);
  EXPECT_GE(first.listen_fd(), 0);

  InstanceChannel second = InstanceChannel::claim(folder_);
  // The second claim finds the lock already held and reports the same socket path as the first.
  EXPECT_EQ(second.role(), InstanceChannel::Role::Secondary);
  EXPECT_EQ(second.socket_path(), first.socket_path());

  // Nothing waiting: serving returns at once with nothing.
  EXPECT_FALSE(first.serve_one(10ms).has_value());
}

TEST_F(SingleInstance, OnlyAppAddressesAreHandedOver) {
  InstanceChannel primary = InstanceChannel::claim(folder_);
  ASSERT_EQ(primary.role(), InstanceChannel::Role::Primary) << primary.reason();
  struct Case {
    std::string line;
    HandOverResult result;
    std::optional<std::string> path;
    std::string activation = "";
  };
  // A tab separates address and token, and a token after an empty address is still delivered. An
  // empty, spaced or oversized token, a foreign address, a carriage return, or a line over
  // k_handover_max_line refuses the whole line.
  const Case cases[] = {
      {"varnel://localhost/create-new-password#access_token=a&type=recovery",
       HandOverResult::Delivered, "/create-new-password#access_token=a&type=recovery"},
      {"VARNEL://LOCALHOST", HandOverResult::Delivered, "/"},
      {"", HandOverResult::Delivered, ""},  // only bring the window forward
      {"varnel://localhost/x\tmutter-1234_TIME5678", HandOverResult::Delivered, "/x",
       "mutter-1234_TIME5678"},
      {"\tmutter-1234_TIME5678", HandOverResult::Delivered, "", "mutter-1234_TIME5678"},
      {"varnel://localhost/x\t", HandOverResult::Refused, std::nullopt},
      {"varnel://localhost/x\tid with spaces", HandOverResult::Refused, std::nullopt},
      {"varnel://localhost/x\t" + std::string(k_activation_max + 1, 'a'), HandOverResult::Refused,
       std::nullopt},
      {"https://evil.example/\tmutter-1", HandOverResult::Refused, std::nullopt},
      {"https://evil.example/", HandOverResult::Refused, std::nullopt},
      {"varnel://localhost.evil.example/x", HandOverResult::Refused, std::nullopt},
      {"varnel://localhost@evil.example/x", HandOverResult::Refused, std::nullopt},
      {"file:///etc/passwd", HandOverResult::Refused, std::nullopt},
      {"javascript:alert(1)", HandOverResult::Refused, std::nullopt},
      {"varnel://localhost/a\rb", HandOverResult::Refused, std::nullopt},
      {"varnel://localhost/" + std::string(k_handover_max_line, 'a'), HandOverResult::Refused,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto [result, served] = exchange(primary, c.line);
    EXPECT_EQ(result, c.result) << c.line.substr(0, 80);
    ASSERT_EQ(served.has_value(), c.path.has_value()) << c.line.substr(0, 80);
    if (served) {
      EXPECT_EQ(served->path, *c.path);
      EXPECT_EQ(served->activation, c.activation);
    }
  }
}

TEST_F(SingleInstance, APeerThatSendsNoLineIsDroppedWithoutBlockingTheNext) {
  InstanceChannel primary = InstanceChannel::claim(folder_);
  ASSERT_EQ(primary.role(), InstanceChannel::Role::Primary) << primary.reason();

  // A raw client sends part of a line and never ends it; serve_one must give up after its 200 ms
  // read limit.
  const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, primary.socket_path().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // 23 is the byte length of the text, sent without a newline.
  ASSERT_EQ(::send(silent, "varnel://localhost/half", 23, 0), 23);  // no line end
  EXPECT_FALSE(primary.serve_one(200ms).has_value());
  ::close(silent);

  // The next real client is still served after the silent one was dropped.
  const auto [result, served] = exchange(primary, "varnel://localhost/next");
  EXPECT_EQ(result, HandOverResult::Delivered);
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->path, "/next");
}

TEST_F(SingleInstance, AnEndedShellLeavesNoLockBehind) {
  std::string path;
  {
    InstanceChannel first = InstanceChannel::claim(folder_);
    ASSERT_EQ(first.role(), InstanceChannel::Role::Primary) << first.reason();
    path = first.socket_path();
  }
  // Destroying the primary removes its socket file.
  EXPECT_FALSE(fs::exists(path));
  // Nobody listens: a hand-over gives up after its wait instead of hanging.
  EXPECT_EQ(hand_over(path, "varnel://localhost/", 200ms), HandOverResult::NoAnswer);

  // A socket file left by a crashed shell (lock gone with its process) is replaced.
  { std::ofstream(path) << "stale"; }
  // The stale regular file at the socket path is replaced, since no live process holds the lock.
  InstanceChannel next = InstanceChannel::claim(folder_);
  ASSERT_EQ(next.role(), InstanceChannel::Role::Primary) << next.reason();
  const auto [result, served] = exchange(next, "varnel://localhost/again");
  EXPECT_EQ(result, HandOverResult::Delivered);
}

TEST_F(SingleInstance, AFolderOthersCanReachIsNotUsed) {
  // Mode 0755 gives others read and search access, so the folder is refused.
  ASSERT_EQ(::mkdir(folder_.c_str(), 0755), 0);
  InstanceChannel loose = InstanceChannel::claim(folder_);
  EXPECT_EQ(loose.role(), InstanceChannel::Role::Unavailable);
  EXPECT_NE(loose.reason().find("open to other users"), std::string::npos) << loose.reason();
  ::rmdir(folder_.c_str());

  // A symbolic link in its place is not followed.
  const std::string elsewhere = root_ + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  // A link to a private folder must still be refused, and nothing may be created through it.
  fs::create_directory_symlink(elsewhere, folder_);
  InstanceChannel linked = InstanceChannel::claim(folder_);
  EXPECT_EQ(linked.role(), InstanceChannel::Role::Unavailable);
  EXPECT_FALSE(fs::exists(elsewhere + "/instance.sock"));
}

TEST(HandoverLine, CarriesOnlyAUsableActivationToken) {
  // Address and valid token are joined by one tab; an empty or invalid token is dropped, leaving
  // the address alone.
  EXPECT_EQ(handover_line("varnel://localhost/a", "x11-1_TIME2"),
            "varnel://localhost/a\tx11-1_TIME2");
  EXPECT_EQ(handover_line("varnel://localhost/a", ""), "varnel://localhost/a");
  EXPECT_EQ(handover_line("varnel://localhost/a", "bad token"), "varnel://localhost/a");
  // An empty address still gets the tab, so the server reads what follows as the token.
  EXPECT_EQ(handover_line("", "t"), "\tt");
}

TEST(InstanceFolder, ComesFromTheRuntimeFolderOnly) {
  // The variable is saved and put back at the end; when it was unset before, the last step leaves
  // it unset.
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string previous = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(instance_folder("com.varnel.app"), "/run/user/1000/com.varnel.app");
  ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  // A relative value is rejected, just as an unset variable is.
  EXPECT_EQ(instance_folder("com.varnel.app"), std::nullopt);
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(instance_folder("com.varnel.app"), std::nullopt);
  if (saved) ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
}

}  // namespace
}  // namespace varnel::shell
