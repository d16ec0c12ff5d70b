// Dotted-quad IPv4 text. Addresses are 32-bit values in network byte order
// (the first part of the text is the first byte in memory), as in in_addr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ferncrest {

// Exactly four decimal parts, each of one or more digits (leading zeros
// allowed) with a value up to 255, separated by single dots; nothing else.
// On success stores the address (when ADDRESS is not null).
bool ParseIPv4(const std::string& text, uint32_t* address);

// Writes the text without leading zeros and its terminating zero. A buffer
// smaller than 16 bytes gets no text (an empty one when it has room for the
// zero) and the result is false.
bool FormatIPv4(uint32_t address, char* buffer, size_t size);
std::string FormatIPv4(uint32_t address);

}  // namespace ferncrest
