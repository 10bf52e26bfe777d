// A Supabase project's file storage and auth admin calls over real HTTP against the protocol
// fake of tests/fakes; signed addresses are fetched like a browser would fetch them.
#include "providers/supabase_storage.hpp"

#include <gtest/gtest.h>

#include "../../fakes/fake_supabase_platform.hpp"
#include "support/http_client.hpp"
#include "test_support.hpp"

namespace varnel::providers {
namespace {

namespace json = boost::json;
using Fake = fakes::FakeSupabasePlatform;
using testing::kind_of_failure;

// The same key goes to the fake and to the project config, so the fake accepts the provider's
// calls.
const std::string kKey = "service-role-key-for-tests";

// Every test gets a new fake holding the private bucket docs with five objects: two files at the
// top level and three under the archive and reports folders.
class SupabaseStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<Fake>(kKey, "", "127");
    fake_->add_bucket({{"id", "docs"}, {"name", "docs"}, {"public", false}});
    fake_->add_object("docs", "readme.txt", "hello", "text/plain");
    fake_->add_object("docs", "zeta.csv", "a,b\n1,2\n", "text/csv");
    fake_->add_object("docs", "reports/2025/q1.pdf", "%PDF-1.4", "application/pdf");
    fake_->add_object("docs", "reports/summary.md", "# Sum", "text/markdown");
    // Built with an explicit length of 3 so the leading NUL byte stays in; no content type is
    // given.
    fake_->add_object("docs", "archive/old.bin", std::string("\0\1\2", 3));
    hub_ = std::make_unique<ProviderHub>(ProviderSettings{});
    project_ = hub_->supabase(supabase_config_from_fields(
        json::object{{"supabase_url", fake_->base_url()}, {"service_role_key", kKey}}));
    // storage_ holds a reference to *project_, so the project must outlive it.
    storage_ = std::make_unique<SupabaseStorage>(*project_);
  }

  // Entries with a null id are folders and get a trailing "/", so the expected lists show folders
  // and files apart.
  static std::vector<std::string> names(const json::array& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
      const bool folder = e.as_object().at("id").is_null();
      out.push_back(std::string(e.as_object().at("name").as_string()) + (folder ? "/" : ""));
    }
    return out;
  }

  // Members are destroyed in reverse order, so storage_ goes before project_, project_ before
  // hub_, and the fake last.
  std::unique_ptr<Fake> fake_;
  std::unique_ptr<ProviderHub> hub_;
  std::unique_ptr<SupabaseProvider> project_;
  std::unique_ptr<SupabaseStorage> storage_;
};

// Normalising drops leading, trailing and doubled slashes and "." segments; ".." as a whole
// segment is refused, while "..x", spaces, non-ASCII letters and a literal %2F are kept as they
// are.
TEST(ObjectPaths, AreNormalisedOrRefused) {
  const std::pair<const char*, const char*> kept[] = {{"a/b.txt", "a/b.txt"},
                                                      {"/a//b/./c.txt/", "a/b/c.txt"},
                                                      {"", ""},
                                                      {"./", ""},
                                                      {"dir/..x/y", "dir/..x/y"},
                                                      {"päth/ü.txt", "päth/ü.txt"},
                                                      {"a b/c%2F.txt", "a b/c%2F.txt"}};
  for (const auto& [in, out] : kept) EXPECT_EQ(normalise_object_path(in), out) << in;

  // The refused inputs cover climbing segments, NUL, newline, DEL and bytes that are not valid
  // UTF-8; the NUL case is built with its length so the byte is not cut off.
  const std::string refused[] = {"..",   "a/../b", "../etc/passwd", "a/..", std::string("a\0b", 3),
                                 "a\nb", "a\x7f",  "\xff\xfe"};
  for (const auto& path : refused) {
    EXPECT_THROW(normalise_object_path(path), ProviderError) << path;
  }
}

// Folders are listed before files, each group alphabetically, and only direct children of the
// prefix appear; "/reports/" normalises to "reports".
TEST_F(SupabaseStorageTest, ListsFoldersFirstAndEachPrefixOnItsOwn) {
  EXPECT_EQ(names(storage_->list("docs", "", 100)),
            (std::vector<std::string>{"archive/", "reports/", "readme.txt", "zeta.csv"}));
  EXPECT_EQ(names(storage_->list("docs", "/reports/", 100)),
            (std::vector<std::string>{"2025/", "summary.md"}));
  EXPECT_EQ(names(storage_->list("docs", "reports/2025", 100)),
            (std::vector<std::string>{"q1.pdf"}));
  // Index 2 is readme.txt, which comes after the two folders; its size is the 5 bytes of "hello".
  const auto files = storage_->list("docs", "", 100);
  EXPECT_EQ(files.at(2).at("metadata").at("size"), json::value(5));

  // A prefix that climbs above the bucket root is invalid_request, and an unknown bucket is
  // not_found.
  EXPECT_EQ(kind_of_failure([&] { storage_->list("docs", "reports/../..", 100); }),
            ErrorKind::invalid_request);
  EXPECT_EQ(kind_of_failure([&] { storage_->list("nope", "", 100); }), ErrorKind::not_found);
}

