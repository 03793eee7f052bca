#include "input/read_result.h"

#include <cstdio>

namespace Input {

ReadResult malformedNumber(int byte) {
    ReadResult result{ReadStatus::MalformedNumber, "PARSE ERROR! Unexpected char: ", byte};
    if (byte == EOF)
        result.message += "end of file";
    else
        result.message += static_cast<char>(byte);
    result.message += '\n';
    return result;
}

}  // namespace Input
