/*
 * Walks a pattern list and yields the matching files one at a time. EnumNextFile drains the open
 * search first and takes the next pattern only when that search has closed. A search lists its
 * folder once into a vector and then steps through it, passing over entries that may not be
 * returned. A file that two patterns match comes up twice.
 */
#include "transfer/file_enumerator.h"

#include <new>

namespace {

bool IsPatternSeparator(char c) {
    // Never a trail byte of a double-byte character: those start at 0x40.
    return c == ' ' || c == ',' || c == ';' || c == '\t';
}

// The next pattern of the list, split into folder and name parts; false when the list is used up.
bool TakeNextPattern(FileEnumerator* e) {
    const std::string& list = e->patterns;
    std::size_t pos = e->patternPos;
    while (pos < list.size() && IsPatternSeparator(list[pos])) ++pos;
    if (pos >= list.size()) {
        e->patternPos = pos;
        return false;
    }
    std::size_t end = pos;
    while (end < list.size() && !IsPatternSeparator(list[end])) ++end;
    const std::string_view pattern(list.data() + pos, end - pos);
    e->patternPos = end;
    // A byte search is enough: '/' is below 0x40, so it cannot be a trail byte either.
    const std::size_t slash = pattern.rfind('/');
    if (slash == std::string_view::npos) {
        e->folder.clear();
        e->namePattern.assign(pattern);
    } else {
        e->folder.assign(pattern.substr(0, slash + 1));
        e->namePattern.assign(pattern.substr(slash + 1));
    }
    return true;
}

bool Acceptable(const FolderSearch& search) {
    const platform::fs::FolderEntry& entry = FoundEntry(search);
    // A name on disk that code page 932 cannot hold would name some other file.
    if (!entry.lossless) return false;
    return search.mode == kFindAnyKind || !entry.isFolder;
}

// Stays put when the current entry will do, so the caller must step past an entry already
// returned. Running out closes the search and drops the entries, which ends any reference from
// FoundEntry.
bool SkipToAcceptable(FolderSearch* search) {
    while (search->next < search->entries.size() && !Acceptable(*search)) ++search->next;
    if (search->next < search->entries.size()) return true;
    search->entries.clear();
    search->open = false;
    return false;
}

}  // namespace

bool FindFirstPlainFile(FolderSearch* search, std::string_view pathPattern, int mode) {
    search->entries.clear();
    search->next = 0;
    search->open = false;
    search->mode = mode;
    const std::size_t slash = pathPattern.rfind('/');
    // A bare name is searched for in the current folder; EnumNextFile still reports it without
    // "./", since it builds names from its own folder part.
    const std::string folder =
        slash == std::string_view::npos ? std::string("./") : std::string(pathPattern.substr(0, slash + 1));
    const std::string_view name =
        slash == std::string_view::npos ? pathPattern : pathPattern.substr(slash + 1);
    // A pattern that ends in '/' names no file and finds nothing.
    if (name.empty()) return false;
    if (!platform::fs::ListFolder(folder, name, &search->entries)) {
        search->entries.clear();
        return false;
    }
    search->open = true;
    return SkipToAcceptable(search);
}

bool FindNextPlainFile(FolderSearch* search) {
    if (!search->open) return false;
    ++search->next;
    return SkipToAcceptable(search);
}

std::unique_ptr<FileEnumerator> CreateFileEnumerator(std::string_view patternList) {
    std::unique_ptr<FileEnumerator> e(new (std::nothrow) FileEnumerator);
    if (e) e->patterns.assign(patternList);
    return e;
}

bool EnumNextFile(FileEnumerator* e) {
    for (;;) {
        bool found;
        if (e->search.open) {
            found = FindNextPlainFile(&e->search);
        } else {
            // A pattern without a match leaves the search closed, so the loop comes back here for
            // the next one.
            if (!TakeNextPattern(e)) return false;
            found = FindFirstPlainFile(&e->search, e->folder + e->namePattern);
        }
        if (found) {
            // The name must be set before GetSendFileInfo, which looks the file up by it.
            e->name = e->folder + FoundEntry(e->search).name;
            GetSendFileInfo(e);
            return true;
        }
    }
}

void CloseFileEnumerator(std::unique_ptr<FileEnumerator> enumerator) {
    enumerator.reset();
}

void GetSendFileInfo(FileEnumerator* e) {
    platform::fs::FileInfo info;
    if (!platform::fs::GetFileInfo(e->name, &info)) return;
    e->size = info.size;
    e->time = info.modifiedTime;
}
