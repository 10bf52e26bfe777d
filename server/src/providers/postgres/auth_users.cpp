#include "providers/postgres/provider_impl.hpp"

namespace varnel::providers {

// Every field is read from the row's JSON form, so an `auth.users` table of another shape gives
// nulls instead of failing, and only the fields named here ever leave the database (never a
// password hash or a token).
boost::json::array PostgresProvider::auth_users(std::int64_t limit) {
  return impl_->with_connection([&](PgConnection& c) {
    auto present = impl_->read(c, "SELECT to_regclass('auth.users') IS NOT NULL");
    boost::json::array out;
    if (!bool_cell(present.get(), 0, 0)) return out;
    auto r = impl_->read(c, R"SQL(
SELECT jsonb_build_object(
  'id', u.j->'id',
  'email', u.j->'email',
  'email_confirmed_at', u.j->'email_confirmed_at',
  'app_metadata', COALESCE(NULLIF(u.j->'raw_app_meta_data', 'null'::jsonb), '{}'::jsonb),
  'created_at', u.j->'created_at',
  'last_sign_in_at', u.j->'last_sign_in_at',
  'display_name', COALESCE(u.j->'raw_user_meta_data'->'display_name',
                           u.j->'raw_user_meta_data'->'full_name'),
  'username', u.j->'raw_user_meta_data'->'username')::text
FROM (SELECT to_jsonb(t) AS j FROM auth.users t) u
ORDER BY u.j->>'created_at' DESC NULLS LAST
LIMIT $1::int)SQL",
                         {std::to_string(limit)});
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      boost::system::error_code ec;
      auto user = boost::json::parse(cell(r.get(), i, 0), ec);
      if (!ec && user.is_object()) out.push_back(std::move(user));
    }
    return out;
  });
}

}  // namespace varnel::providers
