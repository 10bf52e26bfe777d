/*
 * Tests parse_query and its helpers, which turn a URL query string into a Query of select items,
 * filter trees, ordering, paging and upsert columns. A filter is written column=op.value, with
 * not. for negation, in.(...) for lists and or/and groups that nest. Values are plus- and
 * percent-decoded and must be UTF-8. Malformed, unsupported or oversized input must throw
 * RestError with status 400 and code PGRST100, and the error text must stay bounded.
 */
#include "rest/query.hpp"

#include <gtest/gtest.h>

#include "rest/errors.hpp"

namespace varnel::rest {
namespace {

// Each filter entry holds either a Filter or a Logic group; std::get throws if entry i is a group.
const Filter& filter_at(const Query& q, std::size_t i) {
  return std::get<Filter>(q.filters.at(i).item);
}

TEST(QueryParser, ReadsTheFormsTheClientSends) {
  // nullslast sets nulls_first to false, a bare column name leaves the order ascending with nulls
  // unset, and columns given as %22a%22 come back without their quotes.
  const Query q = parse_query(
      "select=id,user_id,display_name&user_id=eq.7c1a&order=created_at.desc.nullslast,name"
      "&limit=25&offset=50&on_conflict=user_id,project_id&columns=%22a%22,%22b%22");
  ASSERT_EQ(q.select.size(), 3u);
  EXPECT_EQ(q.select[2].name, "display_name");
  ASSERT_EQ(q.filters.size(), 1u);
  EXPECT_EQ(filter_at(q, 0).column, "user_id");
  EXPECT_EQ(filter_at(q, 0).op, Op::eq);
  EXPECT_EQ(filter_at(q, 0).value, "7c1a");
  ASSERT_EQ(q.order.size(), 2u);
  EXPECT_TRUE(q.order[0].descending);
  EXPECT_EQ(q.order[0].nulls_first, false);
  EXPECT_FALSE(q.order[1].descending);
  EXPECT_FALSE(q.order[1].nulls_first.has_value());
  EXPECT_EQ(q.limit, 25);
  EXPECT_EQ(q.offset, 50);
  EXPECT_EQ(q.on_conflict, (std::vector<std::string>{"user_id", "project_id"}));
  EXPECT_EQ(q.columns, (std::vector<std::string>{"a", "b"}));
}

TEST(QueryParser, FilterOperators) {
  struct Case {
    const char* expression;
    Op op;
    bool negate;
    const char* value;
  };
  // Only the first dot separates the operator, so later dots stay in the value. In like patterns *
  // becomes % and _ is left alone, and quotes at the top level are kept as written.
  const Case cases[] = {
      {"eq.5", Op::eq, false, "5"},
      {"neq.a.b", Op::neq, false, "a.b"},  // the value is the whole rest
      {"gt.2024-01-01T00:00:00Z", Op::gt, false, "2024-01-01T00:00:00Z"},
      {"gte.1", Op::gte, false, "1"},
      {"lt.1", Op::lt, false, "1"},
      {"lte.1", Op::lte, false, "1"},
      {"like.*ab_c*", Op::like, false, "%ab_c%"},
      {"ilike.*Foo*", Op::ilike, false, "%Foo%"},
      {"not.eq.x", Op::eq, true, "x"},
      {"isdistinct.x", Op::isdistinct, false, "x"},
      {"eq.", Op::eq, false, ""},
      {"eq.\"quoted\"", Op::eq, false, "\"quoted\""},  // top level: no unquoting
  };
  for (const auto& c : cases) {
    const Filter f = parse_filter("col", c.expression);
    EXPECT_EQ(f.op, c.op) << c.expression;
    EXPECT_EQ(f.negate, c.negate) << c.expression;
    EXPECT_EQ(f.value, c.value) << c.expression;
  }
  // is accepts NULL in upper case, and a not. prefix sets negate without changing the is value.
  EXPECT_EQ(parse_filter("c", "is.NULL").is, IsValue::null);
  EXPECT_EQ(parse_filter("c", "not.is.true").is, IsValue::true_);
  EXPECT_EQ(parse_filter("c", "is.not_null").is, IsValue::not_null);
}

TEST(QueryParser, InListsKeepQuotedValuesLiteral) {
  // Inside an in list, quotes keep a comma in the element, a backslash escapes a quote or a
  // backslash, and a trailing comma adds an empty last element.
  const Filter f = parse_filter("id", R"(in.(1,"a,b","x\"y","back\\slash",))");
  ASSERT_EQ(f.list.size(), 5u);
  EXPECT_EQ(f.list[0], "1");
  EXPECT_EQ(f.list[1], "a,b");
  EXPECT_EQ(f.list[2], "x\"y");
  EXPECT_EQ(f.list[3], "back\\slash");
  EXPECT_EQ(f.list[4], "");
  // Empty parentheses give one empty element, not an empty list.
  EXPECT_EQ(parse_filter("id", "in.()").list, std::vector<std::string>{""});
  EXPECT_EQ(parse_filter("id", "not.in.(a)").negate, true);
}

TEST(QueryParser, LogicTreesWithQuotedValuesAndNesting) {
  // Decoded, the value reads
  // or=(table_name.ilike."*50\\%,(x)*",original_id.ilike."*k*",and(restored.is.false,not.or(a.eq.1,b.in.(2,3))));
  // the quotes let a comma and parentheses sit inside a value.
  const Query q = parse_query(
      "or=(table_name.ilike.%22*50%5C%5C%25,(x)*%22,original_id.ilike.%22*k*%22,"
      "and(restored.is.false,not.or(a.eq.1,b.in.(2,3))))");
  ASSERT_EQ(q.filters.size(), 1u);
  const auto& logic = std::get<Logic>(q.filters[0].item);
  EXPECT_TRUE(logic.any);
  ASSERT_EQ(logic.children.size(), 3u);
  const auto& first = std::get<Filter>(logic.children[0].item);
  EXPECT_EQ(first.column, "table_name");
  EXPECT_EQ(first.value, "%50\\%,(x)%");  // quotes removed, \\ kept as one backslash
  const auto& nested = std::get<Logic>(logic.children[2].item);
  EXPECT_FALSE(nested.any);
  const auto& inner = std::get<Logic>(nested.children[1].item);
  EXPECT_TRUE(inner.negate);
  EXPECT_TRUE(inner.any);
  EXPECT_EQ(std::get<Filter>(inner.children[1].item).list, (std::vector<std::string>{"2", "3"}));

  // A not. before the group key negates the whole and group.
  const Query n = parse_query("not.and=(a.gt.1,a.lt.5)");
  const auto& negated = std::get<Logic>(n.filters[0].item);
  EXPECT_TRUE(negated.negate);
  EXPECT_FALSE(negated.any);
}

TEST(QueryParser, SelectWithAliasesAndEmbeds) {
  // The items show alias:name, an embed with a !hint and child columns in parentheses, and a star.
  const auto items = parse_select("id,label:name,owner:projects!project_id(name,id),*");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1].alias, "label");
  EXPECT_EQ(items[1].name, "name");
  EXPECT_TRUE(items[2].embed);
  EXPECT_EQ(items[2].alias, "owner");
  EXPECT_EQ(items[2].name, "projects");
  EXPECT_EQ(items[2].hint, "project_id");
  ASSERT_EQ(items[2].children.size(), 2u);
  EXPECT_TRUE(items[3].star);
  // !inner sets the inner flag instead of becoming a hint.
  EXPECT_TRUE(parse_select("projects!inner(*)")[0].inner);
  EXPECT_TRUE(parse_select("").empty());
}

