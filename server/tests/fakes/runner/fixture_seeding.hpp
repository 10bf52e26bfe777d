#pragma once
// Fills the protocol fakes from the runner's fixture file. Each function takes its own part of
// the fixture and throws std::runtime_error naming what it could not use.
//
//   "mongodb":  {"databases": {"<db>": {"<collection>": [<extended JSON document>, …]}}}
//   "firebase": {"project_id": "…",
//                "documents": {"<collection>": {"<id>": {<plain JSON fields>}}},
//                "users": [{"uid", "email", "display_name", "phone", "email_verified",
//                           "disabled", "providers", "created_at_ms", "last_login_at_ms"}],
//                "generated": {"posts": <count>, "users": <count>}}
//   "supabase": {"tables": {"<name>": {"columns": [{"name", "format", "primary_key",
//                                                   "required", "default"}],
//                                      "view": false, "rows": [{…}]}},
//                "users": [{…}], "buckets": [{…}]}
#include <boost/json.hpp>
#include <string>

#include "../fake_firestore_server.hpp"
#include "../fake_supabase_platform.hpp"

namespace varnel::fakes {

// Inserts through the real driver, so the fake receives what any client would send.
void seed_mongodb(const std::string& uri, const boost::json::object& part);

void seed_firestore(FakeFirestoreServer& fake, const boost::json::object& part);

void seed_supabase(FakeSupabasePlatform& fake, const boost::json::object& part);

// The generated Firestore content, by number n = 1…count:
//   posts/post-<n:03>  {title: "Post <n>", views: n, published: n is even}
//   users  uid UidE2e<n:03>abcdefghijk, email user<n:03>@example.test, name "E2E User <n:03>",
//          phone +2547000<n:05> for odd n, providers password (+ phone), verified when n is
//          even, disabled when n is a multiple of 40, created 2026-01-01T00:00:00Z + n minutes,
//          last sign-in a day later (both in milliseconds since the epoch, as text).
boost::json::object generated_post(int n);
FakeFirestoreServer::User generated_user(int n);

}  // namespace varnel::fakes
