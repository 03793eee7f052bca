#include "input/read_result.h"

#include <cstdio>

namespace Input {

ReadResult malformedNumber(int byte) {
    ReadResult result{ReadStatus::MalformedNumber, "PARSE ERROR! Unexpected char: ", byte};
    result.message += static_cast<char>(byte == EOF ? 255 : byte);
    result.message += '\n';
    return result;
}

}  // namespace Input
