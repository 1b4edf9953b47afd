// Our -lh5- encoder fed in pieces, and liblhasa's decoder over what it wrote: the two halves of every
// round trip the encoder's tests and its fuzz target make. Header only, so the fuzz build needs no test
// library.
#pragma once

#include <lha_decoder.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archivers/lh5_encoder.h"

namespace kvtest {

// The whole of `data` through `encoder` (reset first) in pieces of `piece` bytes, and what it wrote.
// The caller checks encoder.TotalOutput() against the size: a test reports it, the fuzz target aborts.
inline std::string Lh5CompressInPieces(std::string_view data, std::size_t piece,
                                       archivers::Lh5Encoder& encoder) {
    encoder.Reset();
    std::string packed;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        encoder.Write(data.substr(at, piece));
        packed += encoder.Output();
        encoder.ClearOutput();
    }
    encoder.Finish();
    packed += encoder.Output();
    return packed;
}

struct Lh5Decoded {
    // liblhasa made a decoder at all; when not, the rest is empty.
    bool opened = false;
    std::string data;
    uint16_t crc = 0;
    // Bytes of the packed data the decoder read.
    std::size_t consumed = 0;
};

// liblhasa's -lh5- decoder over `packed`, asked for `size` bytes.
inline Lh5Decoded Lh5Decode(std::string_view packed, std::size_t size) {
    struct Source {
        std::string_view rest;
        std::size_t consumed = 0;
    } source{packed};
    auto read = [](void* buf, std::size_t length, void* user) -> std::size_t {
        auto* s = static_cast<Source*>(user);
        const std::size_t n = std::min(length, s->rest.size());
        std::copy_n(s->rest.data(), n, static_cast<char*>(buf));
        s->rest.remove_prefix(n);
        s->consumed += n;
        return n;
    };
    char method[] = "-lh5-";
    LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(method), read, &source, size);
    Lh5Decoded out;
    if (decoder == nullptr) return out;
    out.opened = true;
    uint8_t buffer[4096];
    while (out.data.size() < size) {
        const std::size_t want = std::min(sizeof buffer, size - out.data.size());
        const std::size_t n = lha_decoder_read(decoder, buffer, want);
        if (n == 0) break;
        out.data.append(reinterpret_cast<const char*>(buffer), n);
    }
    out.crc = lha_decoder_get_crc(decoder);
    lha_decoder_free(decoder);
    out.consumed = source.consumed;
    return out;
}

}  // namespace kvtest
