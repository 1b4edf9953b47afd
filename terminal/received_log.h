// The converted text of received data on its way to the terminal log. It is collected while a chunk is
// processed and written once per chunk (and before a form feed); a received back-space may take back
// the character before it, which is still here or already in the file. The tail of what was written is
// kept with its character boundaries, so that a back-space never takes back half of a double-byte
// character. Fixed storage: nothing is allocated.
#pragma once

#include <array>
#include <cstdint>

class CKvlDoc;
class EmulatorLink;

class ReceivedLogText {
  public:
    // Bytes held: the text not yet written and, before it, the tail of what was written.
    static constexpr int kCapacity = 1024;
    // Written bytes kept when room is made: two ring lines' worth, enough for any back-space run that
    // the ring itself can follow.
    static constexpr int kKeptTail = 160;

    // Single bytes, and one double-byte character.
    void Append(EmulatorLink& link, CKvlDoc& doc, char b);
    void AppendPair(EmulatorLink& link, CKvlDoc& doc, char lead, char trail);
    // A run of single bytes.
    void AppendText(EmulatorLink& link, CKvlDoc& doc, const char* bytes, int count);
    // Writes the text not yet written.
    void Flush(EmulatorLink& link, CKvlDoc& doc);
    // Forgets everything: the log starts or stops here, and what was before is not this log's.
    void Reset();
    // Whether the log runs for the chunk about to be processed; a log that has just started begins
    // with nothing to take back.
    void NoteLogging(bool running);
    // A received back-space takes back the last character. A double-byte character goes whole: at once
    // with `wholeAtOnce` (the host sends one back-space for it), else on the second of two back-spaces.
    // Nothing is taken back of text this session did not write.
    void BackSpace(EmulatorLink& link, CKvlDoc& doc, bool wholeAtOnce);

    int PendingBytes() const { return length_ - written_; }
    int HeldBytes() const { return length_; }

  private:
    void MakeRoom(EmulatorLink& link, CKvlDoc& doc, int bytes);

    std::array<char, kCapacity> text_{};
    // 1 where the byte is the second of a double-byte character.
    std::array<uint8_t, kCapacity> trail_{};
    int length_ = 0;
    int written_ = 0;
    bool halfErased_ = false;
    bool running_ = false;
};
