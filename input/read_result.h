// The outcome of reading an instance: accepted, or why not.
//
// Readers never print and never end the process; the program that called
// them shows `message` and chooses its exit status from `status`.
#pragma once

#include <string>

namespace Input {

enum class ReadStatus {
    Accepted,
    CannotOpen,       // the file cannot be opened (only the DIMACS reader tells this apart)
    Rejected,         // the content is not an acceptable instance, or the stream is damaged
    MalformedNumber,  // a number was expected and the byte there is neither a sign nor a digit
};

struct ReadResult {
    ReadStatus status = ReadStatus::Accepted;
    // Empty when accepted. The WCNF readers give whole lines, line feed
    // included ("o PARSE ERROR! ...\n"); the DIMACS reader gives one
    // description without line feed and without the file name.
    std::string message;
    // MalformedNumber: the byte found where the number should start (EOF at
    // the end of the input).
    int byte = 0;

    bool accepted() const { return status == ReadStatus::Accepted; }
    explicit operator bool() const { return accepted(); }
};

// The result for a malformed number at `byte`, with the message
// "PARSE ERROR! Unexpected char: <byte>\n" (the byte as describeByte shows
// it, so "... end of file\n" when the input has ended).
ReadResult malformedNumber(int byte);

// A byte of the input as messages show it: a printable ASCII character (32
// to 126) as itself, any other byte as "byte 0x00" (so that a message stays
// valid text on a terminal), EOF as "end of file".
std::string describeByte(int byte);

}  // namespace Input
