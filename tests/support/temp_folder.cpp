/*
 * Gives a test a folder under a name nobody else has, takes it away again with all it holds, and
 * reads and writes whole files. Making the folder, reading and writing report trouble by throwing
 * what Failure builds from the path and the errno text. The destructor must not throw, so it works
 * through error codes and fails the running test instead.
 */
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace kvtest {
namespace {

// An unset, empty or relative TMPDIR gives /tmp. Trailing slashes go, so "/x//" becomes "/x",
// while "/" stays as it is.
std::string TempRoot() {
    const char* env = std::getenv("TMPDIR");
    std::string root = env && env[0] == '/' ? env : "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::runtime_error Failure(const std::string& what, const std::string& path, int error) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

}  // namespace

TempFolder::TempFolder(std::string_view tag) {
    std::string pattern = TempRoot() + "/kv_" + std::string(tag) + "_XXXXXX";
    // mkdtemp writes the characters it chose over the six X's in place, so afterwards `pattern` is
    // the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw Failure("cannot create", pattern, errno);
    m_path = pattern + "/";
}

TempFolder::~TempFolder() {
    namespace fs = std::filesystem;
    // A folder without write or search permission would keep its entries. Links are not followed: what
    // they point at is not the test's to change.
    std::error_code ignored;
    // The top folder comes first: the walk below has to open it.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    std::error_code walk;
    // An entry is unlocked in the loop body before increment steps down into it, so nested locked
    // folders open one level at a time.
    for (auto it = fs::recursive_directory_iterator(m_path, walk);
         !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
        // The link test has to come first, since is_directory looks through a link at its target.
        if (!it->is_symlink(ignored) && it->is_directory(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    std::error_code removed;
    fs::remove_all(m_path, removed);
    if (removed || fs::exists(m_path, ignored))
        ADD_FAILURE() << "cannot remove " << m_path << ": " << removed.message();
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot open", path, errno);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Failure("cannot read", path, errno);
    return bytes;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure("cannot create", path, errno);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Bytes may still sit in the stream's buffer; closing before the check brings a failed flush
    // to light, which the stream's destructor would swallow.
    out.close();
    if (!out) throw Failure("cannot write", path, errno);
}

}  // namespace kvtest
