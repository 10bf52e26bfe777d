/*
 * Tests is_text_file, which decides from a stored content type and a file name whether a file is
 * text. Also tests plain_object_path, which reduces upload object paths to a small character set.
 */
#include "functions/explorer/storage_files.hpp"

#include <gtest/gtest.h>

namespace varnel::functions::storage {
namespace {

TEST(StorageFiles, TextIsKnownByTypeAndByNameOnlyWhenTheTypeSaysNothing) {
  struct Case {
    const char* type;
    const char* name;
    bool text;
  };
  const Case cases[] = {
      {"text/plain", "notes", true},
      {"text/csv; charset=utf-8", "x.bin", true},
      {"Application/JSON", "data", true},
      {"application/vnd.api+json", "x", true},
      {"image/svg+xml", "logo.svg", true},
      {"application/x-yaml", "c", true},
      {"image/png", "looks-like.txt", false},  // the stored type wins over the name
      {"application/pdf", "a.pdf", false},
      {"application/zip", "a.json", false},
      {"", "README.MD", true},
      {"application/octet-stream", "export.csv", true},
      {"binary/octet-stream", "server.log", true},
      {"", "photo.jpg", false},
      {"application/octet-stream", "noextension", false},
      {"", ".env", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_text_file(c.type, c.name), c.text) << c.type << " " << c.name;
  }
}

TEST(StorageFiles, UploadPathsKeepOnlyCharactersTheRowPageRecognises) {
  // Letters, digits, dot, dash, underscore and slash are kept. Every other character becomes one
  // underscore, so é, two bytes in UTF-8, yields one underscore.
  const std::pair<const char*, const char*> cases[] = {
      {"orders/1712-photo.png", "orders/1712-photo.png"},
      {"orders/1712-my photo (1).png", "orders/1712-my_photo__1_.png"},
      {"Order Items/1-a.b_c.txt", "Order_Items/1-a.b_c.txt"},
      {"t/1-résumé.pdf", "t/1-r_sum_.pdf"},  // one "_" per character, not per byte
      {"t/1-日本.txt", "t/1-__.txt"},
      {"t/1-a;rm -rf.sh", "t/1-a_rm_-rf.sh"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(plain_object_path(in), out) << in;
}

}  // namespace
}  // namespace varnel::functions::storage
