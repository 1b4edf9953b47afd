// The files a list of wildcard patterns names, one after the other, with each file's size and time:
// what a batch upload sends. Patterns are separated by blanks, commas or semicolons; each is a folder
// part (up to its last '/') and a name pattern with Windows-style wildcards (platform/fs.h
// MatchWildcard). Folders are never returned; a folder that does not exist yields nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

// A search of one folder for one name pattern.
struct FolderSearch {
    std::vector<platform::fs::FolderEntry> entries;
    std::size_t next = 0;
    bool open = false;
    int mode = 0;
};

// FindFirstPlainFile's mode that takes entries of any kind, folders too.
inline constexpr int kFindAnyKind = 16;

// Opens a search for `pathPattern` (folder part and name pattern, code page 932) positioned on the
// first entry that is no folder (with kFindAnyKind: the first entry of any kind; "." and ".." never).
// False, with the search closed, when there is none or the folder cannot be read.
bool FindFirstPlainFile(FolderSearch* search, std::string_view pathPattern, int mode = 0);
// Moves on to the next such entry; false, with the search closed, at the end.
bool FindNextPlainFile(FolderSearch* search);
// The entry the search stands on.
inline const platform::fs::FolderEntry& FoundEntry(const FolderSearch& search) {
    return search.entries[search.next];
}

struct FileEnumerator {
    // The current file: folder + name, its size and its last-write time (seconds since 1970-01-01 UTC).
    std::string name;
    uint64_t size = 0;
    int64_t time = 0;

    std::string patterns;
    std::size_t patternPos = 0;
    std::string folder;       // the folder part of the pattern being worked on, ending in '/' or empty
    std::string namePattern;  // its name part
    FolderSearch search;
};

// A new enumerator over the list; null when memory is short.
std::unique_ptr<FileEnumerator> CreateFileEnumerator(std::string_view patternList);
// Moves to the next file: true with its name, size and time, false at the end of the list.
bool EnumNextFile(FileEnumerator* enumerator);
// Closes the search and frees the enumerator.
void CloseFileEnumerator(std::unique_ptr<FileEnumerator> enumerator);
// Reads the size and time of the enumerator's current name; nothing changes when it is not found.
void GetSendFileInfo(FileEnumerator* enumerator);
