#pragma once
// Rules about stored files that need no network: which files can be shown as text, and how an
// uploaded file's path is written so that the row page recognises the link it stores.
#include <string>
#include <string_view>

namespace varnel::functions::storage {

// Text by its content type (text/*, JSON, XML, YAML, …); when the type says nothing
// (absent or application/octet-stream), by the file name's extension.
bool is_text_file(std::string_view content_type, std::string_view file_name);

// Every character of every segment outside letters, digits, ".", "_" and "-" becomes "_"
// (one per character, however many bytes it has). Segments stay apart by "/".
std::string plain_object_path(std::string_view normalised_path);

}  // namespace varnel::functions::storage
