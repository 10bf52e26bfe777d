#include "core/error_ref.hpp"

#include "core/encoding.hpp"

namespace varnel::core {

namespace {
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
}

std::string new_error_ref() {
  // 252 is the largest multiple of 36 below 256: rejecting bigger bytes keeps the letters
  // uniformly likely.
  std::string ref = "ERR-";
  while (ref.size() < 12) {
    for (unsigned char b : random_bytes(16)) {
      if (b >= 252) continue;
      ref.push_back(kAlphabet[b % kAlphabet.size()]);
      if (ref.size() == 12) break;
    }
  }
  return ref;
}

bool is_error_ref(std::string_view text) {
  if (text.size() != 12 || text.substr(0, 4) != "ERR-") return false;
  for (char c : text.substr(4)) {
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace varnel::core