TEST_F(SupabaseStorageTest, SignedAddressesAreAbsoluteServeTheBytesAndExpire) {
  // The messy path is normalised before signing, so the signature covers reports/summary.md.
  const SignedObject signed_object = storage_->sign("docs", "/reports//summary.md");
  ASSERT_EQ(signed_object.url.rfind(fake_->base_url() + "/storage/v1/object/sign/docs/", 0), 0u)
      << signed_object.url;

  const auto view = test_support::http("GET", signed_object.url);
  EXPECT_EQ(view.status, 200) << view.body;
  EXPECT_EQ(view.body, "# Sum");
  // The plain signed URL serves the file inline; only download_url adds an attachment disposition
  // named after the last path segment.
  EXPECT_FALSE(view.has_header("content-disposition"));

  const auto download = test_support::http("GET", signed_object.download_url);
  EXPECT_EQ(download.status, 200) << download.body;
  EXPECT_EQ(download.header("content-disposition"), "attachment; filename=\"summary.md\"");

  // A signature is for one file only, and an hour.
  const std::string other = signed_object.url;
  // The signed URL's query string is moved onto another object's path, and the fake rejects that
  // pair with 400.
  const auto elsewhere =
      test_support::http("GET", fake_->base_url() + "/storage/v1/object/sign/docs/readme.txt" +
                                    other.substr(other.find('?')));
  EXPECT_EQ(elsewhere.status, 400);
  // The fake's clock moves one second past the signature lifetime, so the same URL now fails as
  // expired.
  fake_->advance_clock(std::chrono::seconds(SupabaseStorage::kSignedSeconds + 1));
  const auto expired = test_support::http("GET", signed_object.url);
  EXPECT_EQ(expired.status, 400);
  EXPECT_NE(expired.body.find("expired"), std::string::npos) << expired.body;

  EXPECT_EQ(kind_of_failure([&] { storage_->sign("docs", "missing.txt"); }), ErrorKind::not_found);
  EXPECT_EQ(kind_of_failure([&] { storage_->sign("docs", "a/../readme.txt"); }),
            ErrorKind::invalid_request);
  EXPECT_EQ(kind_of_failure([&] { storage_->sign("docs", ""); }), ErrorKind::invalid_request);
  EXPECT_EQ(kind_of_failure([&] { storage_->sign("nope", "readme.txt"); }), ErrorKind::not_found);
}

TEST_F(SupabaseStorageTest, UploadsNeverOverwriteAndReadBackByteIdentical) {
  std::string bytes;
  // Since 7 is odd, i*7 cycles through all 256 byte values, so NUL and high bytes are in the
  // upload too.
  for (int i = 0; i < 70'000; ++i) bytes.push_back(static_cast<char>(i * 7));
  // The returned key is the bucket and the normalised path; the space is kept and not escaped.
  EXPECT_EQ(storage_->upload("docs", "/uploads/a b.bin", bytes, "application/octet-stream"),
            "docs/uploads/a b.bin");
  EXPECT_EQ(fake_->object("docs", "uploads/a b.bin"), bytes);
  const auto fetched = test_support::http("GET", storage_->sign("docs", "uploads/a b.bin").url);
  EXPECT_EQ(fetched.body, bytes);

  // A second upload to an existing path is a conflict, and the stored bytes stay the first ones.
  EXPECT_EQ(kind_of_failure([&] { storage_->upload("docs", "uploads/a b.bin", "other", ""); }),
            ErrorKind::conflict);
  EXPECT_EQ(fake_->object("docs", "uploads/a b.bin"), bytes);

  storage_->remove("docs", "uploads/a b.bin");
  EXPECT_FALSE(fake_->object("docs", "uploads/a b.bin"));
  // Removing an object that is already gone is not_found rather than a quiet success.
  EXPECT_EQ(kind_of_failure([&] { storage_->remove("docs", "uploads/a b.bin"); }),
            ErrorKind::not_found);
  EXPECT_EQ(kind_of_failure([&] { storage_->upload("docs", "x/../../y", "z", ""); }),
            ErrorKind::invalid_request);
}

TEST_F(SupabaseStorageTest, DownloadsStopAtTheAskedSize) {
  fake_->add_object("docs", "big.log", std::string(5000, 'x') + "tail", "text/plain");
  // The object is 5004 bytes, so a 4096 limit returns only x's and sets truncated; the stored
  // content type comes back too.
  const ObjectBytes head = storage_->download("docs", "big.log", 4096);
  EXPECT_EQ(head.bytes, std::string(4096, 'x'));
  EXPECT_TRUE(head.truncated);
  EXPECT_EQ(head.content_type, "text/plain");

  // A 5-byte file under the limit comes back whole with truncated false.
  const ObjectBytes whole = storage_->download("docs", "readme.txt", 4096);
  EXPECT_EQ(whole.bytes, "hello");
  EXPECT_FALSE(whole.truncated);
}

TEST_F(SupabaseStorageTest, AuthAdminCreatesAndDeletesUsers) {
  const json::object created =
      project_->create_user({{"email", "new@example.com"},
                             {"password", "pw-for-tests"},
                             {"email_confirm", true},
                             {"user_metadata", {{"display_name", "New Person"}}}});
  EXPECT_EQ(created.at("email"), json::value("new@example.com"));
  // display_name is read from the top level of the created user although it was sent inside
  // user_metadata, and the password is not echoed.
  EXPECT_EQ(created.at("display_name"), json::value("New Person"));
  EXPECT_FALSE(created.contains("password"));
  ASSERT_EQ(project_->list_users().size(), 1u);

  // A second user with the same email is a conflict.
  EXPECT_EQ(kind_of_failure([&] {
              project_->create_user({{"email", "new@example.com"}});
            }),
            ErrorKind::conflict);

  const std::string id(created.at("id").as_string());
  project_->delete_user(id);
  EXPECT_TRUE(project_->list_users().empty());
  EXPECT_EQ(kind_of_failure([&] { project_->delete_user(id); }), ErrorKind::not_found);
  // Not a user id: refused before anything is sent.
  fake_->clear_requests();
  EXPECT_EQ(kind_of_failure([&] { project_->delete_user("../../storage/v1/bucket"); }),
            ErrorKind::not_found);
  EXPECT_TRUE(fake_->requests().empty());
}

}  // namespace
}  // namespace varnel::providers
