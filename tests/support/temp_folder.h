// A folder of a test's own and whole-file reads and writes, so test programs need not repeat them.
#pragma once

#include <string>
#include <string_view>

namespace kvtest {

// A fresh folder under $TMPDIR (or /tmp), named "kv_<tag>_" and six random characters, removed with
// everything in it when the object goes. Removal restores write permission first, so a test may leave
// read-only folders behind; a folder that cannot be removed fails the running test.
class TempFolder {
  public:
    // Throws std::runtime_error when the folder cannot be made: a test must not go on without it.
    explicit TempFolder(std::string_view tag = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, ending in '/'.
    const std::string& Path() const { return m_path; }
    // The path of `name` inside the folder.
    std::string operator/(std::string_view name) const { return m_path + std::string(name); }

  private:
    std::string m_path;
};

// The whole file, byte for byte. Throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Replaces the file with exactly `bytes`. Throws std::runtime_error when it cannot be written.
void WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace kvtest
