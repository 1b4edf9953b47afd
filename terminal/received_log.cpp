// The received text on its way to the terminal log (see received_log.h).
#include "terminal/received_log.h"

#include <algorithm>
#include <cstring>

#include "terminal/emulator_link.h"

// Frees space only when the request would not fit. Flushing first makes every held byte a written
// one, so dropping the front loses no log text.
void ReceivedLogText::MakeRoom(EmulatorLink& link, CKvlDoc& doc, int bytes) {
    if (length_ + bytes <= kCapacity) return;
    Flush(link, doc);
    // Keep the last written bytes, starting on a character boundary.
    int from = std::max(0, length_ - kKeptTail);
    // With 1024 bytes held, from is 864; if that byte is a trail byte, 865 is used and 159 bytes
    // stay.
    if (from > 0 && from < length_ && trail_[from]) ++from;
    const int kept = length_ - from;
    std::memmove(text_.data(), text_.data() + from, static_cast<std::size_t>(kept));
    std::memmove(trail_.data(), trail_.data() + from, static_cast<std::size_t>(kept));
    length_ = written_ = kept;
}

void ReceivedLogText::Append(EmulatorLink& link, CKvlDoc& doc, char b) {
    MakeRoom(link, doc, 1);
    text_[length_] = b;
    trail_[length_] = 0;
    ++length_;
    halfErased_ = false;
}

void ReceivedLogText::AppendText(EmulatorLink& link, CKvlDoc& doc, const char* bytes, int count) {
    while (count > 0) {
        // A run may exceed the free space even after making room: 2000 bytes into an empty buffer
        // go in as 1024, 864 and 112.
        MakeRoom(link, doc, std::min(count, kCapacity));
        const int n = std::min(count, kCapacity - length_);
        std::memcpy(text_.data() + length_, bytes, static_cast<std::size_t>(n));
        std::memset(trail_.data() + length_, 0, static_cast<std::size_t>(n));
        length_ += n;
        bytes += n;
        count -= n;
        halfErased_ = false;
    }
}

void ReceivedLogText::AppendPair(EmulatorLink& link, CKvlDoc& doc, char lead, char trail) {
    // Room for both bytes is made at once, so no flush can fall between lead and trail.
    MakeRoom(link, doc, 2);
    text_[length_] = lead;
    trail_[length_] = 0;
    text_[length_ + 1] = trail;
    trail_[length_ + 1] = 1;
    length_ += 2;
    halfErased_ = false;
}

void ReceivedLogText::Flush(EmulatorLink& link, CKvlDoc& doc) {
    // The written text stays in the buffer for BackSpace to consult.
    if (length_ > written_) link.WriteLog(doc, text_.data() + written_, length_ - written_);
    written_ = length_;
}

void ReceivedLogText::Reset() {
    length_ = written_ = 0;
    halfErased_ = false;
}

void ReceivedLogText::NoteLogging(bool running) {
    // Only a change from stopped to running resets; later chunks keep the tail.
    if (running && !running_) Reset();
    running_ = running;
}

void ReceivedLogText::BackSpace(EmulatorLink& link, CKvlDoc& doc, bool wholeAtOnce) {
    if (length_ == 0) return;
    const int bytes = length_ >= 2 && trail_[length_ - 1] ? 2 : 1;
    if (bytes == 2 && !wholeAtOnce && !halfErased_) {
        // The first of the two back-spaces over a double-byte character: the character stays whole
        // until the second one comes.
        halfErased_ = true;
        return;
    }
    halfErased_ = false;
    for (int i = 0; i < bytes; ++i) {
        --length_;
        // A pending byte just leaves the buffer. With length_ and written_ both 10, a pair needs
        // two file deletions, leaving both at 8.
        if (length_ < written_) {
            link.LogDeleteLastByte(doc);
            written_ = length_;
        }
    }
}
