/*
 * Keeps a tree of settings in memory behind one mutex per hive and brings it in step with a text
 * file. A key holds a hive pointer and a path, not a node, so each access looks the path up again
 * under the lock. Writes go through Record, which applies the change to the tree and queues it.
 * Save locks the folder, lets RefreshLocked merge a file that changed on disk and replay the
 * queue, then has WriteLocked replace the file. The mutex is not recursive: Record and the methods
 * ending in Locked expect it held and must not call Save, Refresh, Load or HasUnsavedChanges.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/registry_tree.h"

namespace platform {

// ---- values -------------------------------------------------------------------------------------------

RegValue RegValue::Dword(uint32_t v) {
    std::string data(4, '\0');
    // Lowest byte first, whatever the machine's byte order: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>(v >> (8 * i));
    return {RegType::Dword, std::move(data)};
}
RegValue RegValue::String(std::string_view text) {
    return {RegType::String, std::string(text)};
}
RegValue RegValue::Binary(std::string_view bytes) {
    return {RegType::Binary, std::string(bytes)};
}

// ---- changes, kept until saved so they can be applied again on top of another process's file ----------

struct RegistryHive::Change {
    // Creating or deleting a key uses the path alone, deleting a value adds the name, and setting
    // one uses all four fields. The brace initialisers in this file rely on the order of the
    // fields.
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue } kind;
    std::string path;
    std::string name;
    RegValue value;
};

namespace {

int64_t MtimeNs(const struct stat& st) {
    // Widened before the multiplication, which would overflow 32 bits: 2 s and 5 ns give
    // 2000000005.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string ErrorText(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

void ReportProblems(const std::string& file, const StoreProblems& p) {
    if (p.badLines == 0) return;
    std::fprintf(stderr, "kovlin: %s: line %zu: %s; %zu unreadable line(s) skipped\n", file.c_str(),
                 p.firstBadLine, p.firstReason.c_str(), p.badLines);
}

// Creates the missing folders of `folder` (which ends with '/').
bool MakeFolders(const std::string& folder, mode_t mode, std::string* error) {
    // The search starts at 1 to pass over the root's slash: "/a/b/" makes "/a" and then "/a/b".
    // Without the final slash the last folder would not be made.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        // A name that exists already is accepted, even if it is no folder; Save finds that out
        // when it opens the whole path with O_DIRECTORY.
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            if (error) *error = ErrorText("cannot create folder " + part, errno);
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- the file ------------------------------------------------------------------------------------------

namespace {

// A missing file is kept apart from a failure because callers treat it as an empty store and go
// on.
enum class ReadResult { kOk, kMissing, kFailed };

// FileStamp is private to the hive; these helpers take it as a template parameter.
template <typename Stamp>
void FillStamp(const struct stat& st, Stamp* stamp) {
    stamp->known = stamp->exists = true;
    stamp->dev = st.st_dev;
    stamp->ino = st.st_ino;
    stamp->size = static_cast<uint64_t>(st.st_size);
    stamp->mtimeNs = MtimeNs(st);
}

// The stamp of the file now; unknown when it cannot be checked. A link is stamped as itself, so one put
// in the file's place counts as a change.
template <typename Stamp>
Stamp StatStamp(const std::string& path) {
    // Starts as unknown. A missing file becomes known but not existing, and any other lstat error
    // leaves it unknown, which never equals a known stamp and so makes RefreshLocked read the
    // file.
    Stamp stamp;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        FillStamp(st, &stamp);
    else if (errno == ENOENT)
        stamp.known = true;
    return stamp;
}

// Reads the whole file and stamps what was read. On failure the stamp is left unknown and the text
// may hold a part of the file, so callers must drop it.
template <typename Stamp>
ReadResult ReadStoreFile(const std::string& path, std::string* text, Stamp* stamp, std::string* error) {
    text->clear();
    *stamp = Stamp{};
    // For a missing file this gives known without exists, the same stamp StatStamp gives, so a
    // file that stays missing is not read again.
    stamp->known = true;
    // Without blocking: a FIFO would wait here for a writer that never comes. A link is not followed,
    // since a save would replace it by a file of ours.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        // Saved at once, since the lstat below may overwrite errno.
        int err = errno;
        if (err == ENOENT) return ReadResult::kMissing;
        stamp->known = false;
        struct stat link {};
        // ELOOP can also come from looping links among the parent folders, so lstat confirms that
        // the last name itself is the link before the message says so.
        if (err == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (error) *error = path + " is a symbolic link, which is not followed";
        } else if (error) {
            *error = ErrorText("cannot open " + path, err);
        }
        return ReadResult::kFailed;
    }
    struct stat st {};
    ReadResult result = ReadResult::kOk;
    // Checks the open descriptor rather than the path, so the type and size belong to the file
    // that is read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        if (error) *error = ErrorText("cannot read " + path, errno);
        result = ReadResult::kFailed;
    } else if (!S_ISREG(st.st_mode)) {
        if (error) *error = path + " is not a regular file";
        result = ReadResult::kFailed;
    } else if (int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        if (error) *error = ErrorText("cannot read " + path, errno);
        result = ReadResult::kFailed;
    } else if (static_cast<uint64_t>(st.st_size) > kRegMaxFileBytes) {
        // Checked before the buffer is sized, so an oversized file costs no memory.
        if (error) *error = path + " is larger than 64 MiB; not read, and not overwritten";
        result = ReadResult::kFailed;
    } else {
        text->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        // One read may return fewer bytes than asked, so it goes on until the size seen by fstat
        // is reached. Bytes appended after that are not read.
        while (got < text->size()) {
            ssize_t n = ::read(fd, text->data() + got, text->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                if (error) *error = ErrorText("cannot read " + path, errno);
                result = ReadResult::kFailed;
                break;
            }
            if (n == 0) break;  // shrank while we read: take what is there
            got += static_cast<size_t>(n);
        }
        // Cuts the zero bytes left over when the file shrank: 100 expected and 60 read leaves 60.
        text->resize(got);
    }
    ::close(fd);
    if (result != ReadResult::kOk) {
        stamp->known = false;
        return result;
    }
    // The stamp dates from before the reading, so a change of size or time during it shows as a
    // difference at the next refresh.
    FillStamp(st, stamp);
    return ReadResult::kOk;
}

}  // namespace

// ---- keys ----------------------------------------------------------------------------------------------

RegKey::RegKey(RegKey&& other) noexcept
    : hive_(other.hive_), path_(std::move(other.path_)), writable_(other.writable_) {
    // Leaves the source null, so its destructor does not save and one key stands for the handle.
    other.hive_ = nullptr;
    other.writable_ = false;
}

RegKey& RegKey::operator=(RegKey&& other) noexcept {
    if (this != &other) {
        // Must come before the members are overwritten: the key being replaced may still have
        // changes to save in its own hive. The result is dropped here, though Close prints a
        // failure.
        Close();
        hive_ = other.hive_;
        path_ = std::move(other.path_);
        writable_ = other.writable_;
        other.hive_ = nullptr;
        other.writable_ = false;
    }
    return *this;
}

std::optional<RegValue> RegKey::QueryValue(std::string_view name) const {
    if (!hive_) return std::nullopt;
    std::lock_guard lock(hive_->mutex_);
    const RegKeyNode* node = hive_->FindLocked(path_);
    if (!node) return std::nullopt;
    // Values are stored under their folded names, which makes the lookup ignore case. The value is
    // copied out while the lock is held, as a refresh may replace the whole tree afterwards.
    auto it = node->values.find(RegFoldName(name));
    if (it == node->values.end()) return std::nullopt;
    return it->second.value;
}

bool RegKey::SetValue(std::string_view name, const RegValue& value) {
    if (!hive_ || !writable_ || !RegIsValidValueName(name) || value.data.size() > kRegMaxValueBytes)
        return false;
    // A Dword is exactly 4 bytes; a shorter or longer one is refused before it reaches the tree.
    if (value.type == RegType::Dword && value.data.size() != 4) return false;
    std::lock_guard lock(hive_->mutex_);
    // Needed because applying a kSetValue creates a missing key, so without this check a write
    // through an old handle would bring a deleted key back.
    if (!hive_->FindLocked(path_)) return false;  // deleted since it was opened
    return hive_->Record({RegistryHive::Change::kSetValue, path_, std::string(name), value});
}

bool RegKey::DeleteValue(std::string_view name) {
    if (!hive_ || !writable_) return false;
    std::lock_guard lock(hive_->mutex_);
    // False when the key or the value does not exist, and nothing is queued then.
    return hive_->Record({RegistryHive::Change::kDeleteValue, path_, std::string(name), {}});
}

std::vector<std::string> RegKey::ValueNames() const {
    std::vector<std::string> names;
    if (!hive_) return names;
    std::lock_guard lock(hive_->mutex_);
    const RegKeyNode* node = hive_->FindLocked(path_);
    if (!node) return names;
    // The map is in the order of folded names, so the creation order is restored from each entry's
    // order number. The pointers are good only while the lock is held.
    std::vector<const RegValueEntry*> entries;
    for (const auto& [folded, entry] : node->values) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const RegValueEntry* a, const RegValueEntry* b) { return a->order < b->order; });
    for (const RegValueEntry* e : entries) names.push_back(e->name);
    return names;
}

std::vector<std::string> RegKey::SubKeyNames() const {
    std::vector<std::string> names;
    if (!hive_) return names;
    std::lock_guard lock(hive_->mutex_);
    const RegKeyNode* node = hive_->FindLocked(path_);
    // Gives the names as they were created, not the folded ones the map is keyed by. A key deleted
    // since it was opened yields an empty list.
    if (node)
        for (const auto& [folded, child] : node->subkeys) names.push_back(child->name);
    return names;
}

bool RegKey::Close() {
    bool ok = true;
    // The queue belongs to the hive, so this also saves changes made through other keys. Both
    // calls take the mutex themselves, so a writable key must not be closed while it is held.
    if (hive_ && writable_ && hive_->HasUnsavedChanges()) {
        std::string error;
        ok = hive_->Save(&error);
        if (!ok) std::fprintf(stderr, "kovlin: settings not saved: %s\n", error.c_str());
    }
    // The key becomes null even after a failed save. The changes stay queued in the hive, and a
    // later Save or the closing of another writable key tries them again.
    hive_ = nullptr;
    writable_ = false;
    path_.clear();
    return ok;
}

// ---- the hive ------------------------------------------------------------------------------------------

RegistryHive::Applied RegistryHive::ApplyChange(RegKeyNode* root, const Change& c) {
    // Serves both new changes and the replay on a freshly read tree. Record uses the result to
    // decide whether to queue the change; the replay ignores it.
    std::vector<std::string_view> names;
    if (!RegSplitKeyPath(c.path, &names)) return Applied::kFailed;
    switch (c.kind) {
        case Change::kCreateKey:
            // An existing key counts as success without a change, so creating it again causes no
            // write to disk.
            if (RegFindKey(root, names)) return Applied::kUnchanged;
            return RegCreateKey(root, names) ? Applied::kChanged : Applied::kFailed;
        case Change::kDeleteKey: {
            std::string_view last = names.back();
            names.pop_back();
            RegKeyNode* parent = RegFindKey(root, names);
            // Erasing the entry from the parent takes the subtree with it. With no such key, erase
            // returns 0 and the change fails.
            return parent && parent->subkeys.erase(RegFoldName(last)) ? Applied::kChanged : Applied::kFailed;
        }
        case Change::kSetValue: {
            // Applied again after another process's file was read, the key may have gone: recreate it,
            // as the write came later.
            RegKeyNode* key = RegCreateKey(root, names);
            if (!key) return Applied::kFailed;
            auto it = key->values.find(RegFoldName(c.name));
            // Type and bytes must both match: setting a Dword 5 over a Dword 5 queues nothing, but
            // the same bytes as Binary are a change.
            if (it != key->values.end() && it->second.value == c.value) return Applied::kUnchanged;
            RegPutValue(key, c.name, c.value);
            return Applied::kChanged;
        }
        case Change::kDeleteValue: {
            RegKeyNode* key = RegFindKey(root, names);
            return key && key->values.erase(RegFoldName(c.name)) ? Applied::kChanged : Applied::kFailed;
        }
    }
    return Applied::kFailed;
}

std::string RegistryHive::UserFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative path is passed over, as it would make the folder depend on the current directory.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home && home[0] == '/') {
            base = home;
        } else {
            struct passwd pw {};
            struct passwd* found = nullptr;
            char buf[4096];
            // The entry's strings lie in buf, so the home folder is copied into base before buf
            // goes out of scope.
            if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
                base = found->pw_dir;
        }
        // Added for a home folder only; XDG_CONFIG_HOME already names the configuration folder.
        // HOME=/home/u gives /home/u/.config/kovlin/, and XDG_CONFIG_HOME=/cfg gives /cfg/kovlin/.
        base += "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/kovlin/";
}

std::string RegistryHive::MachineFolder() {
    const char* dir = std::getenv("KOVLIN_MACHINE_DIR");
    // An empty variable counts as unset. Unlike in UserFolder, a relative path is accepted.
    if (!dir || !dir[0]) return "/etc/kovlin/";
    std::string folder = dir;
    if (folder.back() != '/') folder.push_back('/');
    return folder;
}

namespace {
std::string WithSlash(std::string folder) {
    // An empty name means the current directory. The final slash is needed by FilePath, which just
    // appends the file name, and by MakeFolders.
    if (folder.empty()) return "./";
    if (folder.back() != '/') folder.push_back('/');
    return folder;
}
}  // namespace

// The hive starts with an empty tree and an unknown stamp, so a Refresh or a Save with changes
// reads the file even if Load was not called.
RegistryHive::RegistryHive(std::string folder, HiveAccess access, unsigned newFileMode)
    : folder_(WithSlash(std::move(folder))),
      writable_(access == HiveAccess::ReadWrite),
      newFileMode_(newFileMode),
      root_(std::make_unique<RegKeyNode>()) {}

// Defined here because RegKeyNode and Change are incomplete types in the header. Changes still
// queued are dropped, not saved.
RegistryHive::~RegistryHive() = default;

bool RegistryHive::HasUnsavedChanges() const {
    std::lock_guard lock(mutex_);
    return !pending_.empty();
}

// The pointer is valid only while mutex_ is held: Load and RefreshLocked replace the whole tree.
const RegKeyNode* RegistryHive::FindLocked(std::string_view path) const {
    std::vector<std::string_view> names;
    if (!RegSplitKeyPath(path, &names)) return nullptr;
    return RegFindKey(root_.get(), names);
}

bool RegistryHive::Record(Change change) {
    Applied result = ApplyChange(root_.get(), change);
    // The change is queued only if it altered the tree, so writing equal values leaves nothing to
    // save. It is moved only after ApplyChange has used it.
    if (result == Applied::kChanged) pending_.push_back(std::move(change));
    return result != Applied::kFailed;
}

bool RegistryHive::Load(std::string* error, StoreProblems* problems) {
    std::lock_guard lock(mutex_);
    std::string text;
    StoreProblems found;
    // The queue and the tree are emptied before the read, so a failed load leaves an empty hive
    // with an unknown stamp. The next save with changes must then read the file first, and fails
    // while it cannot.
    pending_.clear();
    root_ = std::make_unique<RegKeyNode>();
    damagedOnDisk_ = false;
    if (ReadStoreFile(FilePath(), &text, &stamp_, error) == ReadResult::kFailed) return false;
    RegParseStoreText(text, root_.get(), &found);
    ReportProblems(FilePath(), found);
    damagedOnDisk_ = found.badLines > 0;
    if (problems) *problems = found;
    return true;
}

bool RegistryHive::RefreshLocked(std::string* error) {
    // Skips the read while device, inode, size and time all match. A file renamed into place
    // normally has another inode, so it is noticed even with equal size and time.
    if (stamp_.known && StatStamp<FileStamp>(FilePath()) == stamp_) return true;
    std::string text;
    // Read into locals first, so a failure leaves the tree, the stamp and the queue as they were.
    FileStamp stamp;
    if (ReadStoreFile(FilePath(), &text, &stamp, error) == ReadResult::kFailed) return false;
    auto fresh = std::make_unique<RegKeyNode>();
    StoreProblems found;
    RegParseStoreText(text, fresh.get(), &found);
    ReportProblems(FilePath(), found);
    // Replayed in the order they were made, since a later change may depend on an earlier one. If
    // the file now has Height=7 and Width=5 is queued, the tree gets both; if both processes set
    // Width, the queued one wins. A file deleted meanwhile reads as empty, leaving just the queued
    // changes.
    for (const Change& change : pending_) ApplyChange(fresh.get(), change);
    root_ = std::move(fresh);
    stamp_ = stamp;
    damagedOnDisk_ = found.badLines > 0;
    return true;
}

bool RegistryHive::Refresh(std::string* error) {
    std::lock_guard lock(mutex_);
    return RefreshLocked(error);
}

bool RegistryHive::Save(std::string* error) {
    if (!writable_) {
        if (error) *error = FilePath() + " is read-only here";
        return false;
    }
    std::lock_guard lock(mutex_);
    // Returns before anything on disk is touched, so a save without changes does not even create
    // the folder.
    if (pending_.empty()) return true;
    // Tests the read bits of group and others: 0600 gives 0700 folders, 0644 gives 0755.
    mode_t folderMode = (newFileMode_ & 0044) ? 0755 : 0700;
    if (!MakeFolders(folder_, folderMode, error)) return false;

    // The folder's lock keeps two processes from merging and writing at the same time.
    int dirFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        if (error) *error = ErrorText("cannot open folder " + folder_, errno);
        return false;
    }
    // Waits for another holder, and starts again when a signal interrupts the wait.
    while (::flock(dirFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // The merge and the write share one hold of the lock. Otherwise another process could save
    // between them and its changes would be overwritten.
    bool ok = RefreshLocked(error) && WriteLocked(error);
    if (ok) {
        // Emptied only after the file is written; a failed save keeps the queue for another try.
        pending_.clear();
        damagedOnDisk_ = false;
        // Taken before the lock is released, so that another process's later save is not mistaken
        // for ours. It also spares the next refresh from reading back our own file.
        stamp_ = StatStamp<FileStamp>(FilePath());
    }
    ::close(dirFd);  // releases the lock
    return ok;
}

bool RegistryHive::WriteLocked(std::string* error) {
    const std::string path = FilePath();
    // A file the reader would refuse loses every setting at the next start: the old one stays instead.
    std::string text;
    // Formatted in full before the disk is touched, so a tree that is too large fails with nothing
    // changed.
    if (!RegFormatStoreText(*root_, kRegMaxFileBytes, &text)) {
        if (error)
            *error = "the settings would make " + path +
                     " larger than 64 MiB, which no start could read; not saved, and the old file kept";
        return false;
    }
    // The file there keeps its permission bits and a new one gets ours; never those of what a link
    // points at (the read refused a link, but one may have been put there since).
    mode_t mode = static_cast<mode_t>(newFileMode_ & 07777);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            if (error)
                *error = path + (S_ISLNK(st.st_mode) ? " is a symbolic link, which is not replaced"
                                                     : " is not a regular file, which is not replaced");
            return false;
        }
        // With a new-file mode of 0600, an existing 0640 file stays 0640.
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        if (error) *error = ErrorText("cannot check " + path, errno);
        return false;
    }
    // Must come before the write, which replaces the last copy of the unreadable lines. If they
    // cannot be kept, the save stops.
    if (damagedOnDisk_ && !KeepDamagedCopyLocked(error)) return false;
    return WriteFileAtomically(path, text, error, mode, AtomicFileMode::kExactly);
}

bool RegistryHive::KeepDamagedCopyLocked(std::string* error) {
    std::string text;
    FileStamp stamp;
    // Reads the raw text again, because the tree no longer has the lines that could not be parsed.
    // The stamp is not used here.
    ReadResult read = ReadStoreFile(FilePath(), &text, &stamp, error);
    if (read == ReadResult::kFailed) return false;
    if (read == ReadResult::kMissing) return true;  // gone meanwhile: nothing is dropped
    // The name is fixed, so a later damaged file takes the place of an earlier copy.
    const std::string copy = folder_ + kDamagedCopyName;
    std::string why;
    // Private whatever the store's mode, and never written through a link put in its place.
    if (!WriteFileAtomically(copy, text, &why, 0600, AtomicFileMode::kExactly)) {
        if (error)
            *error = "cannot keep the unreadable " + FilePath() + " as " + copy + ": " + why + "; not saved";
        return false;
    }
    std::fprintf(stderr,
                 "kovlin: %s: this save drops its unreadable lines; the file as it was is kept in %s\n",
                 FilePath().c_str(), copy.c_str());
    return true;
}

RegKey RegistryHive::OpenKey(std::string_view path, HiveAccess access) {
    if (access == HiveAccess::ReadWrite && !writable_) return {};
    std::lock_guard lock(mutex_);
    if (!FindLocked(path)) return {};
    // A key opened read-only on a writable hive refuses writes and does not save when closed.
    return RegKey(this, std::string(path), access == HiveAccess::ReadWrite);
}

RegKey RegistryHive::CreateKey(std::string_view path) {
    if (!writable_) return {};
    std::lock_guard lock(mutex_);
    // Also succeeds for a key that exists. A new key is in memory only until this or another
    // writable key is closed, or Save is called.
    if (!Record({Change::kCreateKey, std::string(path), {}, {}})) return {};
    return RegKey(this, std::string(path), true);
}

bool RegistryHive::DeleteKey(std::string_view path) {
    if (!writable_) return false;
    std::lock_guard lock(mutex_);
    // False when the key does not exist. Nothing is written yet, and keys already open on the path
    // stay non-null but find nothing there.
    return Record({Change::kDeleteKey, std::string(path), {}, {}});
}

}  // namespace platform
