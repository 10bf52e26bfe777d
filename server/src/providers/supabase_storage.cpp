/*
 * Wraps a project's storage API for listing, signing, uploading, deleting and reading objects,
 * each sent through the project's request call. Every method first turns the caller's bucket and
 * path into a route: the path is normalised and checked, the bucket is resolved against a bucket
 * list fetched on first use and then kept in buckets_, and each segment is percent-encoded. Any
 * reply with status 400 or above becomes a ProviderError through refusal. refusal first takes the
 * status the error body names, so a body saying 409 under HTTP 400 is judged as 409.
 */
#include "providers/supabase_storage.hpp"

#include <algorithm>
#include <vector>

#include "core/json_text.hpp"
#include "core/text_limits.hpp"
#include "core/url_encoding.hpp"
#include "core/utf8.hpp"

namespace varnel::providers {
namespace {

namespace json = boost::json;

// Upper bound for the limit sent with a list request; list clamps the caller's limit to 1..1000,
// so 0 becomes 1 and 5000 becomes 1000.
constexpr std::int64_t kMaxListEntries = 1000;

// The storage API's errors carry their own status in the body ({statusCode: "404", …}), and some
// versions send them with HTTP 400.
long body_status(const core::HttpResponse& reply) {
  // Falls back to the HTTP status when the body is not a JSON object or has no usable statusCode.
  // A string is taken only when it is exactly three ASCII digits, so {"statusCode":"409"} under
  // HTTP 400 gives 409, while "40x" or "4090" keeps 400; an integer statusCode is taken as it is.
  boost::system::error_code ec;
  const json::value v = json::parse(reply.body, ec);
  if (ec || !v.is_object()) return reply.status;
  const auto* code = v.as_object().if_contains("statusCode");
  if (code == nullptr) return reply.status;
  if (code->is_string()) {
    const std::string text(code->get_string());
    if (text.size() == 3 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::stol(text);
    }
  }
  if (code->is_int64()) return static_cast<long>(code->get_int64());
  return reply.status;
}

// An entry without an id, or with a null id, counts as a folder; the entry must be an object,
// which list ensures by filtering first.
bool is_folder(const json::value& entry) {
  const auto* id = entry.as_object().if_contains("id");
  return id == nullptr || id->is_null();
}

// Empty when name is missing or not a string; list drops such entries.
std::string name_of(const json::value& entry) {
  const auto* name = entry.as_object().if_contains("name");
  return name && name->is_string() ? std::string(name->get_string()) : std::string();
}

// A content type goes into a header: anything else than printable ASCII is dropped.
std::string header_safe(std::string_view content_type) {
  // Bytes from 0x80 up fail one of the two tests whether char is signed or not, so any non-ASCII
  // content type also falls back to application/octet-stream.
  if (content_type.empty() || content_type.size() > 200) return "application/octet-stream";
  for (char c : content_type) {
    if (c < 0x20 || c > 0x7e) return "application/octet-stream";
  }
  return std::string(content_type);
}

}  // namespace

std::string normalise_object_path(std::string_view path) {
  if (!core::is_valid_utf8(path)) {
    throw ProviderError(ErrorKind::invalid_request, "The file path is not valid UTF-8 text.");
  }
  // Compared as unsigned so the bytes of multi-byte UTF-8 characters (0x80 and up) are not taken
  // for control characters, while 0x7f still is.
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw ProviderError(ErrorKind::invalid_request,
                          "The file path may not contain control characters.");
    }
  }
  std::string out;
  std::size_t start = 0;
  // Runs while start <= size so the text after the last slash is still read; for "/x/./y" the
  // segments are "", x, ".", y, and only x and y are kept, giving "x/y". An empty path gives an
  // empty result.
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view segment = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A ".." segment is refused wherever it stands rather than resolved against the segments
    // before it.
    if (segment == "..") {
      throw ProviderError(ErrorKind::invalid_request,
                          "The file path may not contain a \"..\" segment.");
    }
    if (!segment.empty() && segment != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(segment);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// Works on any text: with no slash the whole text is the name, and a trailing slash gives an empty
// name.
std::string_view object_file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

ProviderError SupabaseStorage::refusal(const core::HttpResponse& reply,
                                       std::string_view what) const {
  // Copies the reply so the caller's status stays untouched, and lets the project build the error
  // from the status the body names.
  core::HttpResponse shown = reply;
  shown.status = body_status(reply);
  return project_.refusal(shown, what);
}

// The first call fetches the project's bucket list into buckets_; later calls on this object reuse
// it, so a bucket created after that fetch stays unknown here. A bucket matches by name or by id,
// and the answer is its id when that is a string, else the caller's text.
std::string SupabaseStorage::bucket_id(std::string_view bucket) {
  if (!buckets_) buckets_ = project_.list_buckets();
  for (const auto& b : *buckets_) {
    const auto& o = b.as_object();
    for (const char* key : {"name", "id"}) {
      const auto* v = o.if_contains(key);
      if (v && v->is_string() && v->get_string() == bucket) {
        const auto* id = o.if_contains("id");
        return id && id->is_string() ? std::string(id->get_string()) : std::string(bucket);
      }
    }
  }
  throw ProviderError(ErrorKind::not_found, "Bucket not found: " + core::echo_value(bucket));
}

std::string SupabaseStorage::object_route(std::string_view bucket, std::string_view path,
                                          bool need_file) {
  // need_file rejects a path that normalises to empty, such as "/" or "./", which would otherwise
  // give a route naming the bucket only.
  const std::string normal = normalise_object_path(path);
  if (need_file && normal.empty()) {
    throw ProviderError(ErrorKind::invalid_request, "Name the file inside the bucket.");
  }
  // Each segment is encoded on its own, keeping the slashes between them literal: bucket id "b"
  // and path "x/y z" give "b/" plus encoded "x", then "/", then encoded "y z".
  std::string route = core::percent_encode(bucket_id(bucket));
  std::size_t start = 0;
  while (start < normal.size()) {
    const auto slash = normal.find('/', start);
    route += "/" + core::percent_encode(std::string_view(normal).substr(
                       start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return route;
}

json::array SupabaseStorage::list(std::string_view bucket, std::string_view prefix,
                                  std::int64_t limit) {
  // The prefix is normalised and, when not empty, sent with a trailing slash, so "docs" is asked
  // for as "docs/"; an empty prefix lists the bucket root.
  const std::string folder = normalise_object_path(prefix);
  const std::string route = "/storage/v1/object/list/" + core::percent_encode(bucket_id(bucket));
  SupabaseProvider::ProjectRequest request;
  request.method = "POST";
  request.path_and_query = route;
  request.body =
      core::json_text(json::object{{"prefix", folder.empty() ? folder : folder + "/"},
                                   {"limit", std::clamp<std::int64_t>(limit, 1, kMaxListEntries)},
                                   {"offset", 0},
                                   {"sortBy", {{"column", "name"}, {"order", "asc"}}}});
  const core::HttpResponse r = project_.project_request(request);
  if (r.status >= 400) throw refusal(r, "listing the files of the bucket");
  boost::system::error_code ec;
  json::value v = json::parse(r.body, ec);
  // A reply that parses but is not an array is treated like unparsable text.
  if (ec || !v.is_array()) {
    throw ProviderError(ErrorKind::unavailable,
                        "The Supabase project sent an unreadable file list.");
  }
  std::vector<json::value> entries;
  for (auto& e : v.as_array()) {
    // Non-objects and nameless entries are dropped before sorting, so is_folder and name_of only
    // ever see objects.
    if (e.is_object() && !name_of(e).empty()) entries.push_back(std::move(e));
  }
  // Folders come before files, then names in byte order; stable_sort keeps the reply's order for
  // entries with equal names.
  std::stable_sort(entries.begin(), entries.end(), [](const json::value& a, const json::value& b) {
    if (is_folder(a) != is_folder(b)) return is_folder(a);
    return name_of(a) < name_of(b);
  });
  json::array out;
  for (const auto& e : entries) {
    const auto& o = e.as_object();
    // Missing fields become null so every output object has the same five keys.
    auto field = [&](const char* key) -> json::value {
      const auto* x = o.if_contains(key);
      return x ? *x : json::value(nullptr);
    };
    out.push_back(json::object{{"id", field("id")},
                               {"name", field("name")},
                               {"metadata", field("metadata")},
                               {"updated_at", field("updated_at")},
                               {"created_at", field("created_at")}});
  }
  return out;
}

SignedObject SupabaseStorage::sign(std::string_view bucket, std::string_view path) {
  // Normalised here as well so the download name comes from the normalised last segment;
  // object_route normalises it again, which leaves it unchanged.
  const std::string normal = normalise_object_path(path);
  SupabaseProvider::ProjectRequest request;
  request.method = "POST";
  request.path_and_query = "/storage/v1/object/sign/" + object_route(bucket, normal, true);
  request.body = core::json_text(json::object{{"expiresIn", kSignedSeconds}});
  const core::HttpResponse r = project_.project_request(request);
  if (r.status >= 400) throw refusal(r, "signing the file address");
  boost::system::error_code ec;
  const json::value v = json::parse(r.body, ec);
  const json::value* relative =
      !ec && v.is_object() ? v.as_object().if_contains("signedURL") : nullptr;
  // The answer must be a non-empty string starting with '/', since it is appended to the project
  // URL after "/storage/v1".
  if (relative == nullptr || !relative->is_string() || relative->get_string().empty() ||
      relative->get_string().front() != '/') {
    throw ProviderError(ErrorKind::unavailable,
                        "The Supabase project did not answer a signed file address.");
  }
  SignedObject signed_object;
  signed_object.url = project_.project_url() + "/storage/v1" + std::string(relative->get_string());
  // A signed address that already carries a query gets "&download=", otherwise "?download="; for
  // ".../sign/b/a.txt?token=t" the download address ends in "&download=" plus the encoded "a.txt".
  const char joiner = signed_object.url.find('?') == std::string::npos ? '?' : '&';
  signed_object.download_url =
      signed_object.url + joiner + "download=" + core::percent_encode(object_file_name(normal));
  return signed_object;
}

std::string SupabaseStorage::upload(std::string_view bucket, std::string_view path,
                                    const std::string& bytes, std::string_view content_type) {
  const std::string normal = normalise_object_path(path);
  SupabaseProvider::ProjectRequest request;
  request.method = "POST";
  request.path_and_query = "/storage/v1/object/" + object_route(bucket, normal, true);
  request.body = bytes;
  request.content_type = header_safe(content_type);
  // With x-upsert false an existing object is not replaced; a 409, whether in the HTTP status or
  // in the body, is turned below into a conflict error naming the normalised path.
  request.headers = {"x-upsert: false"};
  if (bytes.empty()) request.headers.emplace_back("Content-Type: " + request.content_type);
  const core::HttpResponse r = project_.project_request(request);
  if (r.status >= 400) {
    // The general refusal is built first but thrown only when the body status is not 409.
    ProviderError e = refusal(r, "storing the file");
    if (body_status(r) == 409) {
      throw ProviderError(ErrorKind::conflict, "A file already exists at " + normal + ".");
    }
    throw e;
  }
  // Uses the resolved bucket id, which differs from the caller's bucket text when the bucket was
  // matched by name.
  return bucket_id(bucket) + "/" + normal;
}

void SupabaseStorage::remove(std::string_view bucket, std::string_view path) {
  SupabaseProvider::ProjectRequest request;
  request.method = "DELETE";
  request.path_and_query = "/storage/v1/object/" + object_route(bucket, path, true);
  const core::HttpResponse r = project_.project_request(request);
  if (r.status >= 400) throw refusal(r, "deleting the file");
}

ObjectBytes SupabaseStorage::download(std::string_view bucket, std::string_view path,
                                      std::size_t max_bytes) {
  // One byte more than asked tells whether the object goes on.
  constexpr std::size_t kMaxWholeObject = 64 * 1024 * 1024;
  SupabaseProvider::ProjectRequest request;
  request.path_and_query = "/storage/v1/object/authenticated/" + object_route(bucket, path, true);
  // HTTP ranges include both ends, so with max_bytes 100 this asks for bytes 0 to 100, 101 bytes;
  // if all 101 arrive, the body is cut to 100 and truncated is set.
  request.headers = {"Range: bytes=0-" + std::to_string(max_bytes)};
  // A server that ignores the range sends the whole object; bounded all the same.
  request.max_answer_bytes = kMaxWholeObject;
  core::HttpResponse r = project_.project_request(request);
  // 416 means no part of the range exists, which for a range starting at 0 is an empty object; it
  // gives empty bytes with truncated false instead of an error.
  if (r.status >= 400 && r.status != 416) throw refusal(r, "reading the file");
  ObjectBytes out;
  out.content_type = r.header("content-type");
  if (r.status != 416) out.bytes = std::move(r.body);  // 416: an empty object
  // Also covers a server that ignored the range and sent the whole object, up to kMaxWholeObject
  // bytes.
  if (out.bytes.size() > max_bytes) {
    out.bytes.resize(max_bytes);
    out.truncated = true;
  }
  return out;
}

}  // namespace varnel::providers
