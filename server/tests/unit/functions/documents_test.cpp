// Pure parts of the onboarding documents: the PDF's cross-reference table (readers reject a file
// whose offsets are off), text escaping, page breaks, the UTC time parser and the link check.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "functions/accounts/documents.hpp"
#include "functions/accounts/onboarding.hpp"
#include "functions/accounts/text_pdf.hpp"

namespace varnel::functions {
namespace {

// Every xref entry must point at the start of its "N 0 obj", and startxref at "xref".
void expect_consistent_xref(const std::string& pdf) {
  // The number after startxref is the byte offset of the xref keyword; 10 is the length of
  // startxref plus its newline.
  const auto startxref = pdf.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  const std::size_t xref = std::stoul(pdf.substr(startxref + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  // Skips the subsection header line, whose second number is the count of entries, object 0
  // included.
  std::size_t pos = pdf.find('\n', xref + 5) + 1;  // after "0 N"
  const int count = std::stoi(pdf.substr(pdf.find(' ', xref + 5) + 1));
  pos += 20;  // entry 0, the free list head
  // Each entry is 20 bytes with a 10-digit offset first, so entry n starts 20 × n bytes after the
  // header line.
  for (int n = 1; n < count; ++n, pos += 20) {
    const std::size_t offset = std::stoul(pdf.substr(pos, 10));
    const std::string header = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(pdf.compare(offset, header.size(), header), 0) << "object " << n;
  }
}

TEST(TextPdf, CrossReferenceAndPagesAddUp) {
  std::string long_text;
  for (int i = 0; i < 400; ++i) long_text += "Clause " + std::to_string(i) + " of the terms. ";
  for (const auto& paragraphs : std::vector<std::vector<std::string>>{
           {}, {"One line."}, {"Version 2.0\nSignee: Ada", long_text, "", "Tail."}}) {
    const std::string pdf = render_text_pdf("Title", paragraphs);
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.4\n");
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    expect_consistent_xref(pdf);
    // /Count matches the page objects.
    const std::regex count_re(R"(/Count (\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(pdf, m, count_re));
    std::size_t pages = 0;
    // The trailing space keeps /Type /Pages, the page tree, out of the count.
    for (std::size_t at = pdf.find("/Type /Page "); at != std::string::npos;
         at = pdf.find("/Type /Page ", at + 1)) {
      ++pages;
    }
    EXPECT_EQ(std::to_string(pages), m[1].str());
    // Only the third input holds the long paragraph, so only it must span several pages.
    if (paragraphs.size() > 2) {
      EXPECT_GT(pages, 1u);
    }
  }
}

TEST(TextPdf, TextCannotBreakOutOfItsString) {
  // The first paragraph tries to close its string early and add text operators; it must stay a
  // single string with its parentheses escaped.
  const std::string pdf =
      render_text_pdf("T", {"a) Tj ET BT /F1 99 Tf (x", "back\\slash", "Åström — “q”", "\x01\x7f"});
  EXPECT_NE(pdf.find("(a\\) Tj ET BT /F1 99 Tf \\(x)"), std::string::npos);
  EXPECT_NE(pdf.find("(back\\\\slash)"), std::string::npos);
  EXPECT_NE(pdf.find("(\\305str\\366m \\227 \\223q\\224)"), std::string::npos);  // Windows-1252
  // The control byte 0x01 must not appear anywhere in the file.
  EXPECT_EQ(pdf.find('\x01'), std::string::npos);
  expect_consistent_xref(pdf);
}

TEST(UtcTime, ParsesTheFormsBrowsersSendAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  // Accepted are Z or +00:00, and fractions of one to six digits, with digits past milliseconds
  // dropped (.345678 gives 345 ms, .3 gives 300). Rejected are a missing zone, any other offset,
  // impossible days, month 13, hour 24 and a bare dot.
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-04-15T10:11:12.345Z", 1776247872345},
      {"2026-04-15T10:11:12.3Z", 1776247872300},
      {"2026-04-15T10:11:12.345678Z", 1776247872345},
      {"2026-04-15T10:11:12+00:00", 1776247872000},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2026-04-15T10:11:12", std::nullopt},        // local time: which zone?
      {"2026-04-15T10:11:12+02:00", std::nullopt},  // the interface sends UTC only
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-04-15T24:00:00Z", std::nullopt},
      {"2026-04-15T10:11:12.Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_utc_time(c.text), c.ms) << c.text;
}

TEST(DocumentLink, OnlyTheSignedNameAndExpiryPass) {
  core::Settings settings;
  settings.public_url = "http://127.0.0.1:54321";
  settings.jwt_secret = "unit-test-secret-0123456789abcdefghijkl";
  const std::string id = "0b8e2f3c-4d5e-4f60-8a7b-9c0d1e2f3a4b";
  const std::string link = signed_document_link(settings, id, 2000);
  const std::string query = link.substr(link.find('?') + 1);
  const std::string file = id + ".pdf";
  // A link with expiry 2000 is valid at 1999 but already expired at exactly 2000.
  EXPECT_EQ(check_document_link(settings, file, query, 1999), LinkCheck::valid);
  EXPECT_EQ(check_document_link(settings, file, query, 2000), LinkCheck::expired);

  core::Settings other = settings;
  other.jwt_secret = "another-secret-0123456789abcdefghijklmnop";
  // The token is bound to the secret, so the same link fails under another one.
  EXPECT_EQ(check_document_link(other, file, query, 1999), LinkCheck::invalid);
  const std::string token = query.substr(query.find("token=") + 6);
  // Each variant changes one part of a good link: a raised expiry, a missing token, a negative or
  // malformed expiry, another id, another extension or a path outside. They are checked at 1000,
  // before expiry, so each must be invalid rather than expired.
  for (const auto& [name, q] : std::vector<std::pair<std::string, std::string>>{
           {file, "expires=2001&token=" + token},
           {file, "expires=2000"},
           {file, "expires=-5&token=" + token},
           {file, "expires=2000x&token=" + token},
           {"0b8e2f3c-4d5e-4f60-8a7b-9c0d1e2f3a4c.pdf", query},
           {id + ".txt", query},
           {"../varnel.db", query}}) {
    EXPECT_EQ(check_document_link(settings, name, q, 1000), LinkCheck::invalid) << name << "?" << q;
  }
}

}  // namespace
}  // namespace varnel::functions
