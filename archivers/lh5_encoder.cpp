#include "archivers/lh5_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace archivers {

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
// Distances of 1 to 8191. The farthest the format allows, 8192, names the very ring slot a decoder is
// about to write; decoders need not agree on it, and leaving it out costs next to nothing.
constexpr int kMaxDistance = 8191;
// Character/length codes: the 256 bytes, then the lengths 3 to 256.
constexpr int kCharCodes = 256 + kMaxMatch - kMinMatch + 1;
// Distance codes: 0 for an offset of 0, otherwise the offset's bit count (offsets are distance - 1).
constexpr int kPosCodes = 14;
// The tree that codes the character/length tree's lengths: 0 to 2 for runs of unused codes, 3 to 18
// for the lengths 1 to 16.
constexpr int kLengthCodes = 19;
constexpr int kMaxCodeLength = 16;
// Field widths of the three trees' counts.
constexpr int kCharCountBits = 9;
constexpr int kPosCountBits = 4;
constexpr int kLengthCountBits = 5;

constexpr std::size_t kBufferSize = 128 * 1024;
constexpr std::size_t kHistory = 8192;
constexpr int kHashBits = 15;
constexpr std::size_t kHashSize = std::size_t{1} << kHashBits;
// The chain of earlier positions, by position modulo its size: it must cover the whole distance range.
constexpr std::size_t kChainSize = 8192;
static_assert(kChainSize > kMaxDistance && kHistory >= kMaxDistance);
// A block's count field is 16 bits.
constexpr std::size_t kBlockSymbols = 32768;

// The search is bounded so that coding stays linear: so many candidates at most, fewer when the match
// held back is already good, none when it is long enough not to be worth bettering.
constexpr int kMaxChain = 64;
constexpr int kGoodLength = 32;
constexpr int kLazyEnough = 128;

uint32_t Hash(const uint8_t* p) {
    const uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
}

// How many of the first `limit` bytes at `a` and `b` agree, eight at a time while eight remain.
int CommonLength(const uint8_t* a, const uint8_t* b, int limit) {
    int length = 0;
    while (length + 8 <= limit) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) {
            const uint64_t diff = x ^ y;
            const int same = std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
            return length + same / 8;
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

int PosCode(unsigned offset) { return offset == 0 ? 0 : static_cast<int>(std::bit_width(offset)); }

}  // namespace

int Lh5CodeLengths(const uint32_t* freq, int n, uint8_t* lengths) {
    n = std::clamp(n, 0, kCharCodes);
    std::fill(lengths, lengths + n, uint8_t{0});
    int symbol[kCharCodes];
    uint32_t weight[2 * kCharCodes];
    int count = 0;
    for (int s = 0; s < n; ++s) {
        if (freq[s] != 0) {
            symbol[count] = s;
            weight[count] = freq[s];
            ++count;
        }
    }
    if (count <= 1) return count;
    int order[kCharCodes];
    int parent[2 * kCharCodes];
    uint8_t depth[2 * kCharCodes];
    for (;;) {
        for (int k = 0; k < count; ++k) order[k] = k;
        std::sort(order, order + count, [&](int a, int b) { return weight[a] < weight[b]; });
        // Merged nodes come out in order of weight, so the two smallest are always at the heads of the
        // sorted leaves and of the merged nodes.
        int leaf = 0;
        int merged = count;
        int next = count;
        auto take = [&]() {
            if (leaf < count && (merged == next || weight[order[leaf]] <= weight[merged])) return order[leaf++];
            return merged++;
        };
        for (int k = 0; k < count - 1; ++k) {
            const int a = take();
            const int b = take();
            weight[next] = weight[a] + weight[b];
            parent[a] = parent[b] = next;
            ++next;
        }
        const int root = next - 1;
        depth[root] = 0;
        int deepest = 0;
        for (int node = root - 1; node >= 0; --node) {
            depth[node] = static_cast<uint8_t>(std::min(depth[parent[node]] + 1, 255));
            if (node < count) deepest = std::max<int>(deepest, depth[node]);
        }
        if (deepest <= kMaxCodeLength) break;
        // Too deep: flatten the frequencies and build again. Equal weights give a balanced tree, so this
        // ends within a few rounds.
        for (int k = 0; k < count; ++k) weight[k] = (weight[k] + 1) / 2;
    }
    for (int k = 0; k < count; ++k) lengths[symbol[k]] = depth[k];
    return count;
}

