/*
 * Creates a uniquely named folder that lives as long as its object, and reads and writes whole
 * files in binary mode, so bytes pass unchanged.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace test_support {

TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so pattern must be writable and afterwards holds
  // the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror(("no temporary folder " + pattern).c_str());
    std::abort();
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error code, remove_all reports failures there instead of throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace test_support
