/*
 * Checks entry_source on hand-built bundles. It must pick out the entry module's source and return
 * plain source unchanged. When no entry is found, it must mark the result unreadable and turn
 * every byte into UTF-8 as Latin-1.
 */
#include "functions/edge/function_bundle.hpp"

#include <gtest/gtest.h>

namespace varnel::functions::edge {
namespace {

std::string length_prefixed(const std::string& text) {
  // Writes a four-byte big-endian length before the text, so 'abc' becomes 00 00 00 03 followed by
  // abc.
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((text.size() >> shift) & 0xff));
  return out + text;
}

const std::string kHash(32, '\x9c');

// Names first (a helper module before the entry), then the sources in the same order.
std::string bundle(const std::string& helper_source, const std::string& entry_source_text) {
  // The entry is the second module, so finding it means skipping the helper's source and the 32
  // bytes after it.
  return "ESZIP2.3" + length_prefixed("file:///src/_shared/cors.ts") + std::string("\0\1\2", 3) +
         length_prefixed("file:///src/index.ts") + std::string("\0\7", 2) + kHash +
         length_prefixed(helper_source) + kHash + length_prefixed(entry_source_text) + kHash;
}

TEST(FunctionBundle, FindsTheEntryModulesSourceAmongTheModules) {
  const std::string entry = "Deno.serve(() => new Response(\"héllo\"));\n";
  const std::string helper = "export const cors = {};\n";
  const FunctionSource found = entry_source(bundle(helper, entry));
  EXPECT_TRUE(found.readable);
  EXPECT_EQ(found.code, entry);
}

TEST(FunctionBundle, PlainSourceIsKeptAndAnUnreadableBundleBecomesLatin1) {
  const std::string plain = "Deno.serve(() => new Response('ok'));\n";
  EXPECT_EQ(entry_source(plain).code, plain);

  // No entry module in it: every byte survives, NULs and high bytes included.
  const std::string bytes = std::string("SUPABASE-ESZIP\0\xff\x01", 17) + "rest";
  const FunctionSource fallback = entry_source(bytes);
  EXPECT_FALSE(fallback.readable);
  // 17 header bytes plus four of rest make 21 bytes. 0xFF becomes C3 BF, giving 22, while NUL and
  // 0x01 pass through unchanged.
  EXPECT_EQ(fallback.code, std::string("SUPABASE-ESZIP\0\xc3\xbf\x01rest", 22));
  EXPECT_EQ(latin1_text("\xe9"), "\xc3\xa9");
}

}  // namespace
}  // namespace varnel::functions::edge
