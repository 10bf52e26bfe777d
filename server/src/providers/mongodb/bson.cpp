// BSON ↔ JSON for the MongoDB provider.
#include "providers/mongodb/bson.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/encoding.hpp"
#include "providers/errors.hpp"
#include "providers/mongodb_provider.hpp"
#include "providers/values.hpp"

namespace varnel::providers {
namespace {

// Formats epoch milliseconds as UTC ISO 8601 with milliseconds. Negative values round the seconds
// down, not toward zero: -1 ms gives (-1-999)/1000 = -1 s and 999 ms, so 1969-12-31T23:59:59.999Z.
std::string iso_from_millis(std::int64_t ms) {
  std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  int millis = static_cast<int>(ms - static_cast<std::int64_t>(seconds) * 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

boost::json::value iter_to_json(bson_iter_t* it);

// Keys are taken in document order; a repeated key keeps its last value because assignment
// overwrites.
boost::json::object document_to_json(bson_iter_t* child) {
  boost::json::object o;
  while (bson_iter_next(child)) o[bson_iter_key(child)] = iter_to_json(child);
  return o;
}

// Converts one BSON element to plain JSON; types JSON lacks become strings or small objects, so
// the original BSON type is not kept in the output.
boost::json::value iter_to_json(bson_iter_t* it) {
  switch (bson_iter_type(it)) {
    case BSON_TYPE_DOUBLE: {
      double d = bson_iter_double(it);
      // JSON has no NaN or infinity, so these become the text NaN, Infinity or -Infinity.
      if (!std::isfinite(d))
        return boost::json::string(std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity");
      return d;
    }
    case BSON_TYPE_UTF8: {
      uint32_t len = 0;
      const char* s = bson_iter_utf8(it, &len);
      return boost::json::string(std::string_view(s, len));
    }
    case BSON_TYPE_DOCUMENT: {
      bson_iter_t child;
      bson_iter_recurse(it, &child);
      return document_to_json(&child);
    }
    case BSON_TYPE_ARRAY: {
      bson_iter_t child;
      bson_iter_recurse(it, &child);
      boost::json::array a;
      while (bson_iter_next(&child)) a.push_back(iter_to_json(&child));
      return a;
    }
    case BSON_TYPE_BINARY: {
      bson_subtype_t subtype;
      uint32_t len = 0;
      const uint8_t* data = nullptr;
      bson_iter_binary(it, &subtype, &len, &data);
      // The bytes go out as base64 and the binary subtype is dropped.
      return boost::json::string(
          core::base64_encode(std::string_view(reinterpret_cast<const char*>(data), len)));
    }
    case BSON_TYPE_OID: {
      // An ObjectId is 24 hex digits plus the terminating NUL.
      char hex[25];
      bson_oid_to_string(bson_iter_oid(it), hex);
      return boost::json::string(hex);
    }
    case BSON_TYPE_BOOL:
      return bson_iter_bool(it);
    case BSON_TYPE_DATE_TIME:
      return boost::json::string(iso_from_millis(bson_iter_date_time(it)));
    case BSON_TYPE_REGEX: {
      const char* options = nullptr;
      const char* pattern = bson_iter_regex(it, &options);
      return boost::json::string("/" + std::string(pattern) + "/" + (options ? options : ""));
    }
    case BSON_TYPE_INT32:
      // An int32 always fits and is returned directly; int64 and Decimal128 instead go through
      // number_or_text as decimal text.
      return static_cast<std::int64_t>(bson_iter_int32(it));
    case BSON_TYPE_INT64:
      return number_or_text(std::to_string(bson_iter_int64(it)));
    case BSON_TYPE_TIMESTAMP: {
      uint32_t t = 0, i = 0;
      bson_iter_timestamp(it, &t, &i);
      // t and i are the timestamp's seconds and increment as the driver returns them.
      return boost::json::object{{"t", t}, {"i", i}};
    }
    case BSON_TYPE_DECIMAL128: {
      bson_decimal128_t dec;
      bson_iter_decimal128(it, &dec);
      char text[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&dec, text);
      return number_or_text(text);
    }
    case BSON_TYPE_CODE: {
      uint32_t len = 0;
      return boost::json::string(std::string_view(bson_iter_code(it, &len), len));
    }
    case BSON_TYPE_CODEWSCOPE: {
      uint32_t len = 0, scope_len = 0;
      const uint8_t* scope = nullptr;
      // Only the code text is kept; the scope document is read but not returned.
      return boost::json::string(
          std::string_view(bson_iter_codewscope(it, &len, &scope_len, &scope), len));
    }
    case BSON_TYPE_SYMBOL: {
      uint32_t len = 0;
      return boost::json::string(std::string_view(bson_iter_symbol(it, &len), len));
    }
    case BSON_TYPE_MINKEY:
      return "MinKey";
    case BSON_TYPE_MAXKEY:
      return "MaxKey";
    default:
      return nullptr;  // null, undefined, DBPointer
  }
}

}  // namespace

[[noreturn]] void throw_mongo_error(const bson_error_t& error,
                                    const std::vector<std::string>& secrets) {
  // map_mongo_error receives the driver's domain, code and message together with the secrets list,
  // and the ProviderError it returns is thrown here.
  throw map_mongo_error(error.domain, error.code, error.message, secrets);
}

Bson to_bson(const boost::json::value& value) {
  // bson_new_from_json takes JSON text, so the value is serialised first; the driver's parser
  // turns extended JSON forms such as {"$oid": …} into their BSON types.
  const std::string text = boost::json::serialize(value);
  bson_error_t error;
  bson_t* b = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()),
                                 static_cast<ssize_t>(text.size()), &error);
  if (b == nullptr) {
    // The driver's message is appended to tell the caller what it could not read.
    throw ProviderError(ErrorKind::invalid_request,
                        std::string("Not a valid document: ") + error.message);
  }
  return Bson(b);
}

boost::json::value bson_to_json(const bson_t* document) {
  bson_iter_t it;
  // A document the iterator cannot open yields an empty object rather than an error.
  if (!bson_iter_init(&it, document)) return boost::json::object{};
  return document_to_json(&it);
}

// Types without a name here, such as undefined, code or MinKey, are reported as other.
const char* bson_type_name(bson_type_t type) {
  switch (type) {
    case BSON_TYPE_DOUBLE:
      return "double";
    case BSON_TYPE_UTF8:
      return "string";
    case BSON_TYPE_DOCUMENT:
      return "object";
    case BSON_TYPE_ARRAY:
      return "array";
    case BSON_TYPE_BINARY:
      return "binData";
    case BSON_TYPE_OID:
      return "objectId";
    case BSON_TYPE_BOOL:
      return "bool";
    case BSON_TYPE_DATE_TIME:
      return "date";
    case BSON_TYPE_NULL:
      return "null";
    case BSON_TYPE_REGEX:
      return "regex";
    case BSON_TYPE_INT32:
      return "int";
    case BSON_TYPE_TIMESTAMP:
      return "timestamp";
    case BSON_TYPE_INT64:
      return "long";
    case BSON_TYPE_DECIMAL128:
      return "decimal";
    default:
      return "other";
  }
}

}  // namespace varnel::providers
