#include "tests/support/TestSupport.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testsupport {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "noxel-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  auto p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

ScopedRegistry::ScopedRegistry() {
  if (const char* old = std::getenv("NOXEL_REGISTRY")) {
    previous_ = old;
    hadPrevious_ = true;
  }
  setenv("NOXEL_REGISTRY", dir_.Str().c_str(), 1);
}

ScopedRegistry::~ScopedRegistry() {
  if (hadPrevious_)
    setenv("NOXEL_REGISTRY", previous_.c_str(), 1);
  else
    unsetenv("NOXEL_REGISTRY");
}

void ScopedRegistry::WriteUser(const std::string& body) const {
  dir_.Write("user.reg", "REGEDIT4\n\n" + body);
}

bool WriteBmp(const std::string& path, int width, int height,
              const std::function<uint32_t(int, int)>& colour) {
  int stride = (width * 3 + 3) & ~3;
  uint32_t dataSize = uint32_t(stride) * uint32_t(height);
  std::vector<uint8_t> out(54 + dataSize, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, uint32_t(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  out[26] = 1;
  out[28] = 24;
  put32(34, dataSize);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &out[54 + size_t(height - 1 - y) * size_t(stride)];
    for (int x = 0; x < width; ++x) {
      uint32_t c = colour(x, y);
      row[x * 3] = uint8_t(c), row[x * 3 + 1] = uint8_t(c >> 8), row[x * 3 + 2] = uint8_t(c >> 16);
    }
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(f);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int RunCommand(const std::string& command, std::string& output) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) output.append(buf.data(), n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
