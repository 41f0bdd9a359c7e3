#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrow::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const;

    // Writes `text` to `relative` (creating folders); returns the full path.
    std::filesystem::path write(std::string_view relative, std::string_view text) const;

  private:
    std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& path);

}  // namespace kestrow::test