namespace {

// Canonical codes: shorter codes first, and within a length in the order of the symbols.
void MakeCodes(const uint8_t* lengths, int n, uint16_t* codes) {
    int perLength[kMaxCodeLength + 1] = {};
    for (int s = 0; s < n; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    uint32_t next[kMaxCodeLength + 1] = {};
    uint32_t code = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        code = (code + static_cast<uint32_t>(perLength[length - 1])) << 1;
        next[length] = code;
    }
    for (int s = 0; s < n; ++s) {
        codes[s] = lengths[s] != 0 ? static_cast<uint16_t>(next[lengths[s]]++) : 0;
    }
}

int SingleSymbol(const uint32_t* freq, int n) {
    for (int s = 0; s < n; ++s) {
        if (freq[s] != 0) return s;
    }
    return 0;
}

}  // namespace

struct Lh5Encoder::Tables {
    uint8_t data[kBufferSize];
    // Positions are member offsets; -1 ends a chain.
    int64_t head[kHashSize];
    int64_t chain[kChainSize];
    uint16_t code[kBlockSymbols];
    uint16_t offset[kBlockSymbols];
    uint32_t charFreq[kCharCodes];
    uint32_t posFreq[kPosCodes];
};

Lh5Encoder::Lh5Encoder() : t_(std::make_unique<Tables>()) {
    out_.reserve(256 * 1024);
    Reset();
}

Lh5Encoder::~Lh5Encoder() = default;

void Lh5Encoder::Reset() {
    std::fill(std::begin(t_->head), std::end(t_->head), int64_t{-1});
    std::fill(std::begin(t_->charFreq), std::end(t_->charFreq), 0u);
    std::fill(std::begin(t_->posFreq), std::end(t_->posFreq), 0u);
    out_.clear();
    flushed_ = 0;
    base_ = 0;
    pos_ = end_ = 0;
    pending_ = false;
    pendingLength_ = pendingDistance_ = 0;
    symbols_ = 0;
    bitBuffer_ = 0;
    bitCount_ = 0;
}

void Lh5Encoder::Write(std::string_view data) {
    while (!data.empty()) {
        if (end_ == kBufferSize) {
            Encode(false);
            // Keep the window behind the next byte to code and what is ahead of it.
            const std::size_t shift = pos_ - kHistory;
            std::memmove(t_->data, t_->data + shift, end_ - shift);
            base_ += shift;
            pos_ -= shift;
            end_ -= shift;
        }
        const std::size_t n = std::min(data.size(), kBufferSize - end_);
        std::memcpy(t_->data + end_, data.data(), n);
        end_ += n;
        data.remove_prefix(n);
    }
    Encode(false);
}

void Lh5Encoder::Finish() {
    Encode(true);
    FlushBlock();
    FlushBits();
}

void Lh5Encoder::Insert(std::size_t at) {
    const uint32_t h = Hash(t_->data + at);
    const int64_t position = static_cast<int64_t>(base_ + at);
    t_->chain[static_cast<std::size_t>(position) % kChainSize] = t_->head[h];
    t_->head[h] = position;
}

int Lh5Encoder::FindMatch(std::size_t at, int limit, int depth, int* distance) const {
    const uint8_t* current = t_->data + at;
    const auto position = static_cast<int64_t>(base_ + at);
    int best = kMinMatch - 1;
    int bestDistance = 0;
    int64_t candidate = t_->head[Hash(current)];
    while (candidate >= 0 && depth-- > 0) {
        const int64_t d = position - candidate;
        if (d <= 0 || d > kMaxDistance) break;
        const uint8_t* earlier = current - d;
        // The byte that would make this one longer than the best is the likeliest to differ.
        if (earlier[best] == current[best] && earlier[0] == current[0] && earlier[1] == current[1]) {
            const int length = CommonLength(earlier, current, limit);
            if (length > best) {
                best = length;
                bestDistance = static_cast<int>(d);
                if (length >= limit) break;
            }
        }
        const int64_t next = t_->chain[static_cast<std::size_t>(candidate) % kChainSize];
        if (next >= candidate) break;
        candidate = next;
    }
    if (best < kMinMatch) return 0;
    *distance = bestDistance;
    return best;
}

