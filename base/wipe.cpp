#include "base/wipe.h"

void WipeBytes(void* data, std::size_t size) {
    volatile unsigned char* p = static_cast<unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

void WipeString(std::string& text) {
    // Resizing to the capacity does not move the bytes, and makes the spare room reachable.
    text.resize(text.capacity());
    WipeBytes(text.data(), text.size());
    text.clear();
}
