#pragma once
// The file storage of a Supabase project, through its storage API with the service-role key.
//
// A bucket is always looked up in the project's bucket list first (unknown → not_found), and
// every object path is normalised before it goes into an address: empty and "." segments
// dropped, no leading or trailing "/"; a ".." segment or a control character is refused. Each
// segment is then percent-encoded, so a name cannot change which route is called.
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "providers/supabase_provider.hpp"

namespace varnel::providers {

// "a//b/./c/" → "a/b/c". Throws ProviderError(invalid_request) for a ".." segment, a NUL or
// another control character, or text that is not UTF-8.
std::string normalise_object_path(std::string_view path);

// The last segment of a normalised path ("" for "").
std::string_view object_file_name(std::string_view path);

struct SignedObject {
  std::string url;           // absolute; serves the object for the signature's lifetime
  std::string download_url;  // the same, answered as an attachment under the file's name
};

struct ObjectBytes {
  std::string bytes;         // at most the asked number
  std::string content_type;  // as the storage API gave it, may be empty
  bool truncated = false;    // the object holds more than `bytes`
};

class SupabaseStorage {
 public:
  static constexpr std::int64_t kSignedSeconds = 3600;

  explicit SupabaseStorage(SupabaseProvider& project) : project_(project) {}

  // The bucket's id when the project has a bucket of that name or id; not_found otherwise.
  std::string bucket_id(std::string_view bucket);

  // The entries directly under `prefix`: folders (id null) first, then files, each by name;
  // each {id, name, metadata, updated_at, created_at}.
  boost::json::array list(std::string_view bucket, std::string_view prefix, std::int64_t limit);

  SignedObject sign(std::string_view bucket, std::string_view path);

  // Stores a new object (an existing one is never replaced: conflict). Answers
  // "<bucket>/<normalised path>".
  std::string upload(std::string_view bucket, std::string_view path, const std::string& bytes,
                     std::string_view content_type);

  void remove(std::string_view bucket, std::string_view path);

  // The first `max_bytes` bytes of an object.
  ObjectBytes download(std::string_view bucket, std::string_view path, std::size_t max_bytes);

 private:
  // "<bucket id>/<encoded segments>" for a route below /storage/v1/object/…
  std::string object_route(std::string_view bucket, std::string_view path, bool need_file);
  ProviderError refusal(const core::HttpResponse& reply, std::string_view what) const;

  SupabaseProvider& project_;
  std::optional<boost::json::array> buckets_;  // read once per call
};

}  // namespace varnel::providers