TEST(QueryParser, DecodesPlusAndPercent) {
  const Query q = parse_query("name=eq.a+b%2Bc%26d");
  // The + becomes a space, while %2B becomes a literal plus and %26 an ampersand that does not
  // split the parameter.
  EXPECT_EQ(filter_at(q, 0).value, "a b+c&d");
}

// Everything here must fail with the protocol's parse error, never reach SQL.
TEST(QueryParser, RejectsMalformedAndUnsupportedInput) {
  // The inputs cover extra syntax in select (casts, JSON paths, aggregates, spreads, too many
  // levels), unknown or unsupported operators and forms, unclosed lists and groups, bad order
  // terms, bad or overflowing limit and offset, parameters scoped to an embed, broken percent
  // escapes and a NUL, names that are not identifiers, and decoded bytes that are not UTF-8.
  const char* hostile[] = {
      "select=id;drop table projects",
      "select=id)",
      "select=(id)",
      "select=id::text",
      "select=data->>key",
      "select=count()",
      "select=amount.sum()",
      "select=...projects(name)",
      "select=a(b(c(d(e(f)))))",
      "id=eq",
      "id=equals.1",
      "id=eq(any).{1,2}",
      "id=cs.{1}",
      "id=fts.word",
      "id=is.maybe",
      "id=in.(1,2",
      "id=in.1,2",
      "order=name.sideways",
      "order=name;drop",
      "order=projects(name).asc",
      "limit=-1",
      "limit=ten",
      "offset=1e3",
      "limit=99999999999999999999999",
      "or=(a.eq.1",
      "or=a.eq.1",
      "or=(a.eq.1,,b.eq.2)",
      "or=(a.zz.1)",
      "or=(\"a\".eq.1))",
      "and=(a.eq.1)x",
      "projects.limit=1",
      "na%ZZme=eq.1",
      "name=eq.%00",
      "on_conflict=a;b",
      "columns=a b",
      "x'--=eq.1",
      // Values are bound as text: bytes that are not UTF-8 never reach the store.
      "name=eq.%FF",
      "na%C3me=eq.1",
      "name=in.(%C3%28,x)",
      "or=(name.eq.%ED%A0%80)",
  };
  // Each input must throw RestError; any other exception escapes the loop and fails the test.
  for (const char* q : hostile) {
    try {
      parse_query(q);
      ADD_FAILURE() << "accepted: " << q;
    } catch (const RestError& e) {
      EXPECT_EQ(e.status, 400) << q;
      EXPECT_EQ(e.code, "PGRST100") << q;
    }
  }
}

