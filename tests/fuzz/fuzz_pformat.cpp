// Fuzz target: the reader of the format with a "p" header (the input always
// starts with "p", so the header reader is always the one chosen).
#include "tests/fuzz/fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes = "p";
    bytes.append(reinterpret_cast<const char*>(data), size);
    fuzzing::parseBytes(bytes);
    return 0;
}
