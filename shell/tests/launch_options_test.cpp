#include "launch_options.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace varnel::shell {
namespace {

TEST(LaunchOptions, ReadsTheAutomationFlagAndAnAppAddress) {
  struct Case {
    std::vector<std::string> arguments;
    bool automation;
    std::string start_path;
    std::size_t warnings;
  };
  // Scheme and host match case-insensitively. Another host, user info, a port, another scheme,
  // whitespace, control bytes or non-ASCII bytes each draw one warning and leave the path at /.
  // With two addresses the first wins and the second warns, as does an unknown flag.
  const Case cases[] = {
      {{}, false, "/", 0},
      {{"--automation"}, true, "/", 0},
      {{"varnel://localhost/settings/profile"}, false, "/settings/profile", 0},
      {{"--automation", "varnel://localhost/reset-password?token=abc#top"},
       true,
       "/reset-password?token=abc#top",
       0},
      {{"varnel://localhost"}, false, "/", 0},
      {{"varnel://localhost?x=1"}, false, "/?x=1", 0},
      {{"VARNEL://LOCALHOST/verify"}, false, "/verify", 0},
      {{"varnel://localhost.evil.example/x"}, false, "/", 1},
      {{"varnel://localhost@evil.example/x"}, false, "/", 1},
      {{"varnel://localhost:9/x"}, false, "/", 1},
      {{"https://example.com/"}, false, "/", 1},
      {{"varnel://localhost/a b"}, false, "/", 1},
      {{"varnel://localhost/a\nb"}, false, "/", 1},
      {{"varnel://localhost/caf\xc3\xa9"}, false, "/", 1},
      {{"varnel://localhost/a", "varnel://localhost/b"}, false, "/a", 1},
      {{"--unknown", "varnel://localhost/a"}, false, "/a", 1},
  };
  for (const Case& c : cases) {
    // The second argument selects development mode; false here keeps the packaged address.
    const LaunchOptions options = parse_launch_options(c.arguments, false);
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.back();
    EXPECT_EQ(options.automation, c.automation) << shown;
    EXPECT_EQ(options.start_path, c.start_path) << shown;
    EXPECT_EQ(options.warnings.size(), c.warnings) << shown;
  }
}

TEST(LaunchOptions, RemembersWhetherAnAddressWasGiven) {
  // A later shell hands over only an address it was given; without one it asks the running
  // shell to come forward, leaving its page alone.
  EXPECT_FALSE(parse_launch_options(std::vector<std::string>{}, false).address_given);
  // A refused address does not count as given.
  EXPECT_FALSE(
      parse_launch_options(std::vector<std::string>{"https://x.example/"}, false).address_given);
  EXPECT_TRUE(
      parse_launch_options(std::vector<std::string>{"varnel://localhost"}, false).address_given);
}

TEST(LaunchOptions, DevelopmentLoadsTheSamePathFromTheDevelopmentServer) {
  AppConfig config;
  config.dev_url = "http://localhost:8080/";
  const std::vector<std::string> arguments = {"varnel://localhost/project/7/tables"};
  EXPECT_EQ(initial_url(parse_launch_options(arguments, false), config),
            "varnel://localhost/project/7/tables");
  EXPECT_EQ(initial_url(parse_launch_options(arguments, true), config),
            "http://localhost:8080/project/7/tables");
  EXPECT_EQ(initial_url(parse_launch_options({}, false), config), "varnel://localhost/");
}

}  // namespace
}  // namespace varnel::shell
