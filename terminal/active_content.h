// A terminal file is active content: it can name a macro to run after the login, function keys that
// run macros or send commands other than the program's own keys' (IsPlainKeyCommand), and the external
// tool started on received files. Whoever starts one of them from a
// terminal asks here first.
//
// A terminal that was never saved was made by its user in this session: it runs what it holds. One
// opened from a file runs it only once the user allowed that file: the first time anything would run,
// the user is asked, and the answer is remembered in the user's settings (section ActiveContent) under
// a digest of the file's path, with a digest of the terminal's active parts. A file whose active parts
// changed, or a file at another path, is asked about again. Without a settings store nothing is
// remembered and every run asks. Runs on the user-interface thread.
#pragma once

#include <string>

class CKvlDoc;

// True when the terminal's login macro, macro and command keys and received-file tool may run now.
bool MayRunActiveContent(CKvlDoc& doc);

// SHA-256 (hexadecimal) of what a terminal would run: the login macro and its switch, each macro key
// with its index, each command key of another command than IsPlainKeyCommand's with its index, the archive action that starts the tool and the tool switch.
std::string ActiveContentDigest(const CKvlDoc& doc);
