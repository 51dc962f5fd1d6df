#include "sim/core/compression.h"

#include <zlib.h>

#include <new>
#include <stdexcept>

namespace sim {

Bytes Compress(ByteView data, Frame frame) {
    constexpr int kWithGzipFrame = MAX_WBITS + 16;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, frame == Frame::Gzip ? kWithGzipFrame : MAX_WBITS,
                     MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
    Bytes compressed(deflateBound(&stream, data.size()));
    Bytes input(data.begin(), data.end());
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = compressed.data();
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("cannot compress");
    return compressed;
}

}  // namespace sim
