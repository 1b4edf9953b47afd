// Selected text from a host: finding and decoding blocks, MIME names and JIS text never crash nor read
// outside the text; a decoded name never leads out of the chosen folder; what we encode decodes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editor/text_decoders.h"
#include "platform/codepage.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The name part of a target path must be one component, never "." or "..".
void CheckTarget(std::string_view name) {
    const std::string path = DecodeTargetPath(name, "/f");
    if (path.empty()) return;
    Check(path.starts_with("/f/"));
    const std::string_view last = std::string_view(path).substr(3);
    Check(!last.empty() && last != "." && last != "..");
    for (std::size_t i = 0; i < last.size();) {
        const std::size_t length = platform::codepage::CharLength(last, i);
        Check(length == 2 || (last[i] != '/' && last[i] != '\\' && last[i] != ':'));
        i += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string name;
    std::size_t start = 0;
    if (FindUuencodeBlock(text, name, start)) {
        Check(start <= text.size());
        CheckTarget(name);
        (void)DecodeBlock(text.substr(start), kDecodeUuOrXx);
    }
    if (FindBase64Block(text, name, start)) {
        Check(start <= text.size());
        CheckTarget(name);
        const auto bytes = DecodeBlock(text.substr(start), kDecodeBase64);
        if (bytes) Check(bytes->size() <= (text.size() - start) / 4 * 3 + 3);
    }
    (void)DecodeBlock(text, kDecodeUuOrXx);
    (void)MimeNameToFileName(text);
    (void)JisToShiftJis(text);
    CheckTarget(text);

    // Our own lines come back as the bytes they were made of.
    std::string lines;
    for (std::size_t i = 0; i < text.size(); i += 45) {
        lines += UuencodeLine(text.substr(i, 45));
        lines += "\r\n";
    }
    lines += "`\r\nend\r\n";
    const auto back = DecodeBlock(lines, kDecodeUuOrXx);
    Check(back.has_value() && *back == text);
    return 0;
}
