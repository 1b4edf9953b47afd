// Terminal files from anywhere: a sequence of reads, chosen by the input's first bytes, over the rest.
// Never a crash and never an allocation beyond the data (libFuzzer's malloc limit catches one); a failed
// read leaves the position where it was; a string read back through the writer comes out the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/archive.h"

using kvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Up to 32 reads; each op byte chooses the read and, for blocks, its size.
    const size_t ops = std::min<size_t>(data[0] % 33, size - 1);
    const uint8_t* op = data + 1;
    platform::ArchiveReader reader(
        std::string_view(reinterpret_cast<const char*>(data) + 1 + ops, size - 1 - ops));
    for (size_t i = 0; i < ops; ++i) {
        const size_t before = reader.Position();
        try {
            switch (op[i] % 8) {
                case 0:
                    reader.ReadU8();
                    break;
                case 1:
                    reader.ReadU16();
                    break;
                case 2:
                    reader.ReadI32();
                    break;
                case 3:
                    reader.ReadU64();
                    break;
                case 4:
                    reader.ReadBytes(op[i] / 8);
                    break;
                case 5:
                    reader.Skip(op[i] / 8);
                    break;
                default: {
                    std::string s = reader.ReadString();
                    Check(s.size() <= reader.Size());
                    platform::ArchiveWriter writer;
                    writer.WriteString(s);
                    platform::ArchiveReader back(writer.Bytes());
                    Check(back.ReadString() == s && back.AtEnd());
                    break;
                }
            }
            Check(reader.Position() > before || op[i] % 8 >= 4);
        } catch (const platform::ArchiveError& e) {
            Check(reader.Position() == before && e.Offset() == before);
        }
        Check(reader.Position() <= reader.Size());
    }
    return 0;
}
