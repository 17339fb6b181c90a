#pragma once
// Small helpers shared by the test folders.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

// A fresh empty folder under the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return path_; }
  std::string Str() const { return path_.string(); }
  // Writes content to name inside the folder and returns the full path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// Points the settings store at a fresh folder for the life of the object (NOXEL_REGISTRY).
class ScopedRegistry {
 public:
  ScopedRegistry();
  ~ScopedRegistry();
  const TempDir& Dir() const { return dir_; }
  // Writes the whole user file (a "REGEDIT4" header is added).
  void WriteUser(const std::string& body) const;

 private:
  TempDir dir_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// Runs a shell command line of the test's own making; returns its exit status (-1 when it did
// not exit normally) and appends what it printed to output.
int RunCommand(const std::string& command, std::string& output);

// The whole file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Writes a 24-bit bottom-up BMP whose pixel (x, y) has colour(x, y) as 0xRRGGBB.
bool WriteBmp(const std::string& path, int width, int height,
              const std::function<uint32_t(int x, int y)>& colour);

}  // namespace testsupport
