#pragma once

/// The point encodings of X9.62 and SEC 1, for a PrimeCurve or a BinaryCurve.

#include "lib/core/exceptions.h"
#include "lib/math/ec/ecp_group.h"

namespace tul {

/// The first byte. In the compressed and the hybrid form its lowest bit is the curve's CompressionBit.
namespace point_tag {
constexpr std::uint8_t kInfinity = 0x00;
constexpr std::uint8_t kCompressed = 0x02;
constexpr std::uint8_t kUncompressed = 0x04;
constexpr std::uint8_t kHybrid = 0x06;
}  // namespace point_tag

template <class Curve>
Blob EncodePoint(const Curve& curve, const typename Curve::Point& point, PointFormat format) {
    Blob encoded;
    if (point.IsZero()) {
        encoded.push_back(point_tag::kInfinity);
        return encoded;
    }
    const auto [x, y] = point.Affine();
    switch (format) {
        case PointFormat::Compressed:
            encoded.push_back(point_tag::kCompressed | curve.CompressionBit(x, y));
            break;
        case PointFormat::Uncompressed:
            encoded.push_back(point_tag::kUncompressed);
            break;
        case PointFormat::Hybrid:
            encoded.push_back(point_tag::kHybrid | curve.CompressionBit(x, y));
            break;
        default:
            throw LogicalException("unknown type", Curve::kPlaces.exportPoint);
    }
    encoded += x.ToInteger().GetOctetString(curve.ElementBytes());
    if (format != PointFormat::Compressed) encoded += y.ToInteger().GetOctetString(curve.ElementBytes());
    return encoded;
}

/// Whatever this returns lies on the curve, and has z = 1 unless it is the point at infinity.
template <class Curve>
typename Curve::Point DecodePoint(const Curve& curve, ByteView encoded) {
    const auto require = [](bool condition, const char* message) {
        if (!condition) throw BadException(message, Curve::kPlaces.importPoint);
    };
    const std::size_t length = curve.ElementBytes();
    const auto holds = [&](std::size_t coordinates) { return encoded.size() == 1 + coordinates * length; };
    const auto coordinate = [&](std::size_t i) { return curve.FromBytes(encoded.subspan(1 + i * length, length)); };

    require(holds(0) || holds(1) || holds(2), "invalid Blob size");
    const std::uint8_t tag = encoded.front();
    const bool bit = tag & 1;
    if (tag == point_tag::kInfinity) {
        require(holds(0), "invalid Blob size");
        return curve.Infinity();
    }
    if (tag - bit == point_tag::kCompressed) {
        require(holds(1), "invalid Blob size");
        const auto x = coordinate(0);
        const auto y = curve.Decompress(x, bit);
        require(y.has_value(), "invalid blob");
        auto point = curve.AffinePoint(x, *y);
        // Decompression relies on a true field, which imported parameters need not give.
        require(curve.Contains(point), "invalid blob");
        return point;
    }

    const bool hybrid = tag - bit == point_tag::kHybrid;
    require(hybrid || tag == point_tag::kUncompressed, "invalid Blob");
    require(holds(2), "invalid Blob size");
    const auto x = coordinate(0);
    const auto y = coordinate(1);
    if (hybrid) require(curve.Decompress(x, bit) == y && curve.CompressionBit(x, y) == bit, "invalid Blob");
    auto point = curve.AffinePoint(x, y);
    require(curve.Contains(point), "invalid Blob");
    return point;
}

}  // namespace tul
