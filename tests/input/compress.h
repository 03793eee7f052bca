// In-memory gzip, xz and bzip2 compression for test fixtures.
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

// Each function compresses a whole string in a single library call, into a buffer sized beforehand
// for the largest possible output. It then trims the buffer to the bytes written, and throws
// std::runtime_error when the library call fails.
inline std::string gzipBytes(const std::string& text) {
    z_stream z{};
    // Window bits of 15 ask for the largest window; the added 16 makes zlib write a gzip header
    // and trailer instead of its own.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string xzBytes(const std::string& text) {
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    size_t pos = 0;
    if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                                text.size(), reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
        throw std::runtime_error("xz");
    out.resize(pos);
    return out;
}

inline std::string bzip2Bytes(const std::string& text) {
    // bzip2 output can exceed its input by 1% plus 600 bytes, so 1000 bytes get 1710 here. The
    // call then overwrites len with the real length.
    unsigned len = static_cast<unsigned>(text.size() + text.size() / 100 + 700);
    std::string out(len, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()),
                                 1, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(len);
    return out;
}