void Lh5Encoder::Encode(bool finishing) {
    // Without the whole longest match ahead, a search could end early, and the coding would depend on
    // how the data was cut into pieces: wait for more unless it is the end.
    const std::size_t keep = finishing ? 0 : kMaxMatch;
    while (end_ - pos_ > keep) {
        const std::size_t at = pos_;
        const std::size_t ahead = end_ - at;
        int length = 0;
        int distance = 0;
        if (ahead >= static_cast<std::size_t>(kMinMatch)) {
            if (!(pending_ && pendingLength_ >= kLazyEnough)) {
                const int depth = pending_ && pendingLength_ >= kGoodLength ? kMaxChain / 4 : kMaxChain;
                length = FindMatch(at, static_cast<int>(std::min<std::size_t>(ahead, kMaxMatch)), depth, &distance);
            }
            Insert(at);
        }
        if (pending_ && pendingLength_ >= kMinMatch && length <= pendingLength_) {
            AddMatch(pendingLength_, pendingDistance_);
            const std::size_t matchEnd = at - 1 + static_cast<std::size_t>(pendingLength_);
            for (std::size_t p = at + 1; p < matchEnd && p + kMinMatch <= end_; ++p) Insert(p);
            pos_ = matchEnd;
            pending_ = false;
        } else {
            if (pending_) AddLiteral(t_->data[at - 1]);
            pending_ = true;
            pendingLength_ = length;
            pendingDistance_ = distance;
            pos_ = at + 1;
        }
    }
    if (finishing && pending_) {
        if (pendingLength_ >= kMinMatch) {
            AddMatch(pendingLength_, pendingDistance_);
        } else {
            AddLiteral(t_->data[pos_ - 1]);
        }
        pending_ = false;
    }
}

void Lh5Encoder::AddLiteral(uint8_t byte) {
    t_->code[symbols_] = byte;
    ++t_->charFreq[byte];
    if (++symbols_ == kBlockSymbols) FlushBlock();
}

void Lh5Encoder::AddMatch(int length, int distance) {
    const int code = 256 + length - kMinMatch;
    const auto offset = static_cast<unsigned>(distance - 1);
    t_->code[symbols_] = static_cast<uint16_t>(code);
    t_->offset[symbols_] = static_cast<uint16_t>(offset);
    ++t_->charFreq[code];
    ++t_->posFreq[PosCode(offset)];
    if (++symbols_ == kBlockSymbols) FlushBlock();
}

void Lh5Encoder::PutBits(int count, uint32_t value) {
    bitBuffer_ = (bitBuffer_ << count) | (value & ((uint32_t{1} << count) - 1));
    bitCount_ += count;
    while (bitCount_ >= 8) {
        bitCount_ -= 8;
        out_.push_back(static_cast<char>(bitBuffer_ >> bitCount_));
    }
}

void Lh5Encoder::FlushBits() {
    if (bitCount_ > 0) PutBits(8 - bitCount_, 0);
}

