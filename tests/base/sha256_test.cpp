// SHA-256 against the published test vectors, fed whole and in pieces.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Sha256, PublishedVectors) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        Sha256 whole;
        whole.Update(c.message);
        EXPECT_EQ(whole.FinalHex(), c.digest) << c.message.size();
        // The same bytes in uneven pieces, across block boundaries.
        Sha256 pieces;
        // Piece length and step use the same value of at, so no byte is skipped or repeated:
        // pieces start at 0, 7, 21, 49 and 105, and the fourth crosses the 64-byte block boundary.
        // substr shortens the last piece. The empty message gets no Update call.
        for (std::size_t at = 0; at < c.message.size(); at += 7 + at % 61)
            pieces.Update(std::string_view(c.message).substr(at, 7 + at % 61));
        EXPECT_EQ(pieces.FinalHex(), c.digest) << c.message.size();
    }
}

// Both sequences join to "abc", so plain Update calls would give equal digests. UpdateField must
// let the field boundaries affect the result.
TEST(Sha256, FieldsKeepTheirBoundaries) {
    Sha256 a;
    a.UpdateField("ab");
    a.UpdateField("c");
    Sha256 b;
    b.UpdateField("a");
    b.UpdateField("bc");
    EXPECT_NE(a.FinalHex(), b.FinalHex());
}

}  // namespace
