/*
 * Turns a title and paragraphs into a complete PDF 1.4 file held in a string. render_text_pdf
 * converts text with to_win_ansi before wrap measures it, so widths are taken on the bytes that
 * will be drawn, then stacks the lines down A4 pages and escapes each with pdf_string. Objects are
 * appended in numbered order while their byte offsets are recorded for the cross-reference table,
 * so every object's text must be final before that pass.
 */
#include "functions/accounts/text_pdf.hpp"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace varnel::functions {
namespace {

// All sizes are PDF points; the text column is 595 - 2 × 56 = 483 points wide.
constexpr double kPageWidth = 595.0;  // A4 in points
constexpr double kPageHeight = 842.0;
constexpr double kMargin = 56.0;
constexpr double kTitleSize = 15.0;
constexpr double kBodySize = 10.5;
// Body baseline spacing; title lines step 1.3 × 15 = 19.5 points instead.
constexpr double kLeading = 14.5;

// UTF-8 → Windows-1252 bytes (the PDF's WinAnsiEncoding).
std::string to_win_ansi(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = 0;
    std::size_t len = 1;
    // The lead byte fixes the sequence length and payload bits; a byte that cannot start a
    // sequence becomes one '?' and decoding resumes at the next byte.
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, len = 4;
    } else {
      out += '?';
      ++i;
      continue;
    }
    // A sequence cut off by the end of the input ends the output with one '?'.
    if (i + len > utf8.size()) {
      out += '?';
      break;
    }
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += len;
    // Tabs print as spaces and other control characters except '\n' are dropped, so only the line
    // break reaches wrap below 0x20.
    if (cp == '\t') cp = ' ';
    if (cp < 0x20 && cp != '\n') continue;
    // ASCII and U+00A0–U+00FF keep their values as bytes; U+0080–U+009F fall outside and end as
    // '?' in the switch.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    // A fixed set of punctuation and symbol code points maps to single bytes in 0x80–0x9F; any
    // other code point prints as '?'.
    switch (cp) {
      case 0x20AC:
        out += '\x80';
        break;
      case 0x2026:
        out += '\x85';
        break;
      case 0x2018:
        out += '\x91';
        break;
      case 0x2019:
        out += '\x92';
        break;
      case 0x201C:
        out += '\x93';
        break;
      case 0x201D:
        out += '\x94';
        break;
      case 0x2022:
        out += '\x95';
        break;
      case 0x2013:
        out += '\x96';
        break;
      case 0x2014:
        out += '\x97';
        break;
      case 0x2122:
        out += '\x99';
        break;
      default:
        out += '?';
    }
  }
  return out;
}

// Approximate Helvetica advance widths (in 1/1000 em), close enough to wrap safely.
double width_of(char ch) {
  // Order matters: the capitals I, M and W match earlier tests before the general 722 for A–Z.
  const auto c = static_cast<unsigned char>(ch);
  if (c == ' ') return 278;
  if (c == 'i' || c == 'j' || c == 'l' || c == '\'' || c == '|') return 222;
  if (c == 'f' || c == 't' || c == 'r' || c == 'I' || c == '.' || c == ',' || c == ':' ||
      c == ';' || c == '!' || c == '(' || c == ')' || c == '[' || c == ']' || c == '-')
    return 333;
  if (c == 'm' || c == 'M' || c == 'w') return 833;
  if (c == 'W' || c == '@' || c == 0x97) return 1000;
  if (c >= 'A' && c <= 'Z') return 722;
  return 556;
}

// 'Hi' at 10.5 points measures (722 + 222) × 10.5 / 1000 ≈ 9.91 points.
double text_width(std::string_view text, double size) {
  double w = 0;
  for (char c : text) w += width_of(c);
  return w * size / 1000.0;
}

