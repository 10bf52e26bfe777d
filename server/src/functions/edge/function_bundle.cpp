#include "functions/edge/function_bundle.hpp"

#include <cstdint>
#include <vector>

#include "core/utf8.hpp"

namespace varnel::functions::edge {
namespace {

// Below this a run of text in a bundle is more likely chance bytes than a module.
constexpr std::size_t kMinModuleBytes = 8;

bool is_text(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    if (c == 0x7f) return false;
  }
  return core::is_valid_utf8(bytes);
}

bool is_module_name(std::string_view text) {
  for (std::string_view scheme : {"file:", "http:", "https:", "jsr:", "npm:", "node:", "data:"}) {
    if (text.rfind(scheme, 0) == 0) return true;
  }
  return false;
}

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

struct Block {
  std::size_t at;  // first byte of the text
  std::string_view text;
};

// Every length-prefixed run of text, in order; a block found is skipped as a whole, so text
// inside it is not read again as a length.
std::vector<Block> text_blocks(std::string_view bytes) {
  std::vector<Block> out;
  std::size_t i = 0;
  while (i + 4 <= bytes.size()) {
    const std::uint32_t length = big_endian(bytes, i);
    if (length >= kMinModuleBytes && length <= bytes.size() - i - 4) {
      const std::string_view text = bytes.substr(i + 4, length);
      if (is_text(text)) {
        out.push_back({i + 4, text});
        i += 4 + length;
        continue;
      }
    }
    ++i;
  }
  return out;
}

bool names_entry(std::string_view name, std::string_view entry) {
  if (name.size() < entry.size() || name.substr(name.size() - entry.size()) != entry) return false;
  return name.size() == entry.size() || name[name.size() - entry.size() - 1] == '/';
}

}  // namespace

std::string latin1_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

FunctionSource entry_source(std::string_view bytes, std::string_view entry) {
  if (is_text(bytes)) return {std::string(bytes), true};
  // Module names come first, then the sources in the same order: the entry's source is the
  // source block at the entry name's position among the names.
  std::vector<std::string_view> names, sources;
  for (const Block& b : text_blocks(bytes)) {
    (is_module_name(b.text) ? names : sources).push_back(b.text);
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (!names_entry(names[k], entry)) continue;
    if (k < sources.size()) return {std::string(sources[k]), true};
    break;
  }
  return {latin1_text(bytes), false};
}

}  // namespace varnel::functions::edge
