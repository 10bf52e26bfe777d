#pragma once
// A multipart/form-data body (RFC 7578) for outgoing requests: named fields and files. The
// boundary is random and checked against every part, so no content can end a part early.
#include <string>
#include <vector>

namespace varnel::core {

class MultipartForm {
 public:
  void add_field(std::string name, std::string value, std::string content_type = {});
  void add_file(std::string name, std::string filename, std::string content,
                std::string content_type = "application/octet-stream");
  // The request body, and the Content-Type header value that names its boundary.
  struct Encoded {
    std::string body;
    std::string content_type;
  };
  Encoded encode() const;

 private:
  struct Part {
    std::string name;
    std::string filename;  // empty for a field
    std::string content;
    std::string content_type;
  };
  std::vector<Part> parts_;
};

}  // namespace varnel::core