// Greedy word wrap; a word longer than a line is cut.
std::vector<std::string> wrap(const std::string& text, double size, double max_width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each '\n'-separated piece is wrapped alone; an empty piece, including one after a trailing
  // '\n', adds one empty line.
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    const std::string para =
        text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    std::string line;
    std::size_t i = 0;
    if (para.empty()) lines.emplace_back();
    while (i < para.size()) {
      const auto space = para.find(' ', i);
      std::string word = para.substr(i, space == std::string::npos ? std::string::npos : space - i);
      i = space == std::string::npos ? para.size() : space + 1;
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (text_width(candidate, size) <= max_width) {
        line = candidate;
        continue;
      }
      if (!line.empty()) lines.push_back(line);
      line.clear();
      // A word wider than the line is cut into the longest prefixes that fit, at least one
      // character each, and the remainder starts the next line.
      while (text_width(word, size) > max_width) {
        std::size_t n = word.size();
        while (n > 1 && text_width(std::string_view(word).substr(0, n), size) > max_width) --n;
        lines.push_back(word.substr(0, n));
        word.erase(0, n);
      }
      line = word;
    }
    if (!line.empty()) lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Parentheses and backslash are escaped, and bytes below 0x20 or from 0x7F up become three-digit
// octal, so 0xE9 is written as \351.
std::string pdf_string(std::string_view bytes) {
  std::string out = "(";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '(' || ch == ')' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + ")";
}

// A text string for the document information (UTF-16BE with a byte-order mark, as hex).
std::string pdf_text_string(std::string_view utf8) {
  // Bad lead bytes and sequences cut off at the end become U+FFFD; code points above U+FFFF become
  // surrogate pairs, so U+1F600 gives D83D DE00.
  std::string out = "<FEFF";
  auto unit = [&](unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    out += buf;
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = c < 0x80             ? 1
                      : (c & 0xE0) == 0xC0 ? 2
                      : (c & 0xF0) == 0xE0 ? 3
                      : (c & 0xF8) == 0xF0 ? 4
                                           : 1;
    if (len == 1) {
      cp = c < 0x80 ? c : 0xFFFD;
    } else if (i + len <= utf8.size()) {
      // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two-, three- or four-byte
      // sequences.
      cp = c & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out + ">";
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

std::string render_text_pdf(const std::string& title, const std::vector<std::string>& paragraphs) {
  const double width = kPageWidth - 2 * kMargin;
  struct Line {
    std::string text;
    bool bold;
    double size;
  };
  std::vector<Line> lines;
  // A blank line follows the title and each paragraph.
  for (auto& l : wrap(to_win_ansi(title), kTitleSize, width))
    lines.push_back({l, true, kTitleSize});
  lines.push_back({"", false, kBodySize});
  for (const auto& p : paragraphs) {
    for (auto& l : wrap(to_win_ansi(p), kBodySize, width)) lines.push_back({l, false, kBodySize});
    lines.push_back({"", false, kBodySize});
  }

  // Page contents.
  std::vector<std::string> pages;
  std::string content;
  // y is the next baseline, starting at 842 - 56 = 786; a line whose step would cross the bottom
  // margin starts a new page first, and blank lines take space but draw nothing.
  double y = kPageHeight - kMargin;
  auto flush = [&] {
    pages.push_back(content);
    content.clear();
    y = kPageHeight - kMargin;
  };
  for (const auto& line : lines) {
    const double step = line.bold ? kTitleSize * 1.3 : kLeading;
    if (y - step < kMargin) flush();
    y -= step;
    if (line.text.empty()) continue;
    // Each line gets its own BT/ET block with an absolute Td position, so no line depends on the
    // previous one.
    content += "BT /" + std::string(line.bold ? "F2 " : "F1 ") + number(line.size) + " Tf " +
               number(kMargin) + " " + number(y) + " Td " + pdf_string(line.text) + " Tj ET\n";
  }
  // The last page is kept when it has text, and one empty page is made when nothing was drawn at
  // all.
  if (!content.empty() || pages.empty()) flush();

  // Objects: 1 catalog, 2 pages, 3 and 4 fonts, 5 info, then a page and its content per page.
  std::vector<std::string> objects(5);
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Page i is object 6 + 2i and its content 7 + 2i: with two pages Kids lists 6 and 8, and the
    // contents are 7 and 9.
    const std::size_t page_obj = 6 + 2 * i;
    kids += std::to_string(page_obj) + " 0 R ";
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  objects[3] =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";
  // The Info title is built from the original UTF-8, so it keeps characters that the page text
  // turns into '?'.
  objects[4] = "<< /Title " + pdf_text_string(title) + " /Producer (Varnel) >>";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::size_t content_obj = 7 + 2 * i;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(kPageWidth) + " " +
                      number(kPageHeight) +
                      "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " +
                      std::to_string(content_obj) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(pages[i].size()) + " >>\nstream\n" + pages[i] +
                      "endstream");
  }

  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Each offset is taken just before its object is appended, so it points at that object's 'N 0
    // obj' line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char buf[24];
    // Every entry after the one for free object 0 is exactly 20 bytes: ten-digit offset,
    // generation, 'n', space and newline.
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", offset);
    pdf += buf;
  }
  // Size counts the objects plus entry 0; startxref holds the byte offset of the 'xref' keyword.
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace varnel::functions