TEST(QueryParser, BoundsNestingAndSize) {
  std::string deep = "or=(";
  // Fifty nested and( groups are more levels than the parser allows.
  for (int i = 0; i < 50; ++i) deep += "and(";
  deep += "a.eq.1";
  for (int i = 0; i < 50; ++i) deep += ")";
  deep += ")";
  EXPECT_THROW(parse_query(deep), RestError);

  std::string many;
  // Three hundred filter parameters are more than parse_query accepts.
  for (int i = 0; i < 300; ++i) many += "a=eq." + std::to_string(i) + "&";
  EXPECT_THROW(parse_query(many), RestError);

  // Wider selects than the stores can answer, flat or spread over embeds.
  const auto columns = [](int n, const std::string& prefix) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + prefix + std::to_string(i);
    return out;
  };
  // Exactly kMaxSelectItems flat columns is still accepted, so the limit itself is allowed.
  EXPECT_EQ(parse_select(columns(static_cast<int>(kMaxSelectItems), "c")).size(), kMaxSelectItems);
  for (const std::string& select :
       {columns(5000, "c"), columns(150, "c") + ",projects(" + columns(100, "p") + ")"}) {
    // Each select must fail as the parse error, not some other error, so the caller sees the same
    // 400 response.
    try {
      parse_query("select=" + select);
      ADD_FAILURE() << "accepted " << select.size() << " characters of select";
    } catch (const RestError& e) {
      EXPECT_EQ(e.status, 400);
      EXPECT_EQ(e.code, "PGRST100");
    }
  }
}

TEST(QueryParser, ErrorTextsShowABoundedPartOfTheValue) {
  // A 2 MiB value is placed in four positions; the message and details together must stay under
  // 1000 characters and still show how the value starts.
  const std::string huge(2 * 1024 * 1024, 'a');
  for (const std::string& query : {"order=" + huge + ".sideways", "limit=" + huge,
                                   "select=" + huge + ")", "or=(" + huge + ")"}) {
    try {
      parse_query(query);
      ADD_FAILURE() << "accepted";
    } catch (const RestError& e) {
      const std::string text = std::string(e.what()) + e.details.value_or("");
      EXPECT_LT(text.size(), 1000u) << query.substr(0, 12);
      EXPECT_NE(text.find("aaaa"), std::string::npos) << "the start is still shown";
    }
  }
}

}  // namespace
}  // namespace varnel::rest
