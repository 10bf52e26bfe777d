// The file storage and auth-user actions of project-proxy: a Supabase project's sealed
// credentials reach the protocol fake over real HTTP; `auth.users` is read from real PostgreSQL.
#include "../../fakes/fake_supabase_platform.hpp"
#include "core/encoding.hpp"
#include "data_plane/data_plane_fixture.hpp"
#include "support/http_client.hpp"

namespace varnel::functions::testing {
namespace {

using Fake = fakes::FakeSupabasePlatform;
// The service role key the fake accepts; the project's credentials carry the same value.
const std::string kKey = "service-role-key-for-tests";

// Each test gets a fake holding one private bucket, media, with notes.txt at the root and two
// objects under photos, plus one auth user and one Supabase project.
class StorageActionsTest : public DataPlaneTest {
 protected:
  void SetUp() override {
    DataPlaneTest::SetUp();
    if (IsSkipped()) return;
    // The empty management token is enough here, because storage and user actions go through the
    // service role key.
    fake_ = std::make_unique<Fake>(kKey, "", "127");
    fake_->add_bucket({{"id", "media"}, {"name", "media"}, {"public", false}});
    // This object is 23 bytes long (11 for the first line and 12 for the second), which is the
    // size the root listing reports.
    fake_->add_object("media", "notes.txt", "first line\nsecond line\n", "text/plain");
    // An image content type; get-file-text refuses this object later.
    fake_->add_object("media", "photos/cat.png", "\x89PNG", "image/png");
    fake_->add_object("media", "photos/2024/dog.png", "\x89PNG", "image/png");
    // The encrypted_password contains "secret", so the users test can check that no part of it is
    // returned.
    fake_->add_user({{"id", "6f1c2a8e-0b3d-4c5e-9f70-1a2b3c4d5e6f"},
                     {"email", "ann@example.com"},
                     {"encrypted_password", "$2a$10$secret"},
                     {"app_metadata", {{"provider", "email"}}},
                     {"user_metadata", {{"full_name", "Ann Lee"}}},
                     {"created_at", "2025-01-05T14:03:00Z"}});
    project_ = add_project(owner_, "supabase", "postgres",
                           {{"supabase_url", fake_->base_url()}, {"service_role_key", kKey}});
  }

  // Proxies an action on project_ as the owner and expects a success object.
  json::object call(const std::string& action, json::object fields = {}) {
    return proxy(project_, action, std::move(fields)).as_object();
  }
  // Sends the action as the owner unless another caller is given, and returns the status and body.
  std::pair<int, std::string> refusal(const std::string& project, const std::string& action,
                                      json::object fields, const http::Caller* caller = nullptr) {
    fields["project_id"] = project;
    fields["action"] = action;
    return failure("project-proxy", fields, caller ? *caller : owner_);
  }
  // Wraps raw bytes as base64 in an upload-file payload for the media bucket.
  static json::object upload(const std::string& path, const std::string& bytes) {
    return {{"payload",
             {{"bucket", "media"},
              {"path", path},
              {"base64", core::base64_encode(bytes)},
              {"contentType", "application/octet-stream"}}}};
  }

