// Keeps the tests' plugin registry apart from the user's: tools/run-tests.sh names a build folder
// in NOXEL_GST_REGISTRY_DIR, and GStreamer reads GST_REGISTRY when it starts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class RegistryEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    const char* dir = std::getenv("NOXEL_GST_REGISTRY_DIR");
    if (dir && *dir) setenv("GST_REGISTRY", (std::string(dir) + "/gst-registry.bin").c_str(), 1);
  }
};

[[maybe_unused]] testing::Environment* const registryEnvironment =
    testing::AddGlobalTestEnvironment(new RegistryEnvironment);

}  // namespace
