#include "store/values.hpp"
#include "core/ids.hpp"

#include <gtest/gtest.h>

#include <set>

namespace varnel::store {
namespace {

TEST(Timestamps, NormalizeToUtcMilliseconds) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"2024-05-01", "2024-05-01T00:00:00.000Z"},
      {"2024-05-01T10:00", "2024-05-01T10:00:00.000Z"},
      {"2024-05-01T10:00:07Z", "2024-05-01T10:00:07.000Z"},
      {"2024-05-01 10:00:07.5+00", "2024-05-01T10:00:07.500Z"},
      {"2024-05-01T10:00:07.123456+00:00", "2024-05-01T10:00:07.123Z"},
      {"2024-05-01T01:30:00+03:00", "2024-04-30T22:30:00.000Z"},
      {"2024-12-31T22:00:00-0530", "2025-01-01T03:30:00.000Z"},
      {"2024-02-29T23:59:59.999z", "2024-02-29T23:59:59.999Z"},
      {"  2024-05-01T10:00:00Z  ", "2024-05-01T10:00:00.000Z"},
  };
  for (const auto& c : cases) {
    const auto got = normalize_timestamp(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
  }
}

TEST(Timestamps, RejectInvalidText) {
  for (const char* bad :
       {"", "yesterday", "2023-02-29", "2024-13-01", "2024-05-01T24:00", "2024-05-01T10:60",
        "2024-05-01T10:00:00+99:00", "2024-05-01T10:00X", "0000-01-01", "2024-5-1",
        "2024-05-01T10:00:00.Z", "2024-05-01'; DROP TABLE x; --"}) {
    EXPECT_FALSE(normalize_timestamp(bad)) << bad;
  }
}

TEST(Timestamps, FormattedTextSortsByTime) {
  const auto a = *normalize_timestamp("2024-05-01T09:59:59.999Z");
  const auto b = *normalize_timestamp("2024-05-01T10:00:00+00");
  const auto c = *normalize_timestamp("2024-05-01T12:00:00+01");  // 11:00 UTC
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(now_timestamp().size(), 24u);
}

TEST(Dates, KeepTheCalendarDate) {
  EXPECT_EQ(normalize_date("2024-03-01"), "2024-03-01");
  EXPECT_EQ(normalize_date("2024-03-01T23:30:00-05:00"), "2024-03-01");
  EXPECT_FALSE(normalize_date("2024-02-30"));
  EXPECT_FALSE(normalize_date("03/01/2024"));
}

TEST(Uuids, NormalizeAndGenerate) {
  EXPECT_EQ(core::normalize_uuid("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"),
            "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11");
  EXPECT_EQ(core::normalize_uuid("{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}"),
            "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11");
  EXPECT_EQ(core::normalize_uuid("a0eebc999c0b4ef8bb6d6bb9bd380a11"),
            "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11");
  for (const char* bad :
       {"", "not-a-uuid", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1",
        "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11x", "a0eebc99--9c0b4ef8bb6d6bb9bd380a11",
        "g0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "' OR 1=1 --"}) {
    EXPECT_FALSE(core::normalize_uuid(bad)) << bad;
  }
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = core::new_uuid();
    ASSERT_EQ(core::normalize_uuid(id), id);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace varnel::store
