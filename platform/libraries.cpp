#include "platform/libraries.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

SharedLibrary SharedLibrary::Open(const std::string& path, std::string* error) {
    SharedLibrary lib;
    // A name without a '/' would be searched for along the loader's paths: only the named file counts.
    if (path.find('/') == std::string::npos) {
        if (error) *error = "not a path: " + path;
        return lib;
    }
    lib.handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle_ && error) {
        const char* why = ::dlerror();
        *error = why ? why : "cannot be loaded";
    }
    return lib;
}

void* SharedLibrary::Symbol(const char* name) const {
    if (!handle_) return nullptr;
    return ::dlsym(handle_, name);
}

void SharedLibrary::Close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace platform
