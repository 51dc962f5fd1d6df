/*
 * Inflates a compressed stream held in memory with a single zlib call into a buffer of fixed size.
 */
#include "lib/tokens/inflate.h"

#define ZLIB_CONST
#include <zlib.h>

#include <limits>

namespace tul {
namespace {

constexpr std::string_view kGzipMagic = "\x1F\x8B";

/// zlib is told the framing through the size of its window.
int WindowBits(DeflateFraming framing) {
    constexpr int kGzipFlag = 16;
    // A negative window size means bare data without header or checksum; 16 on top of MAX_WBITS
    // means a gzip wrapper.
    if (framing == DeflateFraming::Raw) return -MAX_WBITS;
    return framing == DeflateFraming::Gzip ? MAX_WBITS + kGzipFlag : MAX_WBITS;
}

}  // namespace

std::optional<Blob> Inflate(ByteView compressed, DeflateFraming framing) {
    // zlib counts its input in a uInt, so the cast below would cut a larger size.
    if (compressed.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    Blob output(kMaxInflatedSize);

    z_stream stream{};
    stream.next_in = compressed.data();
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = output.data();
    stream.avail_out = kMaxInflatedSize;
    if (inflateInit2(&stream, WindowBits(framing)) != Z_OK) return std::nullopt;
    const int result = inflate(&stream, Z_FINISH);
    const size_t size = stream.total_out;
    inflateEnd(&stream);

    // With Z_FINISH, a stream that is cut or outgrows the buffer stops short of Z_STREAM_END, so
    // partial output is never returned.
    if (result != Z_STREAM_END) return std::nullopt;
    return output.slice(0, size);
}

std::optional<Blob> GunzipMemory(ByteView compressed) {
    return Inflate(compressed, AsText(compressed).starts_with(kGzipMagic) ? DeflateFraming::Gzip : DeflateFraming::Raw);
}

}  // namespace tul
