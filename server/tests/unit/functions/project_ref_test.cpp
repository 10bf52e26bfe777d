// The reference the overview shows for a project.
#include <gtest/gtest.h>

#include "functions/projects/project_ref.hpp"

namespace varnel::functions::proxy {
namespace {

TEST(ProjectRefTest, HostedProjectsByFirstLabelOthersByHost) {
  const struct {
    const char* url;
    const char* ref;
  } cases[] = {
      {"https://abcdefghijklmnop.supabase.co", "abcdefghijklmnop"},
      {"https://AbCd.Supabase.Co/", "abcd"},
      {"  https://ref1.supabase.in/rest/v1?x=1  ", "ref1"},
      {"https://supabase.example.com", "supabase.example.com"},  // self-hosted
      {"http://127.0.0.1:54321", "127.0.0.1"},
      {"https://[::1]:8000", "[::1]"},
      {"https://user:secret@db.example.com:443/x", "db.example.com"},  // never the user-info
      {"", ""},
      {"https://", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(supabase_project_ref(c.url), c.ref) << c.url;
  }
}

TEST(ProjectRefTest, HostOfAStoredConnectionHost) {
  EXPECT_EQ(url_host("postgres://db.internal:5432/shop"), "db.internal");
  EXPECT_EQ(url_host("postgres://a.example:5432,b.example:5433/shop"), "a.example");
}

}  // namespace
}  // namespace varnel::functions::proxy
