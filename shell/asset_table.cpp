/*
 * Turns request paths into embedded files and serves their expanded bytes. resolve_asset decodes a
 * path, then tries the exact name, the name plus ".html", the name plus "/index.html" and finally
 * the entry page, each by binary search in the table. AssetServer::serve resolves a path, expands
 * the entry at most once into a per-entry Slot guarded by std::call_once, and takes the media type
 * from the name or, failing that, from the first bytes. Only HTML responses carry the content
 * security policy. Slots are indexed by an entry's position, so every entry handed to expanded()
 * must come from the server's own table.
 */
#include "asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <new>

#include "log.hpp"

namespace varnel::shell {
namespace {

constexpr std::string_view k_entry_page = "index.html";
constexpr std::string_view k_replacement = "\xEF\xBF\xBD";  // U+FFFD

// Value of one hex digit in either case; -1 for any other character, which makes
// percent_decode_lossy keep the escape as written.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends `bytes` as UTF-8, replacing every maximal invalid subpart by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Some leads narrow the range allowed for the second byte, while later continuation bytes
    // always take 0x80–0xBF. Example: E0 9F 80 stops at 9F, which is below A0, so one U+FFFD
    // replaces only the E0 and scanning resumes at 9F.
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
      if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
    } else {
      // Leads 0x80–0xC1 and 0xF5–0xFF never start a sequence, so each such byte becomes its own
      // U+FFFD.
      out += k_replacement;
      ++i;
      continue;
    }
    // Counts the lead plus the continuation bytes that match, stopping at the first mismatch or at
    // the end of input; a sequence cut off by the end becomes one U+FFFD.
    std::size_t valid = 1;
    while (valid < length && i + valid < bytes.size()) {
      const unsigned char c = at(i + valid);
      const unsigned char low = valid == 1 ? second_low : 0x80;
      const unsigned char high = valid == 1 ? second_high : 0xBF;
      if (c < low || c > high) break;
      ++valid;
    }
    if (valid == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += k_replacement;
    }
    // Advances past the matched bytes only, so the byte that broke a sequence is read again as a
    // possible new lead.
    i += valid;
  }
}

// Only the text is lowered, so `suffix` must already be lower case, as every literal passed here
// is.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ends_with_ci(text.substr(0, prefix.size()), prefix);
}

