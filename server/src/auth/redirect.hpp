#pragma once
// Where e-mail links may send a browser after verification. An address is allowed only when it
// is an absolute URL whose scheme, host and port equal an entry of the allow-list (and whose path
// lies under the entry's path, when the entry has one). Entries look like "varnel://localhost",
// "http://localhost:8080" or "https://app.example.com/auth"; each allowed port is listed.
// Anything odd — user-info, backslashes, spaces or control characters, percent signs or other
// characters in the host, dot segments, a missing scheme ("//host") — is refused.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::auth {

struct UrlParts {
  std::string scheme;  // lower-case
  std::string host;    // lower-case
  std::optional<unsigned> port;
  std::string path;  // from the first '/' up to '?' or '#'; may be empty
};

// Parses the absolute URLs this module deals with; std::nullopt for anything it refuses.
std::optional<UrlParts> parse_redirect_url(std::string_view url);

class RedirectPolicy {
 public:
  // Throws std::invalid_argument naming a malformed entry.
  explicit RedirectPolicy(const std::vector<std::string>& allow_list);

  bool allowed(std::string_view url) const;

  // `url` without its fragment when allowed, else std::nullopt.
  std::optional<std::string> checked(std::string_view url) const;

 private:
  struct Entry {
    std::string scheme;
    std::string host;
    std::optional<unsigned> port;
    std::string path;
  };
  std::vector<Entry> entries_;
};

}  // namespace varnel::auth