  std::unique_ptr<Fake> fake_;
  std::string project_;
};

TEST_P(StorageActionsTest, BrowsesBucketsAndFoldersAndSignsAbsoluteAddresses) {
  EXPECT_EQ(call("list-buckets").at("buckets").at(0).at("name"), json::value("media"));

  // The root holds two entries: the folder photos comes before notes.txt here, and a folder has a
  // null id.
  const auto root = call("list-bucket-files", {{"table", "media"}, {"limit", 200}});
  ASSERT_EQ(root.at("files").as_array().size(), 2u);
  EXPECT_EQ(root.at("files").at(0).at("name"), json::value("photos"));
  EXPECT_TRUE(root.at("files").at(0).at("id").is_null());
  EXPECT_EQ(root.at("files").at(1).at("metadata").at("size"), json::value(23));
  // search_column selects the folder to list; photos holds the 2024 subfolder and cat.png.
  const auto photos = call("list-bucket-files", {{"table", "media"}, {"search_column", "photos"}});
  EXPECT_EQ(column(photos.at("files"), "name"), (std::vector<std::string>{"2024", "cat.png"}));

  // For get-signed-url, "search" holds the object path inside the bucket.
  const auto signed_answer = call("get-signed-url", {{"table", "media"}, {"search", "notes.txt"}});
  const std::string url(signed_answer.at("signedUrl").as_string());
  // The signed address is absolute: it starts with the fake's base URL followed by /storage/v1/.
  EXPECT_EQ(url.rfind(fake_->base_url() + "/storage/v1/", 0), 0u) << url;
  EXPECT_EQ(test_support::http("GET", url).body, "first line\nsecond line\n");
  // The download address makes the fake send the file as an attachment under its own name.
  const std::string download(signed_answer.at("downloadUrl").as_string());
  EXPECT_EQ(test_support::http("GET", download).header("content-disposition"),
            "attachment; filename=\"notes.txt\"");
}

TEST_P(StorageActionsTest, UploadedFilesSignAndReadBackByteIdentical) {
  std::string bytes;
  // 31 is odd, so (i * 31) & 0xff passes through all 256 byte values, zero and high bytes
  // included.
  for (int i = 0; i < 300'000; ++i) bytes.push_back(static_cast<char>((i * 31) & 0xff));
  const auto stored = call("upload-file", upload("orders/1712-Q1 report (final).bin", bytes));
  // The path is written so the row page recognises it: letters, digits, ".", "_", "-".
  EXPECT_EQ(stored.at("path"), json::value("media/orders/1712-Q1_report__final_.bin"));
  // The stored bytes match the 300000 bytes that were sent exactly.
  EXPECT_EQ(fake_->object("media", "orders/1712-Q1_report__final_.bin"), bytes);

  const auto signed_answer =
      call("get-signed-url", {{"table", "media"}, {"search", "orders/1712-Q1_report__final_.bin"}});
  EXPECT_EQ(test_support::http("GET", std::string(signed_answer.at("signedUrl").as_string())).body,
            bytes);
  // A single upload writes exactly one project log entry.
  EXPECT_EQ(count_of("SELECT count(*) FROM project_logs WHERE project_id = $1", {project_}), 1);

  // The same path again: refused, the first file kept.
  EXPECT_EQ(
      refusal(project_, "upload-file", upload("orders/1712-Q1 report (final).bin", "x")).first,
      409);
  // The refused second upload leaves the first file's bytes unchanged.
  EXPECT_EQ(fake_->object("media", "orders/1712-Q1_report__final_.bin"), bytes);
}

TEST_P(StorageActionsTest, OversizedUploadsAreRefusedAndNothingIsStored) {
  const std::size_t before = fake_->object_count();
  // One byte over 25 MiB is refused with 413 and a message that names the limit, and nothing is
  // stored; exactly 25 MiB is accepted below.
  const auto over =
      refusal(project_, "upload-file", upload("big.bin", std::string(25 * 1024 * 1024 + 1, 'a')));
  EXPECT_EQ(over.first, 413);
  EXPECT_NE(over.second.find("25 MiB"), std::string::npos) << over.second;
  EXPECT_EQ(fake_->object_count(), before);
  EXPECT_NO_THROW(call("upload-file", upload("fits.bin", std::string(25 * 1024 * 1024, 'a'))));
}

TEST_P(StorageActionsTest, TextPreviewsComeThroughTheBackendCutAtOneMebibyte) {
  const auto text = call("get-file-text", {{"table", "media"}, {"search", "notes.txt"}});
  EXPECT_EQ(text.at("text"), json::value("first line\nsecond line\n"));
  EXPECT_EQ(text.at("truncated"), json::value(false));

  // 1 MiB lands inside a three-byte character: the cut keeps whole characters.
  std::string long_text(1024 * 1024 - 1, 'a');
  // "€" takes three bytes in UTF-8, so the first one covers bytes 1 MiB-1 to 1 MiB+1 and the 1 MiB
  // cut falls inside it; the whole character is dropped, which leaves 1048575 'a's.
  long_text += "€€";
  fake_->add_object("media", "long.csv", long_text, "application/octet-stream");
  const auto cut = call("get-file-text", {{"table", "media"}, {"search", "long.csv"}});
  EXPECT_EQ(cut.at("truncated"), json::value(true));
  EXPECT_EQ(cut.at("text"), json::value(std::string(1024 * 1024 - 1, 'a')));

  const auto image =
      refusal(project_, "get-file-text", {{"table", "media"}, {"search", "photos/cat.png"}});
  // An image/png object is refused with 400, and the message says only text files can be
  // previewed.
  EXPECT_EQ(image.first, 400);
  EXPECT_NE(image.second.find("text files"), std::string::npos) << image.second;
}

TEST_P(StorageActionsTest, BadAddressesAndOtherPeoplesProjectsAreRefused) {
  struct Case {
    const char* action;
    json::object fields;
    int status;
  };
  // Missing buckets and objects get 404; traversal, an embedded NUL byte (the string is built with
  // length 10), a missing path, and invalid base64 get 400.
  const Case cases[] = {
      {"list-bucket-files", {{"table", "nope"}}, 404},
      {"get-signed-url", {{"table", "nope"}, {"search", "notes.txt"}}, 404},
      {"get-signed-url", {{"table", "media"}, {"search", "missing.txt"}}, 404},
      {"get-signed-url", {{"table", "media"}, {"search", "photos/../notes.txt"}}, 400},
      {"get-signed-url", {{"table", "media"}, {"search", std::string("notes\0.txt", 10)}}, 400},
      {"list-bucket-files", {{"table", "media"}, {"search_column", "../"}}, 400},
      {"get-file-text", {{"table", "media"}, {"search", "../../etc/passwd"}}, 400},
      {"get-signed-url", {{"table", "media"}}, 400},
      {"upload-file", upload("../escape.txt", "x"), 400},
      {"upload-file",
       {{"payload", {{"bucket", "media"}, {"path", "a.txt"}, {"base64", "not base64!"}}}},
       400},
      {"upload-file",
       {{"payload", {{"bucket", "nope"}, {"path", "a.txt"}, {"base64", "eA=="}}}},
       404},
  };
  // Neither refused upload may store an object.
  const std::size_t before = fake_->object_count();
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(project_, c.action, c.fields).first, c.status)
        << c.action << " " << json::serialize(c.fields);
  }
  EXPECT_EQ(fake_->object_count(), before);

