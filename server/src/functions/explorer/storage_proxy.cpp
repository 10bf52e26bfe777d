// The file storage and auth-user actions of `project-proxy`. Files live in a Supabase project's
// storage API, reached with its service-role key whether or not a database connection string is
// stored too; other kinds have no file storage and answer empty lists. Auth users come from the
// auth admin API, or from `auth.users` of a PostgreSQL database that has one.
#include <algorithm>

#include "core/encoding.hpp"
#include "core/json_fields.hpp"
#include "core/utf8.hpp"
#include "functions/explorer/storage_files.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"
#include "providers/kind.hpp"
#include "providers/postgres_provider.hpp"
#include "providers/supabase_storage.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;

// Passed as the limit to both user sources.
constexpr std::int64_t kMaxUsers = 1000;
constexpr std::size_t kMaxUploadMiB = 25;
// 25 MiB, i.e. 26,214,400 bytes of decoded content.
constexpr std::size_t kMaxUploadBytes = kMaxUploadMiB * 1024 * 1024;
// Download limit for get-file-text: 1,048,576 bytes.
constexpr std::size_t kMaxTextBytes = 1024 * 1024;
constexpr const char* kSupabaseOnly = "File storage is available for Supabase projects only.";

// Decides by the stored db_provider kind alone, not by which credentials exist.
bool is_supabase(const ProjectCall& call) {
  return providers::parse_kind(call.project().db_provider) == providers::Kind::supabase;
}

// The project's platform APIs, from its stored URL and service-role key.
std::unique_ptr<providers::SupabaseProvider> platform(ProjectCall& call) {
  const json::object credentials = project_credentials(call.context(), call.project());
  // The service-role key is required before any provider is opened; a missing key gives a 400
  // saying where to add it.
  if (core::text_field(credentials, "service_role_key").empty()) {
    throw ApiError(400,
                   "Add the project's service role key to reach its files and auth users "
                   "(Settings → Update credentials).");
  }
  try {
    return call.context().runtime.providers.supabase(
        providers::supabase_config_from_fields(credentials));
  } catch (const providers::ProviderError& e) {
    throw api_error(e);
  }
}

// Runs a platform call; a provider failure becomes the request's answer.
template <typename Body>
auto platform_call(Body&& body) {
  // A ProviderError becomes the request's API error through api_error; other exceptions pass
  // unchanged. It also wraps normalise_object_path, so a ProviderError from it is answered the
  // same way.
  try {
    return body();
  } catch (const providers::ProviderError& e) {
    throw api_error(e);
  }
}

bool has_service_key(ProjectCall& call) {
  return !core::text_field(project_credentials(call.context(), call.project()), "service_role_key")
              .empty();
}

// Whitespace-only counts as missing, but the value is returned untrimmed: " a.png " stays as sent.
std::string required_text(const json::object& fields, std::string_view key, std::string_view what) {
  const std::string value = core::raw_text_field(fields, key);
  if (core::trim(value).empty()) throw ApiError(400, std::string(what) + " is required");
  return value;
}

json::value list_users(ProjectCall& call) {
  const auto kind = providers::parse_kind(call.project().db_provider);
  json::array users;
  // Supabase with a service key uses the auth admin API. Supabase without one, Neon and custom
  // PostgreSQL read auth.users through the Postgres provider. Other kinds, or a provider that is
  // not a PostgresProvider, answer an empty list.
  if (kind == providers::Kind::supabase && has_service_key(call)) {
    auto supabase = platform(call);
    users = platform_call([&] { return supabase->list_users(kMaxUsers); });
  } else if (kind == providers::Kind::supabase || kind == providers::Kind::neon ||
             kind == providers::Kind::custom_postgres) {
    auto* postgres = dynamic_cast<providers::PostgresProvider*>(&call.provider());
    if (postgres != nullptr) users = platform_call([&] { return postgres->auth_users(kMaxUsers); });
  }
  return json::object{{"users", std::move(users)}};
}

json::value list_buckets(ProjectCall& call) {
  // Other kinds get an empty list here, while the single-file actions answer 400 with
  // kSupabaseOnly.
  if (!is_supabase(call)) return json::object{{"buckets", json::array{}}};
  auto supabase = platform(call);
  return json::object{{"buckets", platform_call([&] { return supabase->list_buckets(); })}};
}

json::value list_bucket_files(ProjectCall& call) {
  if (!is_supabase(call)) return json::object{{"files", json::array{}}};
  const json::object& body = call.body();
  const std::string bucket = required_text(body, "table", "table (the bucket)");
  // 100 is the fallback given to integer_field; the clamp makes 0 into 1 and 5000 into 1000.
  const std::int64_t limit =
      std::clamp<std::int64_t>(core::integer_field(body, "limit", 100), 1, 1000);
  // The folder is optional: search_column is read raw and may be empty.
  const std::string folder = core::raw_text_field(body, "search_column");
  // The platform is opened only after the fields are checked, so a missing bucket answers 400
  // before credentials are read.
  auto supabase = platform(call);
  providers::SupabaseStorage storage(*supabase);
  return json::object{
      {"files", platform_call([&] { return storage.list(bucket, folder, limit); })}};
}

