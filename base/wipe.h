// Secrets (passwords, the bytes of a file that holds one) are overwritten before their memory is given
// back, so that they do not stay behind in freed memory.
#pragma once

#include <cstddef>
#include <string>

// Fills `size` bytes at `data` with zeros. The stores go through a volatile pointer: the memory is
// about to be freed, and ordinary stores to it would be dropped as dead.
void WipeBytes(void* data, std::size_t size);

// Overwrites every byte the string holds, its spare room included (a shorter password may have been
// assigned over a longer one), then empties it; its buffer stays where it is.
void WipeString(std::string& text);
