// A temporary directory that deletes itself, and small file helpers for tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace movrel {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);
// The names of the entries of `dir`, sorted.
std::vector<std::string> Files(const std::filesystem::path& dir);
inline std::vector<std::string> Files(const TempDir& dir) { return Files(dir.path()); }
// `text` as one gzip member, as gzip writes it.
std::string Gzipped(std::string_view text);

}  // namespace movrel
