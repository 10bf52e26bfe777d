#pragma once
// libcurl's easy handle and header list owned by RAII types, so every transfer frees them the
// same way whatever path it leaves by. Only the HTTP client and the SMTP sender include this.
#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace varnel::core {

// One easy handle. libcurl (7.84 and later) initialises itself on the first handle, safely from
// any thread, so no global set-up is needed here.
class CurlHandle {
 public:
  CurlHandle();  // throws std::runtime_error when libcurl cannot make a handle
  CURL* get() const { return handle_.get(); }

 private:
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  std::unique_ptr<CURL, Cleanup> handle_;
};

// A curl_slist built from lines; empty lines list gives a null list.
class CurlList {
 public:
  explicit CurlList(const std::vector<std::string>& lines);
  curl_slist* get() const { return list_.get(); }

 private:
  struct Free {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  std::unique_ptr<curl_slist, Free> list_;
};

}  // namespace varnel::core
