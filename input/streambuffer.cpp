/*
 * Turns a descriptor, a block of memory or a gzFile into a stream of decoded blocks. Each
 * StreamBuffer constructor makes a Source and calls start(), which has the Source detect the
 * compression from the first bytes and then loads the first block. From there refill() asks the
 * Source for one block after another, through view() for plain text in memory and through read()
 * otherwise. Inside the Source, fillRaw() supplies raw bytes between next_ and end_, and the
 * decoders consume them. A fault is recorded as text, not thrown, and refill() passes it on to the
 * StreamBuffer.
 */
#include "input/streambuffer.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Arvok {

const char* compressionName(Compression c) {
    switch (c) {
    case Compression::Plain: return "plain";
    case Compression::Gzip: return "gzip";
    case Compression::Xz: return "xz";
    case Compression::Bzip2: return "bzip2";
    case Compression::Zlib: return "zlib stream";
    }
    return "unknown";
}

// The raw bytes (a descriptor, memory, or a gzFile that decodes by itself)
// and, for raw bytes, the decoder chosen from their first bytes. read() fills
// `dst` with up to `cap` decoded bytes and returns their number; 0 means the
// end of the input or a fault, told apart by `error` being set.
class StreamBuffer::Source {
public:
    std::string error;
    // Set before a decoder is started, as the destructor picks the clean-up by it.
    Compression kind = Compression::Plain;

    static std::unique_ptr<Source> ofFd(int fd, bool owner, std::string name) {
        auto s = std::make_unique<Source>();
        s->name_ = std::move(name);
        s->fd_ = fd;
        s->ownFd_ = owner;
        s->in_.resize(BlockSize);
        return s;
    }
    static std::unique_ptr<Source> ofMemory(const void* data, size_t size) {
        auto s = std::make_unique<Source>();
        s->mem_ = static_cast<const unsigned char*>(data);
        s->memSize_ = size;
        return s;
    }
    // The destructor leaves this handle open.
    static std::unique_ptr<Source> ofGzFile(gzFile in) {
        auto s = std::make_unique<Source>();
        s->gz_ = in;
        s->kind = Compression::Zlib;
        return s;
    }
    static std::unique_ptr<Source> failing(std::string message) {
        auto s = std::make_unique<Source>();
        s->error = std::move(message);
        s->done_ = true;
        return s;
    }

    ~Source() {
        switch (kind) {
        case Compression::Gzip: inflateEnd(&zs_); break;
        case Compression::Xz: lzma_end(&xs_); break;
        case Compression::Bzip2: BZ2_bzDecompressEnd(&bs_); break;
        default: break;
        }
        if (ownFd_ && fd_ >= 0) close(fd_);
    }

