// A scratch folder for one test suite, removed with everything in it.
#ifndef VELKIN_TESTS_TEMP_DIR_H_
#define VELKIN_TESTS_TEMP_DIR_H_

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace velkin::testing {

class TempDir {
 public:
  TempDir() : path_(UniquePath()) { std::filesystem::create_directories(path_); }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Creates (or replaces) a file holding exactly `bytes`; returns its path.
  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

 private:
  static std::filesystem::path UniquePath() {
    std::random_device random;
    return std::filesystem::temp_directory_path() /
           ("velkin-test-" + std::to_string(random()) + std::to_string(random()));
  }

  std::filesystem::path path_;
};

}  // namespace velkin::testing

#endif  // VELKIN_TESTS_TEMP_DIR_H_
