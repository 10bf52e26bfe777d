/*
 * Wraps libcurl's easy handle and header list in owners that free them on every exit path. Each
 * constructor throws std::runtime_error instead of leaving an object that holds nothing.
 */
#include "core/curl_handle.hpp"

#include <stdexcept>

// The build stops on older libcurl, because no global initialisation is done anywhere here.
static_assert(LIBCURL_VERSION_NUM >= 0x075400,
              "libcurl 7.84 or later: its global initialisation must be thread-safe");

namespace varnel::core {

CurlHandle::CurlHandle() : handle_(curl_easy_init()) {
  if (!handle_) throw std::runtime_error("could not start an HTTP client");
}

CurlList::CurlList(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) {
      // list_ does not own the partial list yet, so it is freed here before throwing.
      curl_slist_free_all(list);
      throw std::runtime_error("out of memory building a request");
    }
    list = grown;
  }
  list_.reset(list);
}

}  // namespace varnel::core
