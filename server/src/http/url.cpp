#include "http/url.hpp"

#include "core/url_encoding.hpp"

namespace varnel::http {

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!raw.empty()) {
    const auto amp = raw.find('&');
    const std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    auto key = core::percent_decode(pair.substr(0, eq), core::PlusSign::space);
    auto value = core::percent_decode(
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1),
        core::PlusSign::space);
    if (key && value) out.emplace_back(std::move(*key), std::move(*value));
  }
  return out;
}

}  // namespace varnel::http
