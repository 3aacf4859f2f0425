// A fresh temporary folder for one test or benchmark, removed with
// everything in it when the object goes. Making it cannot fail quietly:
// without a temporary folder the run stops with a message.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempFolder {
 public:
  // The folder is /tmp/<prefix>-XXXXXX (under TMPDIR when set).
  explicit TempFolder(const std::string& prefix = "kestrune");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // `name` inside the folder, as text and as a path.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::filesystem::path operator/(const std::string& name) const {
    return std::filesystem::path(path_) / name;
  }

 private:
  std::string path_;
};

// A whole file's bytes ("" when it cannot be read), and a file written
// whole (its folders made first).
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace test_support
