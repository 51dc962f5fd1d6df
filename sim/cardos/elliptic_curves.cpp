/*
 * Recognises a curve from the domain parameter records a card was given, and makes keys and ECDSA
 * signatures on it through OpenSSL. The parameters of the supported curves are read from OpenSSL
 * once and kept as fixed-width bytes, against which the records are compared. The resulting
 * `Curve` then drives the rest: its name selects the OpenSSL group, and the lengths of its prime
 * and order set the sizes of points, private values and signature halves. Keys stay outside as
 * plain bytes, so each signature rebuilds its key pair.
 */
#include "sim/cardos/elliptic_curves.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include "sim/core/openssl.h"
#include "sim/core/status.h"

namespace sim::cardos {
namespace {

using Number = Owned<BIGNUM, BN_free>;
using Group = Owned<EC_GROUP, EC_GROUP_free>;
using Point = Owned<EC_POINT, EC_POINT_free>;
using Scratch = Owned<BN_CTX, BN_CTX_free>;
using KeyPair = Owned<EVP_PKEY, EVP_PKEY_free>;

/// Curves whose order is as long as the field, in whole bytes, and at most 320 bits.
constexpr const char* kCurveNames[] = {"prime192v1", "secp224r1", "prime256v1", "brainpoolP256r1", "brainpoolP320r1"};

// Pads with leading zeros to exactly `size` bytes; a number that does not fit makes OpenSSL return
// -1 and fails the check.
Bytes ToBytes(const BIGNUM* number, size_t size) {
    Bytes bytes(size);
    CheckOpenSsl(BN_bn2binpad(number, bytes.data(), static_cast<int>(size)) >= 0);
    return bytes;
}

Number ToNumber(ByteView bytes) {
    return Number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

Group GroupOf(const Curve& curve) {
    Group group(EC_GROUP_new_by_curve_name(OBJ_sn2nid(curve.name.c_str())));
    CheckOpenSsl(group != nullptr);
    return group;
}

// Coordinates and coefficients take the byte length of the prime, so a short one keeps its leading
// zeros. The unused bits are what the prime leaves free in its top byte: 8 * 32 - 256 = 0 for
// prime256v1.
Curve Describe(const char* name) {
    Curve curve{.name = name};
    const Group group = GroupOf(curve);
    const Scratch scratch(BN_CTX_new());
    const Number p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new());
    CheckOpenSsl(EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), scratch.get()) &&
                 EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), x.get(), y.get(),
                                                 scratch.get()));
    const auto size = static_cast<size_t>(BN_num_bytes(p.get()));
    const BIGNUM* order = EC_GROUP_get0_order(group.get());
    curve.p = ToBytes(p.get(), size);
    curve.a = ToBytes(a.get(), size);
    curve.b = ToBytes(b.get(), size);
    curve.x = ToBytes(x.get(), size);
    curve.y = ToBytes(y.get(), size);
    curve.order = ToBytes(order, static_cast<size_t>(BN_num_bytes(order)));
    curve.unusedBits = static_cast<uint8_t>(8 * size - static_cast<size_t>(BN_num_bits(p.get())));
    return curve;
}

// Filled on the first call and never changed afterwards, so the pointers that `CurveOf` hands out
// stay valid.
const std::vector<Curve>& Known() {
    static const std::vector<Curve> curves = [] {
        std::vector<Curve> described;
        for (const char* name : kCurveNames) described.push_back(Describe(name));
        return described;
    }();
    return curves;
}

/// The value of the first (or last) record with this identifier, and whether it is there with these unused bits.
const Bytes* Value(const std::vector<Bytes>& records, uint8_t identifier, bool last) {
    const Bytes* found = nullptr;
    for (const Bytes& record : records) {
        if (!record.empty() && record[0] == identifier) {
            found = &record;
            // A search for the last record runs on, letting each later match replace the earlier
            // one.
            if (!last) break;
        }
    }
    return found;
}

// The identifier is byte 0, the unused bits byte 3, and the number starts at byte 4; bytes 1 and 2
// are not compared. A 32-byte prime thus needs a record of 36 bytes.
bool Holds(const std::vector<Bytes>& records, uint8_t identifier, bool last, const Bytes& expected, uint8_t unused) {
    constexpr size_t kHeader = 4;
    const Bytes* record = Value(records, identifier, last);
    return record && record->size() == kHeader + expected.size() && (*record)[3] == unused &&
           std::equal(expected.begin(), expected.end(), record->begin() + kHeader);
}

