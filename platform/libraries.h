// Libraries loaded while the program runs, which it works without when they are missing.
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
  public:
    SharedLibrary() = default;
    ~SharedLibrary() { Close(); }
    SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library at the native path (a path, never looked up elsewhere) with every symbol bound
    // now, so that a library missing one of its own needs fails here rather than at a later call.
    // `error` gets the loader's reason on failure.
    static SharedLibrary Open(const std::string& path, std::string* error = nullptr);

    bool IsOpen() const { return handle_ != nullptr; }
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    void Close();

  private:
    void* handle_ = nullptr;
};

}  // namespace platform
