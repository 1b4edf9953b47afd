#include "app/core/check_folder.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/fs.h"
#include "resources/string_table.h"

namespace {

constexpr unsigned kIdInvalidFolder = 18212;
constexpr unsigned kIdCreateFolder = 18213;
constexpr unsigned kIdEmptyFolder = 18214;
constexpr unsigned kIdLowDiskSpace = 18296;

// The expanded text may not pass this length, nor the folder text the path buffers' length.
constexpr std::size_t kMaxExpandedBytes = 268;
constexpr std::size_t kMaxFolderBytes = 260;

// %NAME% replaced by the environment variable; an undefined name stays as written. Nothing when the
// result is too long or a value does not convert to code page 932 unchanged. '%' is never the second
// byte of a double-byte character, so the scan needs no character boundaries.
std::optional<std::string> ExpandFolderText(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t open = text.find('%', i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        std::string name(text.substr(open + 1, close - open - 1));
        bool plain = !name.empty() && name.find('\0') == std::string::npos;
        for (char c : name) plain = plain && static_cast<unsigned char>(c) < 0x80;
        const char* value = plain ? std::getenv(name.c_str()) : nullptr;
        if (value == nullptr || *value == '\0') {
            out.append(text.substr(open, close - open + 1));
        } else {
            bool lossless = true;
            out.append(platform::fs::FromNativePath(value, &lossless));
            if (!lossless) return std::nullopt;
        }
        i = close + 1;
        if (out.size() > kMaxExpandedBytes) return std::nullopt;
    }
    if (out.size() > kMaxExpandedBytes) return std::nullopt;
    return out;
}

void Report(AppUi& ui, int mode, unsigned id, std::string_view arg) {
    if (mode == FOLDER_CHECK_QUIET) return;
    ui.MessageBox(FormatMessageText(resources::LoadString(id), arg), MessageButtons::kOk,
                  MessageIcon::kExclamation);
}

// Accepts the folder: a '/' is appended to the caller's text when it had none.
bool Accept(std::string& folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return true;
}

}  // namespace

VolumeSpace QueryVolumeSpace(std::string_view folder) {
    VolumeSpace space;
    std::string native = platform::fs::ToNativePath(folder);
    // The folder may not exist yet: its nearest existing parent is on the file system it would be on.
    struct stat st {};
    while (!native.empty() && ::stat(native.c_str(), &st) != 0) {
        std::size_t slash = native.find_last_of('/', native.size() > 1 ? native.size() - 2 : 0);
        if (slash == std::string::npos) return space;
        native.resize(slash == 0 ? 1 : slash);
    }
    if (native.empty()) return space;
    struct statvfs vfs {};
    if (::statvfs(native.c_str(), &vfs) != 0) return space;
    space.known = true;
    space.availableBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    // The mount point: the highest parent on the same device.
    std::string mount = native;
    while (mount != "/") {
        std::size_t slash = mount.find_last_of('/', mount.size() > 1 ? mount.size() - 2 : 0);
        std::string parent = slash == 0 || slash == std::string::npos ? "/" : mount.substr(0, slash);
        struct stat pst {};
        if (::stat(parent.c_str(), &pst) != 0 || pst.st_dev != st.st_dev) break;
        mount = parent;
    }
    if (mount.back() != '/') mount.push_back('/');
    space.mountPoint = platform::fs::FromNativePath(mount);
    return space;
}

bool CheckFolder(std::string& folder, int mode, uint32_t limit, AppUi& ui, VolumeSpaceQuery query) {
    if (folder.empty()) {
        if (mode != FOLDER_CHECK_QUIET)
            ui.MessageBox(resources::LoadString(kIdEmptyFolder), MessageButtons::kOk,
                          MessageIcon::kExclamation);
        return false;
    }
    std::optional<std::string> expanded = ExpandFolderText(folder);
    // A folder must be named from the root: a relative one would move with the working folder.
    if (!expanded || expanded->empty() || expanded->size() > kMaxFolderBytes || (*expanded)[0] != '/') {
        Report(ui, mode, kIdInvalidFolder, folder);
        return false;
    }
    const std::string& path = *expanded;

    if (limit != 0 && query != nullptr && mode != FOLDER_CHECK_QUIET) {
        VolumeSpace space = query(path);
        constexpr uint64_t k4GiB = uint64_t{1} << 32;
        if (space.known && space.availableBytes < k4GiB && space.availableBytes < limit) {
            char kb[32];
            std::snprintf(kb, sizeof(kb), "%lu", static_cast<unsigned long>(space.availableBytes / 1024));
            ui.MessageBox(FormatMessageText(resources::LoadString(kIdLowDiskSpace), space.mountPoint, kb),
                          MessageButtons::kOk, MessageIcon::kNone);
        }
    }

    if (path == "/") return true;  // the root, as it stands

    // '/' is a single byte and never the second byte of a double-byte character.
    std::string test = path;
    if (test.size() > 1 && test.back() == '/') test.pop_back();
    if (platform::fs::Exists(test)) {
        if (platform::fs::IsFolder(test)) return Accept(folder);
        Report(ui, mode, kIdInvalidFolder, folder);
        return false;
    }
    if (mode == FOLDER_CHECK_QUIET) return false;
    if (mode == FOLDER_CHECK_ASK) {
        MessageAnswer a = ui.MessageBox(FormatMessageText(resources::LoadString(kIdCreateFolder), folder),
                                        MessageButtons::kYesNo, MessageIcon::kExclamation);
        if (a != MessageAnswer::kYes) return false;
    }
    if (platform::fs::CreateFolders(test) && platform::fs::IsFolder(test)) return Accept(folder);
    Report(ui, mode, kIdInvalidFolder, folder);
    return false;
}
