// The name a sender gives a file it offers (a ZMODEM file information, a YMODEM header block), made a
// name of ours: code page 932 text that can only land in the folder it is joined to.
#pragma once

#include <string>
#include <string_view>

// `bytes` as the sender wrote them. A name that is UTF-8 text (beyond ASCII), or that is no code page
// 932 text, is read as UTF-8, which is what a sender on a system of today writes: each character CP932
// has becomes that character, each other character and each byte that is no UTF-8 becomes '_'. Any
// other name (CP932 text, ASCII) stays as it is. Only whole
// characters are written, so no replacement ever pairs with a lead byte before it into a double-byte
// character nobody sent. The result is reduced to its last component
// (platform::fs::ReduceToLastComponent); empty when nothing usable is left.
std::string TakeSenderName(std::string_view bytes);
// The same conversion without the reduction: the name as the sender meant it, for a message.
std::string SenderNameText(std::string_view bytes);
// The name a file we send goes out under: the last part of `path` (code page 932), after its folders
// (slashes and backslashes) and after any colon, which a far end would take for a drive's; empty when
// nothing usable is left.
std::string OfferedName(std::string_view path);
