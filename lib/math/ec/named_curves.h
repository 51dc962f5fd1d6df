#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tul {

/// The kind of field under a curve. The numbers are those of the key parameters.
enum class FieldType : std::int32_t {
    Binary = 612,  ///< GF(2^m) in polynomial basis
    Prime = 613,   ///< GF(p)
};

/// The published parameters of a curve, in hexadecimal.
struct StandardCurve {
    FieldType type;
    const char* modulus;  ///< The prime, or the reduction polynomial with bit i for x^i.
    const char* a;
    const char* b;
    const char* baseX;
    const char* baseY;
    const char* order;
    const char* cofactor;
};

/// One of the library's names for a standard curve. Some curves have two or three.
struct NamedCurve {
    const char* name;
    std::int32_t id;  ///< The library's curve number: 0x1000 to 0x1018 for GF(p), 0x2000 to 0x202B for GF(2^m).
    const char* oid;  ///< Dotted text; null if the curve's identifier stands for another of its names.
    const StandardCurve* curve;
};

/// All names, prime fields first. Imported parameters get the first name that fits them.
std::span<const NamedCurve> NamedCurves();

/// The name for a dotted object identifier, or null.
const char* CurveNameFromOID(std::string_view oid);

}  // namespace tul