    // Looks at the first bytes and sets up the decoder.
    void detect() {
        if (gz_ != nullptr || done_) return;
        // A pipe may give only a few bytes per read, so this repeats until the longest magic (6
        // bytes) fits or the input ends. The bytes are only looked at: next_ does not move past
        // them, and the decoder still gets them.
        while (avail() < 6 && !rawEnd_)
            if (!fillRaw()) return;
        const unsigned char* p = next_;
        const size_t n = avail();
        if (n >= 2 && p[0] == 0x1f && p[1] == 0x8b) {
            kind = Compression::Gzip;
            // A failed start leaves kind at Gzip, so the destructor's inflateEnd() must find a
            // null state here, not garbage. The zeroed allocators select zlib's own.
            std::memset(&zs_, 0, sizeof zs_);
            // 15 is the largest window, 32 KiB, and adding 16 makes zlib expect a gzip header.
            if (inflateInit2(&zs_, 15 + 16) != Z_OK) fail("cannot start the gzip decoder");
        } else if (n >= 6 && std::memcmp(p, "\xfd" "7zXZ\0", 6) == 0) {
            // The magic is written as two literals because \xfd7 would be read as a single hex
            // escape.
            kind = Compression::Xz;
            xs_ = LZMA_STREAM_INIT;
            // UINT64_MAX sets no memory limit. With LZMA_CONCATENATED the decoder goes on through
            // several streams and reports the end only after LZMA_FINISH.
            if (lzma_stream_decoder(&xs_, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
                fail("cannot start the xz decoder");
        } else if (n >= 4 && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9') {
            kind = Compression::Bzip2;
            std::memset(&bs_, 0, sizeof bs_);
            if (BZ2_bzDecompressInit(&bs_, 0, 0) != BZ_OK) fail("cannot start the bzip2 decoder");
        } else {
            kind = Compression::Plain;
            if (const char* format = unsupportedFormat(p, n))
                fail(name_ + " is compressed with an unsupported format (" + format + ")");
        }
    }

    // The compressed and archive formats that are not read, recognised by
    // their magic bytes (none of which can start a WCNF or CNF text): their
    // name, or null.
    static const char* unsupportedFormat(const unsigned char* p, size_t n) {
        // No magic may be longer than the 6 bytes detect() gathers, or it could be missed when the
        // input arrives in small pieces.
        static const struct {
            const char* magic;
            size_t length;
            const char* name;
        } formats[] = {
            {"\x28\xb5\x2f\xfd", 4, "zstd"},
            {"\x04\x22\x4d\x18", 4, "lz4"},
            {"\x02\x21\x4c\x18", 4, "lz4 legacy"},
            {"LZIP", 4, "lzip"},
            {"\x89LZO", 4, "lzop"},
            {"\x1f\x9d", 2, "compress"},
            {"7z\xbc\xaf\x27\x1c", 6, "7z"},
            {"PK\x03\x04", 4, "zip"},
            {"Rar!\x1a\x07", 6, "rar"},
        };
        for (const auto& f : formats)
            if (n >= f.length && std::memcmp(p, f.magic, f.length) == 0) return f.name;
        return nullptr;
    }

    // Plain text in memory is handed out in place, block by block.
    bool inPlace() const { return mem_ != nullptr && kind == Compression::Plain; }
    int view(const unsigned char*& block, int cap) {
        if (done_) return 0;
        fillRaw();
        const size_t n = avail() < static_cast<size_t>(cap) ? avail() : static_cast<size_t>(cap);
        block = next_;
        next_ += n;
        return static_cast<int>(n);
    }

    // A decoder may set done_ and still return the bytes it produced before the end or the fault;
    // the next call then returns 0.
    int read(unsigned char* dst, int cap) {
        if (done_) return 0;
        switch (kind) {
        case Compression::Zlib: return readGzFile(dst, cap);
        case Compression::Plain: return readPlain(dst, cap);
        case Compression::Gzip: return readGzip(dst, cap);
        case Compression::Xz: return readXz(dst, cap);
        case Compression::Bzip2: return readBzip2(dst, cap);
        }
        return 0;
    }

private:
    size_t avail() const { return static_cast<size_t>(end_ - next_); }

    void fail(std::string message) {
        if (error.empty()) error = std::move(message);
        done_ = true;
    }

    // Keeps the unread raw bytes at the front of the input block and appends
    // what the source gives next. False after a read error.
    bool fillRaw() {
        // True does not promise new bytes: callers must look at avail() as well.
        if (rawEnd_) return true;
        if (mem_ != nullptr || fd_ < 0) {
            // Memory is used in place: the whole of it is one block.
            if (mem_ != nullptr && next_ == nullptr) {
                next_ = mem_;
                end_ = mem_ + memSize_;
            }
            rawEnd_ = true;
            return true;
        }
        // Callers come here with the block empty or a few bytes short of a magic number, which
        // leaves room to read into. With a full block the read length would be 0, and the result
        // would be taken for the end of the input.
        const size_t keep = next_ == nullptr ? 0 : avail();
        if (keep > 0 && next_ != in_.data()) std::memmove(in_.data(), next_, keep);
        next_ = in_.data();
        end_ = next_ + keep;
        for (;;) {
            ssize_t got = ::read(fd_, in_.data() + keep, in_.size() - keep);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                fail(std::string("read error: ") + std::strerror(errno));
                return false;
            }
            if (got == 0) rawEnd_ = true;
            end_ += got;
            return true;
        }
    }

    int readGzFile(unsigned char* dst, int cap) {
        int got = gzread(gz_, dst, static_cast<unsigned>(cap));
        if (got > 0) return got;
        int code = Z_OK;
        const char* msg = gzerror(gz_, &code);
        // Zero bytes alone do not prove a proper end: when the file stops inside a gzip stream,
        // gzerror() reports Z_BUF_ERROR, so the code is checked as well.
        if (got < 0 || (code != Z_OK && code != Z_STREAM_END)) {
            if (code == Z_BUF_ERROR)
                fail("gzip data is truncated");
            else if (code == Z_ERRNO)
                fail(std::string("read error: ") + std::strerror(errno));
            else
                fail(std::string("gzip data is corrupt (") + (msg ? msg : "unknown error") + ")");
        }
        done_ = true;
        return 0;
    }

    int readPlain(unsigned char* dst, int cap) {
        // Reads more only when nothing is left, and a short block is returned as it is, so text
        // from a pipe is passed on without waiting for a full block.
        if (avail() == 0 && (!fillRaw() || avail() == 0)) {
            done_ = true;
            return 0;
        }
        const size_t n = avail() < static_cast<size_t>(cap) ? avail() : static_cast<size_t>(cap);
        std::memcpy(dst, next_, n);
        next_ += n;
        return static_cast<int>(n);
    }

    // After the end of one member or stream: true when the raw bytes go on
    // with another one of the same kind (`magic`, `len` bytes). Other bytes
    // after a complete gzip or bzip2 stream are ignored, as gzip does; xz
    // streams are concatenated by the decoder itself, which refuses bytes
    // after the last one that are not stream padding (as `xz -t` does).
    bool anotherStreamFollows(const char* magic, size_t len) {
        // The magic may be split over two reads. After a read error the answer is false too, and
        // the fault recorded by fillRaw() still reaches refill().
        while (avail() < len && !rawEnd_)
            if (!fillRaw()) return false;
        return avail() >= len && std::memcmp(next_, magic, len) == 0;
    }

    int readGzip(unsigned char* dst, int cap) {
        zs_.next_out = dst;
        zs_.avail_out = static_cast<uInt>(cap);
        while (zs_.avail_out > 0) {
            if (avail() == 0) {
                if (!fillRaw()) break;
                if (avail() == 0) {
                    fail("gzip data is truncated");
                    break;
                }
            }
            zs_.next_in = const_cast<Bytef*>(next_);
            zs_.avail_in = static_cast<uInt>(avail());
            int ret = inflate(&zs_, Z_NO_FLUSH);
            // inflate() may stop with input left when dst is full, so the position is taken back
            // from it.
            next_ = zs_.next_in;
            if (ret == Z_STREAM_END) {
                if (anotherStreamFollows("\x1f\x8b", 2)) {
                    // Keeps the input and output positions, so the next member's text follows
                    // directly: two gzip files joined together read as one.
                    inflateReset(&zs_);
                    continue;
                }
                done_ = true;
                break;
            }
            if (ret == Z_BUF_ERROR && avail() == 0) continue;  // needs more input
            if (ret != Z_OK) {
                fail(std::string("gzip data is corrupt (") + (zs_.msg ? zs_.msg : "bad data") + ")");
                break;
            }
        }
        return cap - static_cast<int>(zs_.avail_out);
    }

    int readXz(unsigned char* dst, int cap) {
        xs_.next_out = dst;
        xs_.avail_out = static_cast<size_t>(cap);
        while (xs_.avail_out > 0) {
            if (avail() == 0 && !rawEnd_ && !fillRaw()) break;
            xs_.next_in = next_;
            xs_.avail_in = avail();
            // Once the raw input is used up and ended, neither condition changes back, as liblzma
            // wants LZMA_FINISH kept until the end. On truncated data the call makes no progress:
            // it may answer LZMA_OK once, then LZMA_BUF_ERROR ends the loop.
            lzma_ret ret = lzma_code(&xs_, avail() == 0 && rawEnd_ ? LZMA_FINISH : LZMA_RUN);
            next_ = xs_.next_in;
            if (ret == LZMA_OK) continue;
            if (ret == LZMA_STREAM_END) {
                done_ = true;
                break;
            }
            switch (ret) {
            case LZMA_BUF_ERROR: fail("xz data is truncated"); break;
            case LZMA_MEM_ERROR: fail("out of memory while decoding xz data"); break;
            case LZMA_OPTIONS_ERROR: fail("xz data uses unsupported options"); break;
            default: fail("xz data is corrupt"); break;
            }
            break;
        }
        return cap - static_cast<int>(xs_.avail_out);
    }

    int readBzip2(unsigned char* dst, int cap) {
        bs_.next_out = reinterpret_cast<char*>(dst);
        bs_.avail_out = static_cast<unsigned>(cap);
        while (bs_.avail_out > 0) {
            if (avail() == 0) {
                if (!fillRaw()) break;
                if (avail() == 0) {
                    fail("bzip2 data is truncated");
                    break;
                }
            }
            bs_.next_in = const_cast<char*>(reinterpret_cast<const char*>(next_));
            bs_.avail_in = static_cast<unsigned>(avail());
            int ret = BZ2_bzDecompress(&bs_);
            next_ = reinterpret_cast<const unsigned char*>(bs_.next_in);
            if (ret == BZ_STREAM_END) {
                if (anotherStreamFollows("BZh", 3)) {
                    // bzlib has no reset, so the decoder is closed and started anew. The output
                    // position is saved across the memset because the return value is computed
                    // from avail_out; the input position is loaded again at the top of the loop.
                    char* out = bs_.next_out;
                    const unsigned room = bs_.avail_out;
                    BZ2_bzDecompressEnd(&bs_);
                    std::memset(&bs_, 0, sizeof bs_);
                    bs_.next_out = out;
                    bs_.avail_out = room;
                    if (BZ2_bzDecompressInit(&bs_, 0, 0) != BZ_OK) {
                        fail("cannot restart the bzip2 decoder");
                        break;
                    }
                    continue;
                }
                done_ = true;
                break;
            }
            if (ret == BZ_OK) continue;
            fail(ret == BZ_MEM_ERROR ? "out of memory while decoding bzip2 data" : "bzip2 data is corrupt");
            break;
        }
        return cap - static_cast<int>(bs_.avail_out);
    }

    // Raw input, and what messages call it.
    std::string name_ = "the input";
    int fd_ = -1;
    bool ownFd_ = false;
    const unsigned char* mem_ = nullptr;
    size_t memSize_ = 0;
    gzFile gz_ = nullptr;
    // Sized once, for descriptors only; next_ and end_ point into it, so it must not be resized
    // later.
    std::vector<unsigned char> in_;
    const unsigned char* next_ = nullptr;  // unread raw bytes: [next_, end_)
    const unsigned char* end_ = nullptr;
    bool rawEnd_ = false;
    bool done_ = false;

    // Decoders (the one of `kind` is live).
    z_stream zs_;
    lzma_stream xs_;
    bz_stream bs_;
};

StreamBuffer::StreamBuffer(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    // Nothing is thrown: the caller learns of it from failed(), set by the first refill().
    if (fd < 0)
        source_ = Source::failing(std::string("cannot open ") + path + ": " + std::strerror(errno));
    else
        source_ = Source::ofFd(fd, true, path);
    start();
}

StreamBuffer::StreamBuffer(int fd, bool owner, const char* name) : source_(Source::ofFd(fd, owner, name)) { start(); }

StreamBuffer::StreamBuffer(const void* data, size_t size) : source_(Source::ofMemory(data, size)) { start(); }

StreamBuffer::StreamBuffer(gzFile in) : source_(Source::ofGzFile(in)) { start(); }

// Defined here because destroying source_ needs the complete Source.
StreamBuffer::~StreamBuffer() = default;

void StreamBuffer::start() {
    // Must come first, as inPlace() depends on the kind found here. A missing buffer_ is what
    // tells refill() to use view().
    source_->detect();
    if (!source_->inPlace()) buffer_.reset(new unsigned char[BlockSize]);
    compression_ = source_->kind;
    pos_ = 0;
    refill();
}

void StreamBuffer::refill() {
    pos_ = 0;
    if (buffer_ == nullptr) {
        size_ = source_->view(block_, BlockSize);
    } else {
        block_ = buffer_.get();
        size_ = source_->read(buffer_.get(), BlockSize);
    }
    if (size_ < 0) size_ = 0;
    delivered_ += static_cast<uint64_t>(size_);
    // A fault shows only once the bytes before it are used up: if 60 bytes decode before a cut,
    // one refill delivers 60 and the next, with 0, sets failed_.
    if (size_ == 0 && !source_->error.empty() && !failed_) {
        failed_ = true;
        error_ = source_->error;
    }
}

// Number errors.

void numberError(StreamBuffer& in) {
    const int byte = *in;
    if (in.compression() != Compression::Plain) {
        // An odd byte in compressed input may come from damage the decoder notices only later, at
        // a checksum for instance. So the rest is decoded first, and if that fails the function
        // returns without throwing and leaves the caller to test failed().
        in.skipToEnd();
        if (in.failed()) return;
    }
    throw NumberError{byte};
}

}  // namespace Arvok
