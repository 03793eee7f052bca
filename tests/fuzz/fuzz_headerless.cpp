// Fuzz target: the header-less reader (a first clause line makes the file
// header-less whatever follows).
#include "tests/fuzz/fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes = "1 1 0\n";
    bytes.append(reinterpret_cast<const char*>(data), size);
    fuzzing::parseBytes(bytes);
    return 0;
}
