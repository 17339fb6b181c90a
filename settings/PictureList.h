#pragma once
// The ordered list of picture paths a show draws from. Entries are only ever appended, so an
// index stays valid for the whole run; a path listed twice occurs twice.

#include <cstddef>
#include <string>
#include <vector>

namespace settings {

class PictureList {
 public:
  void Add(std::string path) { paths_.push_back(std::move(path)); }
  size_t size() const { return paths_.size(); }
  bool IsEmpty() const { return paths_.empty(); }
  const std::string& operator[](size_t index) const { return paths_[index]; }
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

}  // namespace settings
