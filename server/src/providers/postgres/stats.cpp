/*
 * Reads, in one read-only transaction, the table and view counts of the public schema, the
 * database size and name, and the server version.
 */
#include "providers/postgres/provider_impl.hpp"

namespace varnel::providers {

Stats PostgresProvider::stats() {
  return impl_->with_connection([&](PgConnection& c) {
    // Partitions are left out, so a partitioned table counts once; 'r', 'p' and 'f' count as
    // tables, 'v' and 'm' as views.
    auto r = impl_->read(c, R"SQL(
SELECT count(*) FILTER (WHERE c.relkind IN ('r','p','f')),
       count(*) FILTER (WHERE c.relkind IN ('v','m')),
       pg_catalog.pg_database_size(current_database()),
       current_database(), current_setting('server_version')
FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = 'public' AND c.relkind IN ('r','p','f','v','m') AND NOT c.relispartition)SQL");
    Stats s;
    s.table_count = int_cell(r.get(), 0, 0);
    s.view_count = int_cell(r.get(), 0, 1);
    s.size_bytes = int_cell(r.get(), 0, 2);
    s.database = PQgetvalue(r.get(), 0, 3);
    s.server_version = PQgetvalue(r.get(), 0, 4);
    return s;
  });
}

}  // namespace varnel::providers
