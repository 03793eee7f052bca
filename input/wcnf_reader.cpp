#include "input/wcnf_reader.h"

#include <cstdarg>
#include <cstdio>

using Arvok::StreamBuffer;
using Input::ReadResult;

namespace Input {

ReadResult readWcnf(StreamBuffer& in, WcnfSink& sink) {
    ReadResult result;
    try {
        // Leading blank space and comments belong to both formats; the first
        // other line decides which one the file is in. Their lines are
        // counted for the messages of the header-less reader.
        uint64_t line = 1;
        for (;;) {
            for (; Arvok::isBlank(*in); ++in)
                if (*in == '\n') line++;
            if (*in != 'c') break;
            WcnfReader::skipLine(in);
            line++;
        }
        if (*in == 'p')
            WcnfReader::readWithHeader(sink, in, result);
        else
            WcnfReader::readHeaderless(sink, in, result, line);
    } catch (const Arvok::NumberError& e) {
        result = malformedNumber(e.byte);
    }
    return result;
}

}  // namespace Input

namespace WcnfReader {

bool rejectWith(ReadResult& result, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    result.status = Input::ReadStatus::Rejected;
    result.message.assign(line, n < 0 ? 0 : n < int(sizeof line) ? size_t(n) : sizeof line - 1);
    return false;
}

bool streamFailure(ReadResult& result, const StreamBuffer& in) {
    return rejectWith(result, "o READ ERROR! %s.\n", in.error().c_str());
}

}  // namespace WcnfReader
