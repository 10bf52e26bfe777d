#pragma once
// Whether this machine offers the web engine a GPU. Without one, accelerated compositing runs on
// a software rasteriser, which only slows the first paint and costs memory; the window then
// draws without it.
#include <filesystem>

namespace varnel::shell {

// True when `dri` (normally /dev/dri) holds a render node ("renderD128", …).
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace varnel::shell
