// Shared pieces of the fuzz targets that read files: a private temporary folder made once per
// process (a function-local static) and removed when the process ends normally, files written
// into it by absolute path (each write makes a new file, so nothing cached about the old one can
// be mistaken for it), engine paths of those files, a guard that enters the folder for one call
// of code that reads the current directory and always returns to where the process was, and a
// reader of control bytes, and the pixel count an image file's header claims. Depends on the C++
// library, POSIX and the engine's image decoders.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ViZav/Image.h"

namespace fuzz_support {

// The folder: under the system's temporary folder (TMPDIR), named after `tag`.
class PrivateFolder {
 public:
  explicit PrivateFolder(const char* tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("kumipaz-fuzz-" + std::string(tag) + "-XXXXXX"))
            .string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  // The absolute path of `name` as the engine takes it (UTF-16; the folder's name is ASCII).
  std::u16string EnginePath(const std::string& name) const {
    const std::string full = PathOf(name);
    return std::u16string(full.begin(), full.end());
  }

  // Writes `bytes` as `name` (folders on the way are made): into a new file that then replaces
  // the old one. false when it cannot be written.
  bool Write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    const std::filesystem::path target = PathOf(name);
    std::error_code ignored;
    std::filesystem::create_directories(target.parent_path(), ignored);
    const std::string temporary = path_ + "/.writing";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) return false;
    return std::rename(temporary.c_str(), target.c_str()) == 0;
  }
  void Remove(const std::string& name) const {
    std::error_code ignored;
    std::filesystem::remove_all(PathOf(name), ignored);
  }

 private:
  std::string path_;
};

// Enters `folder` for its lifetime and returns to the directory it found, even when the folder
// it left has been renamed meanwhile (it holds that directory open).
class EnterFolder {
 public:
  explicit EnterFolder(const std::string& folder) : previous_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (previous_ < 0 || chdir(folder.c_str()) != 0) std::abort();
  }
  ~EnterFolder() {
    if (fchdir(previous_) != 0) std::abort();
    close(previous_);
  }
  EnterFolder(const EnterFolder&) = delete;
  EnterFolder& operator=(const EnterFolder&) = delete;

 private:
  int previous_;
};

// Reads the input front to back: small control values first, the rest as data.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  std::uint16_t Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  const std::uint8_t* rest() const { return data_ + offset_; }
  std::size_t restSize() const { return size_ - (offset_ < size_ ? offset_ : size_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// The pixel count the header of the image file at `path` claims, or 0 when no decoder takes it:
// targets skip the full work for pictures too large to go through quickly.
inline std::int64_t ClaimedPixels(const std::u16string& path) {
  ViZav::ImageLoadOptions options;
  ViZav::InitImageLoadOptions(&options);
  options.headerOnly = 1;
  ViZav::BaseImage image{};
  if (ViZav::LoadBaseImage(&options, path.c_str(), &image) != 0) return 0;
  const std::int64_t pixels = static_cast<std::int64_t>(image.width) * image.height;
  ViZav::FreeBaseImage(&image);
  return pixels;
}

}  // namespace fuzz_support
