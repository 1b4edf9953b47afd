// The settings store: a tree of keys holding typed values, one tree ("hive") per user and one for the
// whole machine, each kept in a text file in the style of a registry export. Key paths are
// backslash-separated ("Software\Brasko\Kovlin\Settings"); key and value names compare case-insensitively
// (ASCII letters, never a trail byte) and keep the case they were created with. All names and texts are
// code page 932 bytes.
//
// Changes live in memory until the hive is saved; closing a writable key saves them. Before a save the
// hive reads the file again when another process has replaced it meanwhile and applies its own changes on
// top, so two instances of the program never undo each other's settings.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The type codes of the registry, which the store file also uses in "hex(n):".
enum class RegType : uint32_t { String = 1, Binary = 3, Dword = 4 };

struct RegValue {
    RegType type = RegType::Binary;
    // The stored bytes: a Dword's 4 bytes little-endian, a String's text without a terminator.
    std::string data;

    static RegValue Dword(uint32_t v);
    static RegValue String(std::string_view text);
    static RegValue Binary(std::string_view bytes);
    bool operator==(const RegValue&) const = default;
};

enum class HiveAccess { ReadOnly, ReadWrite };

// What a load found wrong in a store file. Lines are counted from 1.
struct StoreProblems {
    size_t badLines = 0;
    size_t firstBadLine = 0;
    std::string firstReason;
};

// Limits of what the store accepts, from a file or from the program.
inline constexpr size_t kRegMaxValueBytes = 1u << 20;
inline constexpr size_t kRegMaxValueNameBytes = 16383;  // the registry's own limits for names
inline constexpr size_t kRegMaxKeyNameBytes = 255;
// The file repeats a key's whole path in its header and writes a header for every key above it, so a
// key costs up to its depth times its path length on a save. These two keep that within 16 KiB of code
// page 932 text a key, where the registry's own bounds (255-byte names, 512 levels) allow some 33 MB.
// The whole path, separators included: the registry counts the whole path against its 255-character
// limit of a key name, and 255 double-byte characters are 510 bytes.
inline constexpr size_t kRegMaxKeyPathBytes = 512;
// The registry lets a tree go 512 levels deep, which here would cost up to 128 KiB a key; 32 is as many
// levels as the registry creates in one call, and the program's own keys are four deep.
inline constexpr size_t kRegMaxKeyDepth = 32;
// A file larger than this is not read; a save that would write one is refused and the old file kept.
inline constexpr size_t kRegMaxFileBytes = 64u << 20;

class RegistryHive;

// An open key: the hive and the key's path. A default-constructed key is the null key, on which every
// read fails and every write does nothing. The hive must outlive its keys.
class RegKey {
  public:
    RegKey() = default;
    RegKey(RegKey&& other) noexcept;
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() { Close(); }

    explicit operator bool() const { return hive_ != nullptr; }
    bool IsWritable() const { return writable_; }
    const std::string& Path() const { return path_; }

    // Nothing when the key or the value does not exist.
    std::optional<RegValue> QueryValue(std::string_view name) const;
    // False for a null or read-only key, a key deleted meanwhile, an invalid name or a value over
    // kRegMaxValueBytes.
    bool SetValue(std::string_view name, const RegValue& value);
    bool DeleteValue(std::string_view name);
    // Value names in the order they were created; subkey names sorted case-insensitively.
    std::vector<std::string> ValueNames() const;
    std::vector<std::string> SubKeyNames() const;

    // Makes the key null. A writable key saves the hive's pending changes first; false (and a line on
    // stderr) when that save failed.
    bool Close();

  private:
    friend class RegistryHive;
    RegKey(RegistryHive* hive, std::string path, bool writable)
        : hive_(hive), path_(std::move(path)), writable_(writable) {}

    RegistryHive* hive_ = nullptr;
    std::string path_;
    bool writable_ = false;
};

struct RegKeyNode;

class RegistryHive {
  public:
    static constexpr const char* kFileName = "registry.reg";
    // Beside it: the last file that had lines a save dropped, as it was before that save.
    static constexpr const char* kDamagedCopyName = "registry.reg.bad";

    // $XDG_CONFIG_HOME/kovlin/ (an absolute XDG_CONFIG_HOME only), else ~/.config/kovlin/.
    static std::string UserFolder();
    // $KOVLIN_MACHINE_DIR, else /etc/kovlin/.
    static std::string MachineFolder();

    // A hive kept in `folder`/registry.reg. Nothing is read until Load. A read-only hive refuses every
    // change. `newFileMode` is the permission bits a store file gets when this hive creates it (missing
    // folders are created too, private unless the mode lets others read).
    RegistryHive(std::string folder, HiveAccess access, unsigned newFileMode = 0600);
    ~RegistryHive();
    RegistryHive(const RegistryHive&) = delete;
    RegistryHive& operator=(const RegistryHive&) = delete;

    const std::string& Folder() const { return folder_; }
    std::string FilePath() const { return folder_ + kFileName; }
    bool IsWritable() const { return writable_; }

    // Reads the file, dropping changes not yet saved. A missing file is an empty hive. Bad lines are
    // skipped, reported once on stderr and described in `problems`; false only when the file exists but
    // cannot be read (a hive in that state refuses to save, so the file is never overwritten by a part).
    // A symbolic link or anything else but a regular file in the file's place is refused, not followed.
    bool Load(std::string* error = nullptr, StoreProblems* problems = nullptr);
    // Reads the file again when it changed on disk since this hive last read or wrote it; changes not
    // yet saved are applied on top.
    bool Refresh(std::string* error = nullptr);
    // Writes the pending changes (merged as Refresh does). Does nothing when there are none. The first
    // save over a file that had bad lines keeps that file as kDamagedCopyName first (and says so on
    // stderr). A save that would write a file over kRegMaxFileBytes fails and keeps the old file.
    bool Save(std::string* error = nullptr);
    bool HasUnsavedChanges() const;

    // Null when the key does not exist, or for ReadWrite on a read-only hive.
    RegKey OpenKey(std::string_view path, HiveAccess access = HiveAccess::ReadOnly);
    // Opens the key writable, creating it and its parents; null on a read-only hive or an invalid path.
    RegKey CreateKey(std::string_view path);
    // Deletes a key with everything below it.
    bool DeleteKey(std::string_view path);

  private:
    friend class RegKey;
    struct Change;
    struct FileStamp {
        bool known = false;  // false until the file was read or written
        bool exists = false;
        uint64_t dev = 0, ino = 0, size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };

    // Re-reads the file when its stamp changed and replays pending changes; mutex_ held.
    bool RefreshLocked(std::string* error);
    // Replaces the file by the tree; mutex_ and the folder's lock held.
    bool WriteLocked(std::string* error);
    bool KeepDamagedCopyLocked(std::string* error);
    enum class Applied { kFailed, kUnchanged, kChanged };
    static Applied ApplyChange(RegKeyNode* root, const Change& change);
    // Applies a change of this process and keeps it for the next save; mutex_ held.
    bool Record(Change change);
    const RegKeyNode* FindLocked(std::string_view path) const;

    const std::string folder_;
    const bool writable_;
    const unsigned newFileMode_;
    mutable std::mutex mutex_;
    std::unique_ptr<RegKeyNode> root_;
    std::vector<Change> pending_;
    FileStamp stamp_;
    // The file as last read had lines that the tree, and so the next save, leaves out.
    bool damagedOnDisk_ = false;
};

}  // namespace platform
