// Any data compressed with -lh5- decodes back through liblhasa to the same bytes and CRC, whatever the
// data and however it reaches the encoder. The first byte chooses the size of the pieces it is written
// in, the second how many times the rest is repeated, so short inputs also reach past the window and
// the encoder's buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/lh5_encoder.h"
#include "archivers/lzh_writer.h"
#include "fuzz/fuzz_check.h"
#include "tests/archivers/lh5_roundtrip.h"

using kvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const std::size_t kPieces[] = {1, 3, 255, 256, 257, 4096, 65536, 1 << 20};
    const std::size_t piece = kPieces[data[0] % std::size(kPieces)];
    const int repeats = 1 + data[1] % 64;
    std::string input;
    for (int k = 0; k < repeats; ++k) input.append(reinterpret_cast<const char*>(data) + 2, size - 2);

    static archivers::Lh5Encoder encoder;
    const std::string packed = kvtest::Lh5CompressInPieces(input, piece, encoder);
    Check(encoder.TotalOutput() == packed.size());
    Check(input.empty() == packed.empty());

    const kvtest::Lh5Decoded decoded = kvtest::Lh5Decode(packed, input.size());
    Check(decoded.opened);
    Check(decoded.data == input);
    Check(decoded.crc == archivers::LzhCrc16(input));
    return 0;
}
