/*
 * Builds an outgoing multipart/form-data body from fields and files, kept in the order they were
 * added. encode draws a random boundary and redraws it while any part's content contains it. It
 * then writes each part with a Content-Disposition header and an optional Content-Type header. It
 * returns the body together with the Content-Type value that names the boundary.
 */
#include "core/multipart_form.hpp"

#include <algorithm>

#include "core/encoding.hpp"

namespace varnel::core {
namespace {

// Names and file names go into a quoted header parameter: quotes, backslashes and line breaks
// would change the header, so they are replaced.
std::string header_parameter(const std::string& text) {
  std::string out;
  // Quotes, backslashes, CR and LF each become '_'; a name a"b goes out as a_b.
  for (char c : text) out.push_back(c == '"' || c == '\\' || c == '\r' || c == '\n' ? '_' : c);
  return out;
}

std::string new_boundary() {
  std::string hex;
  // 16 random bytes give 32 lower-case hex digits.
  for (unsigned char c : random_bytes(16)) {
    constexpr char kDigits[] = "0123456789abcdef";
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return "----varnel-form-" + hex;
}

}  // namespace

void MultipartForm::add_field(std::string name, std::string value, std::string content_type) {
  parts_.push_back({std::move(name), {}, std::move(value), std::move(content_type)});
}

void MultipartForm::add_file(std::string name, std::string filename, std::string content,
                             std::string content_type) {
  parts_.push_back(
      {std::move(name), std::move(filename), std::move(content), std::move(content_type)});
}

MultipartForm::Encoded MultipartForm::encode() const {
  std::string boundary = new_boundary();
  // Only part contents are searched: names and file names pass through header_parameter and sit
  // inside quoted parameters.
  while (std::any_of(parts_.begin(), parts_.end(), [&](const Part& p) {
    return p.content.find(boundary) != std::string::npos;
  })) {
    boundary = new_boundary();
  }
  std::string body;
  for (const Part& p : parts_) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
            header_parameter(p.name) + "\"";
    // An empty filename marks a plain field, which gets no filename parameter.
    if (!p.filename.empty()) body += "; filename=\"" + header_parameter(p.filename) + "\"";
    body += "\r\n";
    if (!p.content_type.empty()) body += "Content-Type: " + p.content_type + "\r\n";
    // The CRLF after the content belongs to the next delimiter line, not to the content itself.
    body += "\r\n" + p.content + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return {std::move(body), "multipart/form-data; boundary=" + boundary};
}

}  // namespace varnel::core