  // For another user the project does not exist, so every action gets 404.
  for (const char* action :
       {"list-users", "list-buckets", "list-bucket-files", "get-signed-url", "get-file-text"}) {
    EXPECT_EQ(
        refusal(project_, action, {{"table", "media"}, {"search", "notes.txt"}}, &stranger_).first,
        404)
        << action;
  }
  EXPECT_EQ(refusal(project_, "upload-file", upload("x.txt", "x"), &stranger_).first, 404);
  EXPECT_EQ(fake_->object_count(), before);
}

TEST_P(StorageActionsTest, OtherKindsHaveNoFileStorage) {
  const std::string pg = pg_project("postgres://nobody@127.0.0.1:1/none", owner_);
  const std::string mongo =
      add_project(owner_, "mongodb", "mongodb",
                  {{"mongodb_uri", "mongodb://127.0.0.1:1"}, {"mongodb_database", "shop"}});
  // For a plain PostgreSQL project and a MongoDB project, listings come back empty, while the
  // actions that need storage get 400 with the same fixed message.
  for (const std::string& project : {pg, mongo}) {
    EXPECT_EQ(proxy(project, "list-buckets").at("buckets"), json::array{});
    EXPECT_EQ(proxy(project, "list-bucket-files", {{"table", "media"}}).at("files"), json::array{});
    for (const char* action : {"get-signed-url", "get-file-text"}) {
      const auto refused = refusal(project, action, {{"table", "media"}, {"search", "a.txt"}});
      EXPECT_EQ(refused.first, 400);
      EXPECT_EQ(refused.second, "File storage is available for Supabase projects only.");
    }
    EXPECT_EQ(refusal(project, "upload-file", upload("a.txt", "x")).second,
              "File storage is available for Supabase projects only.");
  }
  // MongoDB projects have no user list.
  EXPECT_EQ(proxy(mongo, "list-users").at("users"), json::array{});
}

TEST_P(StorageActionsTest, SupabaseUsersComeFromTheAuthAdminApiWithoutSecrets) {
  const auto users = call("list-users").at("users");
  ASSERT_EQ(users.as_array().size(), 1u);
  EXPECT_EQ(users.at(0).at("email"), json::value("ann@example.com"));
  // display_name is taken from user_metadata.full_name, and nothing containing "secret" is
  // returned.
  EXPECT_EQ(users.at(0).at("display_name"), json::value("Ann Lee"));
  EXPECT_EQ(users.at(0).at("app_metadata").at("provider"), json::value("email"));
  EXPECT_EQ(json::serialize(users).find("secret"), std::string::npos);
}

TEST_P(StorageActionsTest, PostgresUsersComeFromAuthUsersWhenItExists) {
  // Needs a reachable PostgreSQL server, and the test is skipped without one.
  const auto base = providers::testing::env("VARNEL_TEST_PG_URL");
  if (!base) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set (scripts/services start)";
  // Without an auth schema: an empty list.
  EXPECT_EQ(
      proxy(pg_project(test_support::shared_postgres_fixture(), owner_), "list-users").at("users"),
      json::array{});

  // The database is dropped before it is created, so one left behind by an earlier run cannot
  // change the rows.
  const std::string db = providers::testing::fixture_name("varnel_auth_users_");
  providers::testing::PgAdmin admin(*base);
  admin.exec("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
  admin.exec("CREATE DATABASE " + db);
  {
    // The scoped block closes the setup connection before the project reads the table.
    providers::testing::PgAdmin fx(providers::testing::pg_url(*base, db));
    fx.exec(R"SQL(
CREATE SCHEMA auth;
CREATE TABLE auth.users (
  id uuid PRIMARY KEY, email text, encrypted_password text, email_confirmed_at timestamptz,
  raw_app_meta_data jsonb, raw_user_meta_data jsonb, created_at timestamptz,
  last_sign_in_at timestamptz, confirmation_token text);
INSERT INTO auth.users VALUES
  ('11111111-1111-4111-8111-111111111111', 'old@example.com', '$2a$10$hash-one', NULL,
   '{"provider":"email"}', '{"username":"oldie"}', '2024-01-01 10:00+00', NULL, 'tok-one'),
  ('22222222-2222-4222-8222-222222222222', 'new@example.com', '$2a$10$hash-two',
   '2025-02-01 09:30+00', NULL, '{"display_name":"New Person"}', '2025-02-01 09:00+00',
   '2025-02-02 08:00+00', 'tok-two');
)SQL");
  }
  const auto users =
      proxy(pg_project(providers::testing::pg_url(*base, db), owner_), "list-users").at("users");
  // The database is dropped before the assertions, so a failing ASSERT cannot leave it behind.
  admin.exec("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");

  ASSERT_EQ(users.as_array().size(), 2u);
  // Users come back ordered by created_at, newest first.
  EXPECT_EQ(column(users, "email"),
            (std::vector<std::string>{"new@example.com", "old@example.com"}));  // newest first
  // display_name is read from the display_name metadata key, and username from the username key.
  EXPECT_EQ(users.at(0).at("display_name"), json::value("New Person"));
  EXPECT_EQ(users.at(1).at("username"), json::value("oldie"));
  EXPECT_EQ(users.at(1).at("app_metadata").at("provider"), json::value("email"));
  // A NULL raw_app_meta_data becomes an empty object, while a NULL email_confirmed_at stays null.
  EXPECT_EQ(users.at(0).at("app_metadata"), json::object{});
  EXPECT_TRUE(users.at(1).at("email_confirmed_at").is_null());
  const std::string text = json::serialize(users);
  // No password hash or confirmation token appears anywhere in the serialised users.
  EXPECT_EQ(text.find("hash-"), std::string::npos) << text;
  EXPECT_EQ(text.find("tok-"), std::string::npos) << text;
}

// Every test runs against both the SQLite and the PostgreSQL store.
INSTANTIATE_TEST_SUITE_P(Stores, StorageActionsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
