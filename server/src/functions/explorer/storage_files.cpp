/*
 * Decides whether a stored file can be shown as text and rewrites an object path into plain ASCII.
 * A file is judged by its media type, or by its extension only when that type is missing or a
 * generic octet-stream. Both are pure string work over fixed lists.
 */
#include "functions/explorer/storage_files.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/utf8.hpp"

namespace varnel::functions::storage {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

constexpr std::array<std::string_view, 11> kTextApplicationTypes = {
    "application/json", "application/xml",  "application/javascript", "application/x-yaml",
    "application/yaml", "application/sql",  "application/csv",        "application/x-ndjson",
    "application/x-sh", "application/toml", "application/x-httpd-php"};

constexpr std::array<std::string_view, 22> kTextExtensions = {
    ".txt",  ".csv",      ".tsv", ".json", ".ndjson", ".xml", ".html", ".htm",
    ".md",   ".markdown", ".log", ".yaml", ".yml",    ".sql", ".ini",  ".conf",
    ".toml", ".js",       ".ts",  ".css",  ".svg",    ".env"};

}  // namespace

bool is_text_file(std::string_view content_type, std::string_view file_name) {
  // Parameters after ";" are dropped, then case and surrounding spaces: "Text/Plain;
  // charset=utf-8" becomes "text/plain".
  std::string type = lower(content_type.substr(0, content_type.find(';')));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  while (!type.empty() && type.front() == ' ') type.erase(0, 1);
  // A specific type decides on its own: "image/png" is not text even when the name ends in .txt.
  if (!type.empty() && type != "application/octet-stream" && type != "binary/octet-stream") {
    if (type.rfind("text/", 0) == 0 || ends_with(type, "+json") || ends_with(type, "+xml"))
      return true;
    return std::find(kTextApplicationTypes.begin(), kTextApplicationTypes.end(), type) !=
           kTextApplicationTypes.end();
  }
  // The extension runs from the last dot and is lowercased: "Notes.TXT" gives ".txt",
  // "data.tar.gz" gives ".gz", which is not listed, and a name without a dot is not text.
  const std::string name = lower(file_name);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view ext = std::string_view(name).substr(dot);
  return std::find(kTextExtensions.begin(), kTextExtensions.end(), ext) != kTextExtensions.end();
}

std::string plain_object_path(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size();) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    out.push_back('_');
    // Each other character becomes one "_" and skips its whole UTF-8 sequence, at least one byte,
    // so a stray byte still moves on: "é.txt" becomes "_.txt".
    i += std::max<std::size_t>(1, core::utf8_sequence_length(path, i));
  }
  return out;
}

}  // namespace varnel::functions::storage