// Binary formats are recognised by magic bytes. HTML and SVG are recognised by their first tag,
// after leading spaces, tabs and line breaks. Anything else is application/octet-stream.
std::string_view sniff(std::string_view content) {
  if (content.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (content.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (content.starts_with("GIF8")) return "image/gif";
  if (content.starts_with("wOF2")) return "font/woff2";
  std::size_t start = 0;
  while (start < content.size() && (content[start] == ' ' || content[start] == '\t' ||
                                    content[start] == '\r' || content[start] == '\n')) {
    ++start;
  }
  const std::string_view text = content.substr(start);
  if (starts_with_ci(text, "<!doctype html") || starts_with_ci(text, "<html")) return "text/html";
  if (starts_with_ci(text, "<svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// Makes a name fit for one log line: at most 200 characters, control characters shown as '?', and
// "..." when it was cut.
std::string shown(std::string_view name) {
  std::string out;
  for (const char c : name.substr(0, 200)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  if (name.size() > 200) out += "...";
  return out;
}

}  // namespace

// Works in two passes: escapes become raw bytes first, and then the whole byte string is checked
// as UTF-8. A character split across escapes therefore survives: %C3%A9 decodes to é, while a lone
// %FF becomes U+FFFD.
std::string percent_decode_lossy(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digit positions must exist, so a "%4" at the very end stays literal.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int high = hex_value(path[i + 1]);
      const int low = hex_value(path[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += path[i];
  }
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(out, bytes);
  return out;
}

// The suffix wins over the content, and it is matched case-insensitively, so LOGO.PNG is image/png
// whatever it holds; only names with an unknown suffix are sniffed.
std::string_view media_type_for(std::string_view name, std::string_view content) {
  struct Known {
    std::string_view suffix;
    std::string_view type;
  };
  static constexpr std::array<Known, 21> known{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".ico", "image/x-icon"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
  }};
  for (const Known& k : known) {
    if (ends_with_ci(name, k.suffix)) return k.type;
  }
  return sniff(content);
}

const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view path = request_path;
  // "/docs/" is looked up as "/docs", and it reaches "/docs/index.html" among the candidates. A
  // bare "/" becomes empty here.
  if (path.ends_with('/')) path.remove_suffix(1);

  // Most requests name a stored file in plain ASCII: look it up without building strings.
  const bool plain = path.starts_with('/') && std::all_of(path.begin(), path.end(), [](char c) {
                       return c > 0x20 && c < 0x7F && c != '%';
                     });
  if (plain) {
    if (const AssetEntry* entry = table.find(path)) return entry;
  }

  std::string name = percent_decode_lossy(path);
  // An empty name, from the bare origin or from "/", means the entry page.
  if (name.empty()) {
    name = k_entry_page;
  } else if (name.front() == '/') {
    name.erase(0, 1);
  }

  // Example: "/about" tries "/about", "/about.html" and "/about/index.html", and then falls back
  // to "/index.html".
  const std::string candidates[] = {name, name + ".html", name + "/index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    const std::string key = "/" + candidates[i];
    if (const AssetEntry* entry = table.find(key)) return entry;
    // The level is checked first so that the message strings are built only when debug lines are
    // written.
    if (log::enabled(log::Level::Debug)) {
      const std::string next =
          i + 1 < std::size(candidates) ? candidates[i + 1] : std::string(k_entry_page);
      log::debug("asset " + shown(candidates[i]) + " not found, trying " + shown(next));
    }
  }
  // A path that names no file still gets the entry page, so this returns nullptr only when the
  // table lacks it.
  return table.find("/" + std::string(k_entry_page));
}

// `once` makes the expansion run a single time even when requests arrive together. `ok` and
// `bytes` then hold the result for the server's lifetime.
struct AssetServer::Slot {
  std::once_flag once;
  bool ok = false;
  std::string bytes;
};

// There is one slot per table entry, allocated up front and never resized, so views into slot
// bytes stay valid while the server lives.
AssetServer::AssetServer(const AssetTable& table, std::string content_security_policy)
    : table_(table),
      content_security_policy_(std::move(content_security_policy)),
      slots_(std::make_unique<Slot[]>(table.entries().size())) {}

AssetServer::~AssetServer() = default;

const std::string* AssetServer::expanded(const AssetEntry& entry) const {
  Slot& slot = slots_[table_.index_of(entry)];
  std::call_once(slot.once, [&] {
    // The recorded size is both the output capacity and the expected length, so success also
    // requires `decoded` to match it exactly.
    slot.bytes.resize(entry.size);
    std::size_t decoded = entry.size;
    const auto result = BrotliDecoderDecompress(
        entry.compressed.size(), reinterpret_cast<const uint8_t*>(entry.compressed.data()),
        &decoded, reinterpret_cast<uint8_t*>(slot.bytes.data()));
    slot.ok = result == BROTLI_DECODER_RESULT_SUCCESS && decoded == entry.size;
    // A failed entry stays failed: call_once does not run again after a normal return, so every
    // later request for that entry gets nullptr.
    if (!slot.ok) {
      slot.bytes.clear();
      log::error("embedded asset " + std::string(entry.path) + " does not expand");
    }
  });
  return slot.ok ? &slot.bytes : nullptr;
}

std::optional<ServedAsset> AssetServer::serve(std::string_view request_path) const {
  try {
    const AssetEntry* entry = resolve_asset(table_, request_path);
    if (entry == nullptr) {
      log::error("asset not found: the entry page is missing from the table");
      return std::nullopt;
    }
    const std::string* body = expanded(*entry);
    if (body == nullptr) return std::nullopt;
    // `path` and `body` are views into the table and the slot, so they outlive the call; the media
    // type is worked out again on each request.
    ServedAsset served{entry->path, *body, media_type_for(entry->path, *body), std::nullopt};
    if (served.media_type == "text/html") served.content_security_policy = content_security_policy_;
    return served;
  } catch (const std::exception& e) {
    // Only allocation can throw here; a request must never take the shell down.
    log::error(std::string("serving an asset failed: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace varnel::shell
