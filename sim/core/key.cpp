#include "sim/core/key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "sim/core/openssl.h"
#include "sim/core/status.h"

namespace sim {
namespace {

using Number = Owned<BIGNUM, BN_free>;
using Scratch = Owned<BN_CTX, BN_CTX_free>;
using KeyPair = Owned<EVP_PKEY, EVP_PKEY_free>;

Number ToNumber(ByteView bytes) {
    return Number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

Bytes ToBytes(const Number& number, size_t size) {
    Bytes bytes(size);
    CheckOpenSsl(BN_bn2binpad(number.get(), bytes.data(), static_cast<int>(size)) >= 0);
    return bytes;
}

Bytes Parameter(const KeyPair& key, const char* name) {
    BIGNUM* value = nullptr;
    CheckOpenSsl(EVP_PKEY_get_bn_param(key.get(), name, &value));
    const Number number(value);
    return ToBytes(number, static_cast<size_t>(BN_num_bytes(value)));
}

Number Power(const Number& base, ByteView exponent, ByteView modulus) {
    Number result(BN_new());
    const Scratch scratch(BN_CTX_new());
    CheckOpenSsl(
        BN_mod_exp(result.get(), base.get(), ToNumber(exponent).get(), ToNumber(modulus).get(), scratch.get()));
    return result;
}

/// Garner's formula: m = m2 + q * (qInverse * (m1 - m2) mod p).
Number PrivatePower(const RsaKey& key, const Number& input) {
    const Scratch scratch(BN_CTX_new());
    const Number p = ToNumber(key.p);
    const Number m2 = Power(input, key.dQ, key.q);
    Number m = Power(input, key.dP, key.p);
    CheckOpenSsl(BN_mod_sub(m.get(), m.get(), m2.get(), p.get(), scratch.get()) &&
                 BN_mod_mul(m.get(), m.get(), ToNumber(key.qInverse).get(), p.get(), scratch.get()) &&
                 BN_mul(m.get(), m.get(), ToNumber(key.q).get(), scratch.get()) && BN_add(m.get(), m.get(), m2.get()));
    return m;
}

}  // namespace

RsaKey RsaKey::Generate(size_t bits) {
    const KeyPair key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits));
    CheckOpenSsl(key != nullptr);
    return {.modulus = Parameter(key, OSSL_PKEY_PARAM_RSA_N),
            .exponent = Parameter(key, OSSL_PKEY_PARAM_RSA_E),
            .p = Parameter(key, OSSL_PKEY_PARAM_RSA_FACTOR1),
            .q = Parameter(key, OSSL_PKEY_PARAM_RSA_FACTOR2),
            .dP = Parameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT1),
            .dQ = Parameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT2),
            .qInverse = Parameter(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1)};
}

bool RsaKey::IsConsistent() const {
    for (const Bytes* number : {&modulus, &p, &q}) {
        if (!BN_is_odd(ToNumber(*number).get())) return false;
    }
    // Nearly as long as the modulus, so that both halves and their joining take part.
    const Number probe = ToNumber(Bytes(modulus.size() - 1, 0xA5));
    return BN_cmp(PrivatePower(*this, Power(probe, exponent, modulus)).get(), probe.get()) == 0;
}

Bytes RsaKey::Apply(ByteView block) const {
    Require(block.size() == modulus.size(), sw::WrongLength);
    const Number input = ToNumber(block);
    Require(BN_cmp(input.get(), ToNumber(modulus).get()) < 0, sw::WrongData);
    return ToBytes(PrivatePower(*this, input), modulus.size());
}

EcKey EcKey::Generate(const std::string& curve) {
    const KeyPair key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve.c_str()));
    CheckOpenSsl(key != nullptr);

    size_t pointSize = 0;
    CheckOpenSsl(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &pointSize));
    Bytes point(pointSize);
    CheckOpenSsl(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), pointSize, nullptr));

    Bytes der(static_cast<size_t>(i2d_PrivateKey(key.get(), nullptr)));
    uint8_t* out = der.data();
    CheckOpenSsl(i2d_PrivateKey(key.get(), &out) > 0);
    return {point, der};
}

Bytes EcKey::Sign(ByteView digest) const {
    Require(!digest.empty(), sw::WrongLength);
    const uint8_t* in = privateKeyDer.data();
    const KeyPair key(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &in, static_cast<int>(privateKeyDer.size())));
    CheckOpenSsl(key != nullptr);
    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new(key.get(), nullptr));

    auto size = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
    Bytes signature(size);
    CheckOpenSsl(EVP_PKEY_sign_init(context.get()) > 0 &&
                 EVP_PKEY_sign(context.get(), signature.data(), &size, digest.data(), digest.size()) > 0);
    signature.resize(size);
    return signature;
}

}  // namespace sim
