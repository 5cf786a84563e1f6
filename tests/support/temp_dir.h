// A temporary folder for one test, made the current directory while the object lives.
#pragma once

#include <filesystem>
#include <string>

namespace kumipaz_test {

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Reads a whole file into a byte string; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);

}  // namespace kumipaz_test
