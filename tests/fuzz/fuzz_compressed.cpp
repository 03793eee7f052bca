// Fuzz target: raw bytes, so the compression detection and the gzip, xz and
// bzip2 decoders see damaged streams of every kind.
#include "tests/fuzz/fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::parseBytes(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
