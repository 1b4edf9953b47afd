// Any data compressed with -lh5- decodes back through liblhasa to the same bytes and CRC, whatever the
// data and however it reaches the encoder. The first byte chooses the size of the pieces it is written
// in, the second how many times the rest is repeated, so short inputs also reach past the window and
// the encoder's buffer.
#include <lha_decoder.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archivers/lh5_encoder.h"
#include "archivers/lzh_writer.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Source {
    std::string_view rest;
};

std::size_t Read(void* buf, std::size_t length, void* user) {
    auto* s = static_cast<Source*>(user);
    const std::size_t n = std::min(length, s->rest.size());
    std::copy_n(s->rest.data(), n, static_cast<char*>(buf));
    s->rest.remove_prefix(n);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const std::size_t kPieces[] = {1, 3, 255, 256, 257, 4096, 65536, 1 << 20};
    const std::size_t piece = kPieces[data[0] % std::size(kPieces)];
    const int repeats = 1 + data[1] % 64;
    std::string input;
    for (int k = 0; k < repeats; ++k) input.append(reinterpret_cast<const char*>(data) + 2, size - 2);

    static archivers::Lh5Encoder encoder;
    encoder.Reset();
    std::string packed;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        encoder.Write(std::string_view(input).substr(at, piece));
        packed += encoder.Output();
        encoder.ClearOutput();
    }
    encoder.Finish();
    packed += encoder.Output();
    Check(encoder.TotalOutput() == packed.size());
    Check(input.empty() == packed.empty());

    Source source{packed};
    char method[] = "-lh5-";
    LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(method), Read, &source, input.size());
    Check(decoder != nullptr);
    std::string decoded;
    uint8_t buffer[8192];
    while (decoded.size() < input.size()) {
        const std::size_t n = lha_decoder_read(decoder, buffer, std::min(sizeof buffer, input.size() - decoded.size()));
        if (n == 0) break;
        decoded.append(reinterpret_cast<const char*>(buffer), n);
    }
    const uint16_t crc = lha_decoder_get_crc(decoder);
    lha_decoder_free(decoder);
    Check(decoded == input);
    Check(crc == archivers::LzhCrc16(input));
    return 0;
}