// The caller has only the private value, so the public point is computed as that multiple of the
// generator before both go into an OpenSSL key.
KeyPair KeyOf(const Curve& curve, ByteView privateValue) {
    const Group group = GroupOf(curve);
    const Scratch scratch(BN_CTX_new());
    const Number secret = ToNumber(privateValue);
    // A private value must lie between 1 and the order less 1; empty input reads as zero and is
    // refused here too.
    Require(!BN_is_zero(secret.get()) && BN_cmp(secret.get(), EC_GROUP_get0_order(group.get())) < 0,
            sw::ConditionsNotMet);
    const Point point(EC_POINT_new(group.get()));
    CheckOpenSsl(point && EC_POINT_mul(group.get(), point.get(), secret.get(), nullptr, nullptr, scratch.get()));
    // An uncompressed point is a leading byte and both coordinates: 1 + 2 * 32 = 65 bytes for
    // prime256v1.
    Bytes encoded(1 + 2 * curve.p.size());
    CheckOpenSsl(EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, encoded.data(),
                                    encoded.size(), scratch.get()) == encoded.size());

    const Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> builder(OSSL_PARAM_BLD_new());
    CheckOpenSsl(
        builder && OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve.name.c_str(), 0) &&
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, secret.get()) &&
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size()));
    const Owned<OSSL_PARAM, OSSL_PARAM_free> parameters(OSSL_PARAM_BLD_to_param(builder.get()));
    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    CheckOpenSsl(parameters && context && EVP_PKEY_fromdata_init(context.get()) > 0 &&
                 EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, parameters.get()) > 0);
    return KeyPair(key);
}

}  // namespace

const Curve* CurveOf(const std::vector<Bytes>& records) {
    for (const Curve& curve : Known()) {
        const uint8_t u = curve.unusedBits;
        // Identifier 84 serves both coordinates of the generator: the first such record must hold
        // x and the last one y. Any record that is absent or differs rules the curve out.
        if (Holds(records, 0x81, false, curve.p, u) && Holds(records, 0x82, false, curve.a, u) &&
            Holds(records, 0x83, false, curve.b, u) && Holds(records, 0x84, false, curve.x, u) &&
            Holds(records, 0x84, true, curve.y, u) && Holds(records, 0x85, false, curve.order, u)) {
            return &curve;
        }
    }
    return nullptr;
}

EcKeyPair GenerateEcKey(const Curve& curve) {
    const KeyPair key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve.name.c_str()));
    CheckOpenSsl(key != nullptr);
    BIGNUM* secret = nullptr;
    CheckOpenSsl(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &secret));
    // OpenSSL allocated this number for the caller; owning it at once frees it even if a later
    // check throws.
    const Number owned(secret);
    size_t pointSize = 0;
    CheckOpenSsl(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &pointSize));
    Bytes point(pointSize);
    CheckOpenSsl(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), pointSize, nullptr));
    // The private value is padded to the length of the order, so its size does not vary from key
    // to key.
    return {ToBytes(secret, curve.order.size()), point};
}

// Signs the bytes as they come, without hashing them; an empty digest is refused before the key is
// built.
Bytes SignEcdsa(const Curve& curve, ByteView privateValue, ByteView digest) {
    Require(!digest.empty(), sw::WrongLength);
    const KeyPair key = KeyOf(curve, privateValue);
    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new(key.get(), nullptr));
    size_t size = 0;
    // This first call only asks for the greatest possible size. The second one sets `size` to the
    // bytes really written, which vary with the DER encoding, and the decoder below relies on
    // that.
    CheckOpenSsl(context && EVP_PKEY_sign_init(context.get()) > 0 &&
                 EVP_PKEY_sign(context.get(), nullptr, &size, digest.data(), digest.size()) > 0);
    Bytes der(size);
    CheckOpenSsl(EVP_PKEY_sign(context.get(), der.data(), &size, digest.data(), digest.size()) > 0);
    const uint8_t* in = der.data();
    const Owned<ECDSA_SIG, ECDSA_SIG_free> signature(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(size)));
    CheckOpenSsl(signature != nullptr);
    const size_t half = curve.order.size();
    // DER drops leading zeros, so r and s are padded to the order's length and joined: always 64
    // bytes for prime256v1, 80 for brainpoolP320r1.
    return Join({ToBytes(ECDSA_SIG_get0_r(signature.get()), half), ToBytes(ECDSA_SIG_get0_s(signature.get()), half)});
}

}  // namespace sim::cardos
