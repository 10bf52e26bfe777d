/*
 * Checks that a GPU is reported only when the scanned folder holds an entry named like a render
 * node, whatever else it holds, and that a missing folder reports none.
 */
#include "gpu_probe.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varnel::shell {
namespace {

TEST(GpuProbe, ARenderNodeMeansAGpu) {
  struct Case {
    std::vector<std::string> entries;
    bool gpu;
  };
  const Case cases[] = {
      {{"card0", "renderD128"}, true},
      {{"renderD129"}, true},
      {{"card0"}, false},  // a display controller alone renders nothing
      {{}, false},
      {{"by-path", "render"}, false},
  };
  const auto root = std::filesystem::temp_directory_path() / "varnel-gpu-probe-test";
  for (const Case& c : cases) {
    // The folder is rebuilt for each case, so entries from one case never carry into the next.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // Each entry is created as a one-byte regular file, which is enough for the probe to see its
    // name.
    for (const auto& name : c.entries) std::ofstream(root / name).put('\0');
    EXPECT_EQ(has_gpu_render_node(root), c.gpu) << ::testing::PrintToString(c.entries);
  }
  std::filesystem::remove_all(root);
  EXPECT_FALSE(has_gpu_render_node(root));  // no /dev/dri at all (a container, a headless host)
}

}  // namespace
}  // namespace varnel::shell