// `table` is the bucket and `search` the object's path inside it, as the row page and the
// storage page address a file.
struct StoredFile {
  std::string bucket;
  std::string path;
};

// The Supabase check comes first, so other kinds get kSupabaseOnly even when fields are missing.
StoredFile stored_file(ProjectCall& call) {
  if (!is_supabase(call)) throw ApiError(400, kSupabaseOnly);
  return {required_text(call.body(), "table", "table (the bucket)"),
          required_text(call.body(), "search", "search (the file path)")};
}

json::value get_signed_url(ProjectCall& call) {
  const StoredFile file = stored_file(call);
  auto supabase = platform(call);
  providers::SupabaseStorage storage(*supabase);
  const auto signed_object = platform_call([&] { return storage.sign(file.bucket, file.path); });
  return json::object{{"signedUrl", signed_object.url},
                      {"downloadUrl", signed_object.download_url},
                      {"expiresIn", providers::SupabaseStorage::kSignedSeconds}};
}

json::value get_file_text(ProjectCall& call) {
  const StoredFile file = stored_file(call);
  auto supabase = platform(call);
  providers::SupabaseStorage storage(*supabase);
  // The path is normalised before the download. The file name taken from that path joins the
  // content type in deciding whether the file is text.
  const std::string normal =
      platform_call([&] { return providers::normalise_object_path(file.path); });
  providers::ObjectBytes object =
      platform_call([&] { return storage.download(file.bucket, normal, kMaxTextBytes); });
  // The content type is known only from the download answer, so this check follows the download of
  // up to kMaxTextBytes. The error detail names the type when there is one.
  if (!storage::is_text_file(object.content_type, providers::object_file_name(normal))) {
    throw ApiError(400, "Only text files can be shown as text.",
                   object.content_type.empty() ? "" : "content type " + object.content_type);
  }
  if (object.truncated && !object.bytes.empty()) {
    // The limit may have split the last character: it goes, rather than turn into U+FFFD.
    std::size_t last = object.bytes.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(object.bytes[last]) & 0xC0) == 0x80) --last;
    // last has stepped back over continuation bytes (10xxxxxx) to the lead byte of the final
    // character. If fewer bytes follow than its sequence needs, that character was cut and is
    // removed: a three-byte character cut after two bytes loses both.
    if (core::utf8_sequence_length(object.bytes, last) != object.bytes.size() - last)
      object.bytes.resize(last);
  }
  return json::object{{"text", core::make_valid_utf8(object.bytes)},
                      {"truncated", object.truncated},
                      {"content_type", object.content_type}};
}

json::value upload_file(ProjectCall& call) {
  if (!is_supabase(call)) throw ApiError(400, kSupabaseOnly);
  // Upload fields come from payload(body), not from the top-level body the other actions read.
  const json::object& fields = payload(call.body());
  const std::string bucket = required_text(fields, "bucket", "bucket");
  const std::string path = required_text(fields, "path", "path");
  const auto* encoded = fields.if_contains("base64");
  if (encoded == nullptr || !encoded->is_string()) throw ApiError(400, "base64 is required");
  const std::string_view text = encoded->get_string();
  const std::string too_large = "The file is too large: files up to " +
                                std::to_string(kMaxUploadMiB) + " MiB can be uploaded.";
  // Checked on the text first, so an oversized file is never decoded.
  if (text.size() / 4 * 3 > kMaxUploadBytes + 2) throw ApiError(413, too_large);
  const std::optional<std::string> bytes = core::base64_decode(text);
  if (!bytes) throw ApiError(400, "The file content is not valid base64.");
  // The text check allows a couple of bytes over. 34,952,536 characters give 8,738,134 × 3 =
  // 26,214,402, which passes that check, so only the decoded size shows whether the file exceeds
  // 26,214,400.
  if (bytes->size() > kMaxUploadBytes) throw ApiError(413, too_large);

  // The object is stored under the normalised path made plain; plain_object_path turns "a b/é.png"
  // into "a_b/_.png".
  const std::string target = storage::plain_object_path(
      platform_call([&] { return providers::normalise_object_path(path); }));
  auto supabase = platform(call);
  providers::SupabaseStorage storage(*supabase);
  const std::string stored = platform_call([&] {
    return storage.upload(bucket, target, *bytes, core::text_field(fields, "contentType"));
  });
  // Activity is logged only after the upload succeeds, with the bucket in place of a table and the
  // path that upload returned, which is also the answer.
  log_row_activity(call.context(), call.project(), "insert", bucket, "File uploaded: " + stored,
                   {{"path", stored}, {"size", bytes->size()}});
  return json::object{{"path", stored}};
}

}  // namespace

// Adds the six storage and auth-user actions to the table by name.
void add_storage_actions(ProjectActionTable& table) {
  table.emplace("list-users", list_users);
  table.emplace("list-buckets", list_buckets);
  table.emplace("list-bucket-files", list_bucket_files);
  table.emplace("get-signed-url", get_signed_url);
  table.emplace("get-file-text", get_file_text);
  table.emplace("upload-file", upload_file);
}

}  // namespace varnel::functions::proxy
