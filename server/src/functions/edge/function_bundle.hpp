#pragma once
// What the platform's "function body" endpoint answers is either the source itself or a
// compiled bundle: module names and module sources, each source stored as a 4-byte big-endian
// length followed by its text, in the order the names are listed. The page needs the entry
// module's text; when the bundle cannot be read, it gets the bytes one-to-one as characters
// (Latin-1), so nothing is lost and the page's own extraction can still try.
#include <string>
#include <string_view>

namespace varnel::functions::edge {

struct FunctionSource {
  std::string code;
  bool readable = false;  // false: `code` is the Latin-1 mapping of the bytes
};

// The entry module's source (`entry` is its file name, e.g. "index.ts").
FunctionSource entry_source(std::string_view bytes, std::string_view entry = "index.ts");

// Each byte as the character of the same number, in UTF-8.
std::string latin1_text(std::string_view bytes);

}  // namespace varnel::functions::edge
