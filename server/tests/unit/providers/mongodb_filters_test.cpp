#include "providers/mongodb/filters.hpp"

#include <gtest/gtest.h>

#include "providers/errors.hpp"

namespace varnel::providers {
namespace {

boost::json::value json(std::string_view text) { return boost::json::parse(text); }

// Whatever a request's values hold, the filter compares them as values: an object that looks
// like an operator stays an object to compare with.
TEST(MongoMatchFilter, ValuesAreComparedLiterally) {
  struct Case {
    std::string_view match, filter;
  };
  const Case cases[] = {
      {R"({"name":"Ann"})", R"({"name":{"$eq":"Ann"}})"},
      {R"({"age":{"$gt":0}})", R"({"age":{"$eq":{"$gt":0}}})"},
      {R"({"city":null})", R"({"city":{"$eq":null}})"},
      {R"({"_id":"65f1c0ffee0000000000000a"})",
       R"({"_id":{"$in":[{"$oid":"65f1c0ffee0000000000000a"},"65f1c0ffee0000000000000a"]}})"},
      {R"({"_id":"not-an-object-id"})", R"({"_id":{"$eq":"not-an-object-id"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boost::json::value(match_filter(json(c.match).as_object())), json(c.filter))
        << c.match;
  }
}

TEST(MongoMatchFilter, RefusesOperatorNamesAndAnEmptyMatch) {
  for (std::string_view match : {R"({"$where":"1"})", R"({"":1})", "{}"}) {
    try {
      match_filter(json(match).as_object());
      ADD_FAILURE() << match;
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::invalid_request) << match;
    }
  }
}

TEST(MongoSearchFilter, LooksInEveryFieldWithTheTextEscaped) {
  EXPECT_EQ(boost::json::value(search_filter({"name", "city"}, "a.b")),
            json(R"({"$or":[{"name":{"$regex":"a\\.b","$options":"i"}},)"
                 R"({"city":{"$regex":"a\\.b","$options":"i"}}]})"));
  // Text that is an ObjectId also finds the document with that _id.
  EXPECT_EQ(boost::json::value(search_filter({"name"}, "65f1c0ffee0000000000000a")),
            json(R"({"$or":[{"name":{"$regex":"65f1c0ffee0000000000000a","$options":"i"}},)"
                 R"({"_id":{"$oid":"65f1c0ffee0000000000000a"}}]})"));
  EXPECT_THROW(search_filter({"$expr"}, "x"), ProviderError);
}

// An empty collection has no fields to search in; the search finds nothing instead of sending
// an empty $or, which the server refuses.
TEST(MongoSearchFilter, NothingToLookInMatchesNoDocument) {
  EXPECT_EQ(boost::json::value(search_filter({}, "ann")), json(R"({"_id":{"$in":[]}})"));
}

}  // namespace
}  // namespace varnel::providers
