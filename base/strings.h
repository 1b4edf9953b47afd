// Small functions on code page 932 text shared by the whole program: trimming half- and full-width
// blanks, the caret notation of control characters (key sequences and strings to send), and folder and
// file names. A separator or blank is recognised only where it is not the trail byte of a double-byte
// character. Paths use '/', folders end with '/'; '\' is read as a separator too, since stored settings
// may hold either.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// The length of the path buffers that settings and dialogs exchange, terminator included.
inline constexpr std::size_t kMaxPathBuffer = 260;

// Without trailing U+0020 and U+3000.
std::u16string TrimRightBlanksW(std::u16string_view text);
// Without a dangling lead byte at the end and without trailing spaces and full-width spaces (0x81 0x40).
std::string TrimRightBlanks(std::string_view text);
// Without leading spaces and full-width spaces.
std::string TrimLeftBlanks(std::string_view text);

// Caret notation to the bytes it stands for: "^[" is ESC, "^^" the caret itself, "^~" 0x1E, "^?" 127,
// "^ " NUL; a caret before any other byte, and a caret at the end, stand for nothing.
std::string CaretToControl(std::string_view text);
// Bytes to caret notation; with keepCrLf a CR directly followed by LF stays as the two bytes.
// CaretToControl(ControlToCaret(x, k)) == x for every byte string x.
std::string ControlToCaret(std::string_view bytes, bool keepCrLf);

// The folder part of a path, up to and including its last '\', '/' or ':'; after a ':' (a drive
// without a folder) a '/' is added. Empty when the path holds no separator.
std::string GetFolderPart(std::string_view path);
// The part after the last '\', '/' or ':', once %NAME% environment variables are expanded.
std::string GetFileNamePart(std::string_view path);
// GetFileNamePart into a path buffer, cut to 259 bytes (never inside a double-byte character).
void CopyFileNamePart(std::string_view path, std::span<char, kMaxPathBuffer> buffer);
// The path of `file` in `folder`: trailing spaces of the name dropped; the name alone when the folder
// is empty or the name already holds a folder ('/' or '\'); else the folder with %NAME% expanded, a '/'
// unless it already ends with '/' or '\', and the name.
std::string CombineFolderFile(std::string_view file, std::string_view folder);

// The decimal integer before the first comma of `list` (0 when that text is empty), the list keeping
// the text after the comma; without a comma the whole list is read and it becomes empty.
int TakeNextInt(std::string& list);

// Makes the folder the process's current folder. Paths of 1 to 259 bytes only; a trailing separator
// is dropped (except from the root). False when the folder could not be entered; callers may ignore it.
bool SetCurrentFolder(std::string_view path);

// "%1" and "%2" of a message text replaced, as the class library formats its messages.
std::string FormatMessageText(std::string_view text, std::string_view arg1, std::string_view arg2 = {});
