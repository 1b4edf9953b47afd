// The -lh5- method of LZH archives: LZSS over an 8 KiB window (matches of 3 to 256 bytes), coded in
// blocks, each with its own static Huffman trees for the characters and match lengths, for the match
// distances, and a small tree that codes the lengths of the first. The data arrives in pieces of any
// size; the encoder keeps only the window and one block, so memory stays the same for any member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace archivers {

// Huffman code lengths for `n` frequencies (at most 510), none over 16 bits, the tree complete; the
// number of codes in use. With one code or none every length is 0 (such a tree is written as its
// single value).
int Lh5CodeLengths(const uint32_t* freq, int n, uint8_t* lengths);

class Lh5Encoder {
  public:
    Lh5Encoder();
    ~Lh5Encoder();
    Lh5Encoder(const Lh5Encoder&) = delete;
    Lh5Encoder& operator=(const Lh5Encoder&) = delete;

    // Starts a new member; what was not taken of the last one's output is dropped.
    void Reset();
    // More of the member's data. Compressed bytes gather in Output() as blocks fill.
    void Write(std::string_view data);
    // The member's data is complete: the last block and the last partial byte go to Output().
    void Finish();

    // The compressed bytes not yet taken, and taking them.
    std::string_view Output() const { return out_; }
    void ClearOutput() {
        flushed_ += out_.size();
        out_.clear();
    }
    // Every compressed byte made since Reset, taken or not.
    uint64_t TotalOutput() const { return flushed_ + out_.size(); }

  private:
    struct Tables;
    void Encode(bool finishing);
    int FindMatch(std::size_t at, int limit, int depth, int* distance) const;
    void Insert(std::size_t at);
    void AddLiteral(uint8_t byte);
    void AddMatch(int length, int distance);
    void FlushBlock();
    void PutBits(int count, uint32_t value);
    void FlushBits();

    std::unique_ptr<Tables> t_;
    std::string out_;
    uint64_t flushed_ = 0;
    // The data: buffer position 0 is member offset `base_`; `pos_` the next byte to code, `end_` the
    // end of what has arrived.
    uint64_t base_ = 0;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    // A match or literal found at pos_ - 1 and held back to see whether pos_ starts a longer one.
    bool pending_ = false;
    int pendingLength_ = 0;
    int pendingDistance_ = 0;
    std::size_t symbols_ = 0;
    uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
};

}  // namespace archivers
