#pragma once
// A plain-text PDF: a bold title and wrapped paragraphs in Helvetica on A4 pages, as many pages
// as the text needs. Enough for the acknowledgement documents; no images, no fonts embedded.
// Text is UTF-8; characters outside the Windows-1252 set print as '?'.
#include <string>
#include <vector>

namespace varnel::functions {

// Each entry of `paragraphs` is one paragraph; an empty entry leaves a blank line. Line breaks
// inside an entry are kept.
std::string render_text_pdf(const std::string& title, const std::vector<std::string>& paragraphs);

}  // namespace varnel::functions
