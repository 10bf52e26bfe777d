/*
 * Scans a directory for an entry whose name begins with "renderD"; a missing or unreadable
 * directory, or an iteration error, yields false.
 */
#include "gpu_probe.hpp"

#include <string>
#include <system_error>

namespace varnel::shell {

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

}  // namespace varnel::shell
