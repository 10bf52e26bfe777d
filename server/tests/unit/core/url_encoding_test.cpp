/*
 * Checks percent_decode against a table of inputs. Each row has a plus-sign mode and either the
 * decoded text or the error it must report through the out-pointer. It then checks
 * percent_encode's output and that the encoded text decodes back to the input.
 */
#include "core/url_encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnel::core {
namespace {

TEST(PercentDecode, StrictTableOfCases) {
  struct Case {
    const char* text;
    PlusSign plus;
    std::optional<std::string> decoded;
    std::optional<PercentDecodeError> error;
  };
  const auto literal = PlusSign::literal;
  const auto space = PlusSign::space;
  const auto malformed = PercentDecodeError::malformed_escape;
  const Case cases[] = {
      {"", literal, "", std::nullopt},
      {"plain-text_1.~", literal, "plain-text_1.~", std::nullopt},
      {"my%20table", literal, "my table", std::nullopt},
      {"%2f%2F", literal, "//", std::nullopt},  // either case of hex digit
      {"%41%42c", literal, "ABc", std::nullopt},
      {"caf%C3%A9%20%E2%82%AC", literal, "café €", std::nullopt},  // multibyte UTF-8
      {"%25zz", literal, "%zz", std::nullopt},                     // an escaped '%' stays text
      {"a+b%2Bc", literal, "a+b+c", std::nullopt},
      {"a+b%2Bc", space, "a b+c", std::nullopt},
      {"%", literal, std::nullopt, malformed},
      {"abc%", literal, std::nullopt, malformed},
      {"%4", literal, std::nullopt, malformed},
      {"x%4", literal, std::nullopt, malformed},
      {"%G1", literal, std::nullopt, malformed},
      {"%1G", literal, std::nullopt, malformed},
      {"%zz", space, std::nullopt, malformed},
      {"100%", space, std::nullopt, malformed},
      {"% 1", literal, std::nullopt, malformed},
      {"a%00b", literal, std::nullopt, PercentDecodeError::encoded_nul},
      {"%00", space, std::nullopt, PercentDecodeError::encoded_nul},
  };
  for (const auto& c : cases) {
    // Zeroed before each call and compared only on rows that expect an error, so whatever a
    // successful decode leaves here is not checked.
    PercentDecodeError error{};
    const auto decoded = percent_decode(c.text, c.plus, &error);
    EXPECT_EQ(decoded, c.decoded) << c.text;
    if (c.error) {
      EXPECT_EQ(error, *c.error) << c.text;
    }
  }
}

TEST(PercentEncode, KeepsUnreservedAndRoundTrips) {
  // Space becomes %20 rather than +, and reserved characters and each UTF-8 byte of é are escaped
  // with upper-case hex.
  EXPECT_EQ(percent_encode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  const std::string every_byte = [] {
    std::string s;
    // Covers bytes 1 to 255; NUL is left out because decoding %00 fails with encoded_nul.
    for (int c = 1; c < 256; ++c) s.push_back(static_cast<char>(c));
    return s;
  }();
  EXPECT_EQ(percent_decode(percent_encode(every_byte)), every_byte);
  // Holds only because '+' is encoded as %2B, so decoding with PlusSign::space turns only the %20
  // back into a space.
  EXPECT_EQ(percent_decode(percent_encode("1+1 = 2"), PlusSign::space), "1+1 = 2");
}

}  // namespace
}  // namespace varnel::core
