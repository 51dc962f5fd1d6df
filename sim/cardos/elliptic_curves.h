#pragma once

#include <string>
#include <vector>

#include "sim/core/bytes.h"

namespace sim::cardos {

/// A prime curve that the EC package knows. Numbers are big-endian: p, a, b and the coordinates as long as p, the
/// order as long as itself.
struct Curve {
    std::string name;
    Bytes p, a, b, x, y, order;
    /// 8 times the length of p, less its bit length.
    uint8_t unusedBits = 0;
};

/// The curve that the domain records of a key's EF 0002 describe: records 81 (p), 82 (a), 83 (b), 84 (x, then y) and
/// 85 (the order), each its identifier, its length, the value's length plus one, the unused bits and the value. Null
/// when they are incomplete or describe no curve that the package knows.
const Curve* CurveOf(const std::vector<Bytes>& records);

/// The private value, as long as the order, and the public point 04 x y.
struct EcKeyPair {
    Bytes privateValue;
    Bytes point;
};
EcKeyPair GenerateEcKey(const Curve& curve);
/// ECDSA over the bytes as the digest: r and s, each as long as the order.
Bytes SignEcdsa(const Curve& curve, ByteView privateValue, ByteView digest);

}  // namespace sim::cardos
