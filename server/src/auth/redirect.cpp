#include "auth/redirect.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace varnel::auth {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool is_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

bool is_host(std::string_view h) {
  if (h.empty()) return false;
  if (h.front() == '[') {
    if (h.size() < 3 || h.back() != ']') return false;
    return std::all_of(h.begin() + 1, h.end() - 1, [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
  }
  return std::all_of(h.begin(), h.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
  });
}

std::optional<unsigned> parse_port(std::string_view p) {
  if (p.empty() || p.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
  if (ec != std::errc() || ptr != p.data() + p.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return value;
}

std::optional<unsigned> default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

// A path segment that is "." or ".." once percent-encoded dots are read as dots.
bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string raw = lowered(path.substr(start, end - start));
    std::string seg;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw.compare(i, 3, "%2e") == 0) {
        seg.push_back('.');
        i += 2;
      } else {
        seg.push_back(raw[i]);
      }
    }
    if (seg == "." || seg == "..") return true;
    start = end + 1;
  }
  return false;
}

// Splits "host[:port]".
bool split_authority(std::string_view authority, std::string_view& host, std::string_view& port) {
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const auto rest = authority.substr(close + 1);
    if (rest.empty()) {
      port = {};
      return true;
    }
    if (rest.front() != ':') return false;
    port = rest.substr(1);
    return true;
  }
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) {
    host = authority;
    port = {};
  } else {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return false;
  }
  return true;
}

struct Raw {
  std::string scheme;
  std::string_view host;
  std::string_view port;
  std::string_view path;
};

std::optional<Raw> split_url(std::string_view url) {
  if (url.empty() || url.size() > 2048) return std::nullopt;
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
  }
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || !is_scheme(url.substr(0, sep))) return std::nullopt;
  Raw raw;
  raw.scheme = lowered(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  const auto end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  if (!split_authority(authority, raw.host, raw.port) || !is_host(raw.host)) return std::nullopt;
  if (end != std::string_view::npos && rest[end] == '/') {
    raw.path = rest.substr(end, rest.find_first_of("?#", end) - end);
  }
  if (has_dot_segment(raw.path)) return std::nullopt;
  return raw;
}

}  // namespace

std::optional<UrlParts> parse_redirect_url(std::string_view url) {
  const auto raw = split_url(url);
  if (!raw) return std::nullopt;
  UrlParts parts{raw->scheme, lowered(raw->host), std::nullopt, std::string(raw->path)};
  if (!raw->port.empty()) {
    parts.port = parse_port(raw->port);
    if (!parts.port) return std::nullopt;
  }
  return parts;
}

RedirectPolicy::RedirectPolicy(const std::vector<std::string>& allow_list) {
  for (const auto& text : allow_list) {
    const auto raw = split_url(text);
    if (!raw || text.find_first_of("?#") != std::string::npos) {
      throw std::invalid_argument("malformed redirect allow-list entry: " + text);
    }
    Entry entry{raw->scheme, lowered(raw->host), std::nullopt, std::string(raw->path)};
    // Every allowed port is listed: a wildcard would hand sessions to whatever program on the
    // machine grabs a free port.
    if (!raw->port.empty()) {
      entry.port = parse_port(raw->port);
      if (!entry.port) throw std::invalid_argument("malformed redirect allow-list entry: " + text);
    }
    while (!entry.path.empty() && entry.path.back() == '/') entry.path.pop_back();
    entries_.push_back(std::move(entry));
  }
}

bool RedirectPolicy::allowed(std::string_view url) const {
  const auto parts = parse_redirect_url(url);
  if (!parts) return false;
  const auto effective = parts->port ? parts->port : default_port(parts->scheme);
  for (const auto& e : entries_) {
    if (e.scheme != parts->scheme || e.host != parts->host) continue;
    const auto wanted = e.port ? e.port : default_port(e.scheme);
    if (wanted != effective) continue;
    if (!e.path.empty()) {
      const std::string_view path = parts->path;
      if (path.substr(0, e.path.size()) != e.path) continue;
      if (path.size() > e.path.size() && path[e.path.size()] != '/') continue;
    }
    return true;
  }
  return false;
}

std::optional<std::string> RedirectPolicy::checked(std::string_view url) const {
  if (!allowed(url)) return std::nullopt;
  return std::string(url.substr(0, url.find('#')));
}

}  // namespace varnel::auth
