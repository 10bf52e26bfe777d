/*
 * Pulls the host out of a URL or connection string by stripping layers in a fixed order:
 * surrounding whitespace, the scheme, the path or query, any user info, extra hosts, then the
 * port. The host is lowercased. The project ref is the first label of a hosted Supabase host, or
 * else that host.
 */
#include "functions/projects/project_ref.hpp"

#include <algorithm>
#include <cctype>

namespace varnel::functions::proxy {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  // The match must be strictly longer than the suffix, so a host that is only ".supabase.co" does
  // not count.
  return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string url_host(std::string_view url) {
  const auto b = url.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  url = url.substr(b, url.find_last_not_of(" \t\r\n") - b + 1);
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url = url.substr(scheme + 3);
  }
  url = url.substr(0, url.find_first_of("/?#"));
  // This uses rfind, so an '@' inside the password does not cut the host short.
  if (const auto at = url.rfind('@'); at != std::string_view::npos) url = url.substr(at + 1);
  url = url.substr(0, url.find(','));  // the first of several hosts
  std::string host;
  if (!url.empty() && url.front() == '[') {
    // A bracketed IPv6 literal keeps its brackets and drops the port after them: "[::1]:5432"
    // gives "[::1]".
    host = std::string(url.substr(0, url.find(']') + 1));
  } else {
    host = std::string(url.substr(0, url.find(':')));
  }
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
}

std::string supabase_project_ref(std::string_view url) {
  const std::string host = url_host(url);
  if (ends_with(host, ".supabase.co") || ends_with(host, ".supabase.in")) {
    return host.substr(0, host.find('.'));
  }
  return host;
}

}  // namespace varnel::functions::proxy