void Lh5Encoder::FlushBlock() {
    if (symbols_ == 0) return;
    uint8_t charLen[kCharCodes];
    uint16_t charCode[kCharCodes];
    const int charsUsed = Lh5CodeLengths(t_->charFreq, kCharCodes, charLen);
    MakeCodes(charLen, kCharCodes, charCode);

    // The character/length tree's lengths as codes of the small tree, runs of unused codes shortened.
    struct Token {
        uint8_t code;
        uint8_t extraBits;
        uint16_t extra;
    };
    Token tokens[kCharCodes + 1];
    int tokenCount = 0;
    uint32_t lengthFreq[kLengthCodes] = {};
    int charCount = kCharCodes;
    while (charCount > 0 && charLen[charCount - 1] == 0) --charCount;
    auto token = [&](int code, int extraBits, int extra) {
        tokens[tokenCount++] = {static_cast<uint8_t>(code), static_cast<uint8_t>(extraBits), static_cast<uint16_t>(extra)};
        ++lengthFreq[code];
    };
    for (int i = 0; i < charCount;) {
        if (charLen[i] != 0) {
            token(charLen[i] + 2, 0, 0);
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < charCount && charLen[i + run] == 0) ++run;
        i += run;
        if (run <= 2) {
            for (int k = 0; k < run; ++k) token(0, 0, 0);
        } else if (run <= 18) {
            token(1, 4, run - 3);
        } else if (run == 19) {
            token(0, 0, 0);
            token(1, 4, 15);
        } else {
            token(2, kCharCountBits, run - 20);
        }
    }
    uint8_t lengthLen[kLengthCodes];
    uint16_t lengthCode[kLengthCodes];
    const int lengthsUsed = Lh5CodeLengths(lengthFreq, kLengthCodes, lengthLen);
    MakeCodes(lengthLen, kLengthCodes, lengthCode);

    uint8_t posLen[kPosCodes];
    uint16_t posCode[kPosCodes];
    const int posUsed = Lh5CodeLengths(t_->posFreq, kPosCodes, posLen);
    MakeCodes(posLen, kPosCodes, posCode);

    // A tree's lengths, the count first; lengths over 6 as 7 and a one for each more, ended by a zero.
    // After the third length of the small tree, a 2-bit count of zero lengths that follow it.
    auto writeLengths = [&](const uint8_t* lengths, int n, int countBits, int skipAfter) {
        while (n > 0 && lengths[n - 1] == 0) --n;
        PutBits(countBits, static_cast<uint32_t>(n));
        for (int i = 0; i < n;) {
            const int length = lengths[i++];
            if (length <= 6) {
                PutBits(3, static_cast<uint32_t>(length));
            } else {
                PutBits(length - 3, (uint32_t{1} << (length - 3)) - 2);
            }
            if (i == skipAfter) {
                int zeros = 0;
                while (zeros < 3 && i + zeros < n && lengths[i + zeros] == 0) ++zeros;
                PutBits(2, static_cast<uint32_t>(zeros));
                i += zeros;
            }
        }
    };

    PutBits(16, static_cast<uint32_t>(symbols_));
    if (charsUsed <= 1) {
        // One code in the block: no lengths to code, so the small tree is empty too.
        PutBits(kLengthCountBits, 0);
        PutBits(kLengthCountBits, 0);
        PutBits(kCharCountBits, 0);
        PutBits(kCharCountBits, static_cast<uint32_t>(SingleSymbol(t_->charFreq, kCharCodes)));
    } else {
        if (lengthsUsed <= 1) {
            PutBits(kLengthCountBits, 0);
            PutBits(kLengthCountBits, static_cast<uint32_t>(SingleSymbol(lengthFreq, kLengthCodes)));
        } else {
            writeLengths(lengthLen, kLengthCodes, kLengthCountBits, 3);
        }
        PutBits(kCharCountBits, static_cast<uint32_t>(charCount));
        for (int k = 0; k < tokenCount; ++k) {
            PutBits(lengthLen[tokens[k].code], lengthCode[tokens[k].code]);
            PutBits(tokens[k].extraBits, tokens[k].extra);
        }
    }
    if (posUsed <= 1) {
        PutBits(kPosCountBits, 0);
        PutBits(kPosCountBits, static_cast<uint32_t>(SingleSymbol(t_->posFreq, kPosCodes)));
    } else {
        writeLengths(posLen, kPosCodes, kPosCountBits, -1);
    }

    for (std::size_t k = 0; k < symbols_; ++k) {
        const int code = t_->code[k];
        PutBits(charLen[code], charCode[code]);
        if (code < 256) continue;
        const unsigned offset = t_->offset[k];
        const int p = PosCode(offset);
        PutBits(posLen[p], posCode[p]);
        if (p > 1) PutBits(p - 1, offset & ((1u << (p - 1)) - 1));
    }
    std::fill(std::begin(t_->charFreq), std::end(t_->charFreq), 0u);
    std::fill(std::begin(t_->posFreq), std::end(t_->posFreq), 0u);
    symbols_ = 0;
}

}  // namespace archivers
