/*
 * Builds the result for a malformed number and turns input bytes into printable text for messages.
 */
#include "input/read_result.h"

#include <cstdio>

namespace Input {

ReadResult malformedNumber(int byte) {
    return ReadResult{ReadStatus::MalformedNumber, "PARSE ERROR! Unexpected char: " + describeByte(byte) + "\n", byte};
}

std::string describeByte(int byte) {
    // Tested first, since the mask below would show EOF (-1) as byte 0xff.
    if (byte == EOF) return "end of file";
    if (byte >= 32 && byte <= 126) return std::string(1, static_cast<char>(byte));
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02x", static_cast<unsigned>(byte) & 0xffu);
    return text;
}

}  // namespace Input
