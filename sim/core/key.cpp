#include "sim/core/key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>

#include "sim/core/openssl.h"
#include "sim/core/status.h"
#include "sim/core/tlv.h"

namespace sim {
namespace {

constexpr size_t kShortestPadding = 8;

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

KeyPair GenerateRsa(size_t bits) {
    KeyPair key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits));
    CheckOpenSsl(key != nullptr);
    return key;
}

RsaKey NumbersOf(const KeyPair& key) {
    return {.modulus = Parameter(key, OSSL_PKEY_PARAM_RSA_N),
            .exponent = Parameter(key, OSSL_PKEY_PARAM_RSA_E),
            .p = Parameter(key, OSSL_PKEY_PARAM_RSA_FACTOR1),
            .q = Parameter(key, OSSL_PKEY_PARAM_RSA_FACTOR2),
            .dP = Parameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT1),
            .dQ = Parameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT2),
            .qInverse = Parameter(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1)};
}

KeyPair GenerateEc(const std::string& curve) {
    KeyPair key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve.c_str()));
    CheckOpenSsl(key != nullptr);
    return key;
}

EcKey EcKeyOf(const KeyPair& key) {
    size_t pointSize = 0;
    CheckOpenSsl(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &pointSize));
    Bytes point(pointSize);
    CheckOpenSsl(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), pointSize, nullptr));

    Bytes der(static_cast<size_t>(i2d_PrivateKey(key.get(), nullptr)));
    uint8_t* out = der.data();
    CheckOpenSsl(i2d_PrivateKey(key.get(), &out) > 0);
    return {point, der};
}

KeyPair PrivateEcKey(const EcKey& key) {
    const uint8_t* in = key.privateKeyDer.data();
    KeyPair pair(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &in, static_cast<int>(key.privateKeyDer.size())));
    CheckOpenSsl(pair != nullptr);
    return pair;
}

Bytes SelfSignedCertificate(const KeyPair& key, const std::string& commonName) {
    constexpr int kDaysValid = 3653;
    const Owned<X509, X509_free> owned(X509_new());
    X509* certificate = owned.get();
    X509_NAME* name = X509_get_subject_name(certificate);
    CheckOpenSsl(X509_set_version(certificate, X509_VERSION_3) &&
                 BN_to_ASN1_INTEGER(ToNumber(RandomBytes(8)).get(), X509_get_serialNumber(certificate)) &&
                 X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, Ascii(commonName).data(),
                                            static_cast<int>(commonName.size()), -1, 0) &&
                 X509_set_issuer_name(certificate, name) && X509_gmtime_adj(X509_getm_notBefore(certificate), 0) &&
                 X509_time_adj_ex(X509_getm_notAfter(certificate), kDaysValid, 0, nullptr) &&
                 X509_set_pubkey(certificate, key.get()) && X509_sign(certificate, key.get(), EVP_sha256()));

    Bytes der(static_cast<size_t>(i2d_X509(certificate, nullptr)));
    uint8_t* out = der.data();
    CheckOpenSsl(i2d_X509(certificate, &out) > 0);
    return der;
}

Bytes Unsigned(const Number& number) {
    return ToBytes(number, static_cast<size_t>(BN_num_bytes(number.get())));
}

/// Finds a factor from a multiple of the group order, e * d - 1, as in NIST SP 800-56B, appendix C.
std::optional<std::pair<Number, Number>> Factor(const Number& n, const Number& e, const Number& d) {
    const Scratch scratch(BN_CTX_new());
    Number k(BN_new());
    CheckOpenSsl(BN_mul(k.get(), e.get(), d.get(), scratch.get()) && BN_sub_word(k.get(), 1));
    if (BN_is_zero(k.get()) || BN_is_odd(k.get())) return std::nullopt;
    int twos = 0;
    Number odd(BN_dup(k.get()));
    while (!BN_is_odd(odd.get())) {
        CheckOpenSsl(BN_rshift1(odd.get(), odd.get()));
        ++twos;
    }
    Number minusOne(BN_dup(n.get()));
    CheckOpenSsl(BN_sub_word(minusOne.get(), 1));
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Number g(BN_new()), y(BN_new()), x(BN_new());
        CheckOpenSsl(BN_rand_range(g.get(), minusOne.get()));
        if (BN_cmp(g.get(), BN_value_one()) <= 0) continue;
        CheckOpenSsl(BN_mod_exp(y.get(), g.get(), odd.get(), n.get(), scratch.get()));
        for (int i = 0; i < twos && !BN_is_one(y.get()) && BN_cmp(y.get(), minusOne.get()) != 0; ++i) {
            CheckOpenSsl(BN_mod_sqr(x.get(), y.get(), n.get(), scratch.get()));
            if (BN_is_one(x.get())) {
                Number p(BN_new()), q(BN_new()), remainder(BN_new());
                CheckOpenSsl(BN_sub_word(y.get(), 1) && BN_gcd(p.get(), y.get(), n.get(), scratch.get()) &&
                             BN_div(q.get(), remainder.get(), n.get(), p.get(), scratch.get()));
                if (BN_is_one(p.get()) || !BN_is_zero(remainder.get())) break;
                return std::make_pair(std::move(p), std::move(q));
            }
            std::swap(x, y);
        }
    }
    return std::nullopt;
}
}  // namespace

RsaKey RsaKey::Generate(size_t bits) {
    return NumbersOf(GenerateRsa(bits));
}

Bytes RsaKey::PrivateExponent() const {
    const Scratch scratch(BN_CTX_new());
    Number pMinusOne = ToNumber(p), qMinusOne = ToNumber(q), phi(BN_new());
    CheckOpenSsl(BN_sub_word(pMinusOne.get(), 1) && BN_sub_word(qMinusOne.get(), 1) &&
                 BN_mul(phi.get(), pMinusOne.get(), qMinusOne.get(), scratch.get()));
    const Number d(BN_mod_inverse(nullptr, ToNumber(exponent).get(), phi.get(), scratch.get()));
    CheckOpenSsl(d != nullptr);
    return ToBytes(d, static_cast<size_t>(BN_num_bytes(d.get())));
}

RsaKey RsaKey::FromPrivateExponent(ByteView modulus, ByteView exponent, ByteView privateExponent) {
    const Number n = ToNumber(modulus), e = ToNumber(exponent), d = ToNumber(privateExponent);
    Require(BN_is_odd(n.get()) && !BN_is_zero(d.get()), sw::WrongData);
    auto factors = Factor(n, e, d);
    Require(factors.has_value(), sw::WrongData);
    const auto& [p, q] = *factors;
    const Scratch scratch(BN_CTX_new());
    Number pMinusOne(BN_dup(p.get())), qMinusOne(BN_dup(q.get())), dP(BN_new()), dQ(BN_new());
    const Number qInverse(BN_mod_inverse(nullptr, q.get(), p.get(), scratch.get()));
    Require(qInverse != nullptr, sw::WrongData);
    CheckOpenSsl(BN_sub_word(pMinusOne.get(), 1) && BN_sub_word(qMinusOne.get(), 1) &&
                 BN_mod(dP.get(), d.get(), pMinusOne.get(), scratch.get()) &&
                 BN_mod(dQ.get(), d.get(), qMinusOne.get(), scratch.get()));
    RsaKey key{.modulus = Unsigned(n),
               .exponent = Unsigned(e),
               .p = Unsigned(p),
               .q = Unsigned(q),
               .dP = Unsigned(dP),
               .dQ = Unsigned(dQ),
               .qInverse = Unsigned(qInverse)};
    Require(key.IsConsistent(), sw::WrongData);
    return key;
}

RsaKey RsaKey::FromCrt(ByteView p, ByteView q, ByteView dP, ByteView dQ, ByteView qInverse) {
    const Scratch scratch(BN_CTX_new());
    Number n(BN_new());
    CheckOpenSsl(BN_mul(n.get(), ToNumber(p).get(), ToNumber(q).get(), scratch.get()));
    Require(!BN_is_zero(n.get()) && !dP.empty() && !dQ.empty() && !qInverse.empty(), sw::WrongData);
    const auto bytes = [](ByteView number) { return Bytes(number.begin(), number.end()); };
    return {.modulus = Unsigned(n),
            .p = bytes(p),
            .q = bytes(q),
            .dP = bytes(dP),
            .dQ = bytes(dQ),
            .qInverse = bytes(qInverse)};
}

RsaKey RsaKey::FromPrimes(ByteView p, ByteView q, ByteView exponent) {
    const Scratch scratch(BN_CTX_new());
    const Number first = ToNumber(p);
    const Number second = ToNumber(q);
    Number n(BN_new());
    Number d(BN_new());
    Number phi(BN_new());
    Number p1(BN_dup(first.get()));
    Number q1(BN_dup(second.get()));
    Number dP(BN_new());
    Number dQ(BN_new());
    Number qInverse(BN_new());
    Require(BN_cmp(first.get(), second.get()) != 0 && BN_num_bits(first.get()) > 8 && BN_num_bits(second.get()) > 8,
            sw::WrongData);
    CheckOpenSsl(BN_mul(n.get(), first.get(), second.get(), scratch.get()) && BN_sub_word(p1.get(), 1) &&
                 BN_sub_word(q1.get(), 1) && BN_mul(phi.get(), p1.get(), q1.get(), scratch.get()));
    Require(BN_mod_inverse(d.get(), ToNumber(exponent).get(), phi.get(), scratch.get()) != nullptr &&
                BN_mod_inverse(qInverse.get(), second.get(), first.get(), scratch.get()) != nullptr,
            sw::WrongData);
    CheckOpenSsl(BN_nnmod(dP.get(), d.get(), p1.get(), scratch.get()) &&
                 BN_nnmod(dQ.get(), d.get(), q1.get(), scratch.get()));
    RsaKey key{.modulus = Unsigned(n),
               .exponent = Unsigned(ToNumber(exponent)),
               .p = Unsigned(first),
               .q = Unsigned(second),
               .dP = Unsigned(dP),
               .dQ = Unsigned(dQ),
               .qInverse = Unsigned(qInverse)};
    Require(key.IsConsistent(), sw::WrongData);
    return key;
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

Bytes RsaKey::SignPadded(ByteView message) const {
    return Apply(SignatureBlock(message, modulus.size()));
}

Bytes RsaKey::DecryptPadded(ByteView cryptogram) const {
    return MessageOfBlock(Apply(cryptogram));
}

Bytes ApplyPrivateExponent(ByteView modulus, ByteView privateExponent, ByteView block) {
    Require(block.size() == modulus.size(), sw::WrongLength);
    const Number input = ToNumber(block);
    Require(BN_cmp(input.get(), ToNumber(modulus).get()) < 0, sw::WrongData);
    return ToBytes(Power(input, privateExponent, modulus), modulus.size());
}

Bytes SignatureBlock(ByteView message, size_t size) {
    Require(!message.empty() && message.size() + 3 + kShortestPadding <= size, sw::WrongLength);
    return Join({Hex("0001"), Bytes(size - message.size() - 3, 0xFF), Hex("00"), message});
}

Bytes MessageOfBlock(ByteView block) {
    Cursor in(block);
    in.Expect(Hex("0002"));
    const Bytes rest = in.TakeRest();
    const auto separator = std::find(rest.begin(), rest.end(), 0);
    Require(separator != rest.end() && static_cast<size_t>(separator - rest.begin()) >= kShortestPadding,
            sw::WrongData);
    return Bytes(separator + 1, rest.end());
}

Bytes RsaKey::PublicKeyObject() const {
    return Tlv(public_key::Template, {Tlv(public_key::Modulus, modulus), Tlv(public_key::Exponent, exponent)});
}

CertifiedKey CertifiedKey::Generate(size_t bits, const std::string& commonName) {
    const KeyPair key = GenerateRsa(bits);
    return {NumbersOf(key), SelfSignedCertificate(key, commonName)};
}

EcKey EcKey::Generate(const std::string& curve) {
    return EcKeyOf(GenerateEc(curve));
}

CertifiedEcKey CertifiedEcKey::Generate(const std::string& curve, const std::string& commonName) {
    const KeyPair key = GenerateEc(curve);
    return {EcKeyOf(key), SelfSignedCertificate(key, commonName)};
}

Bytes EcKey::Sign(ByteView digest) const {
    Require(!digest.empty(), sw::WrongLength);
    const KeyPair key = PrivateEcKey(*this);
    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new(key.get(), nullptr));

    auto size = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
    Bytes signature(size);
    CheckOpenSsl(EVP_PKEY_sign_init(context.get()) > 0 &&
                 EVP_PKEY_sign(context.get(), signature.data(), &size, digest.data(), digest.size()) > 0);
    signature.resize(size);
    return signature;
}

Bytes EcKey::SignPlain(ByteView digest) const {
    const Bytes der = Sign(digest);
    const uint8_t* in = der.data();
    const Owned<ECDSA_SIG, ECDSA_SIG_free> signature(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(der.size())));
    CheckOpenSsl(signature != nullptr);
    const auto size = static_cast<size_t>(EVP_PKEY_get_bits(PrivateEcKey(*this).get()) + 7) / 8;
    Bytes plain(2 * size);
    CheckOpenSsl(BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), plain.data(), static_cast<int>(size)) > 0 &&
                 BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), plain.data() + size, static_cast<int>(size)) > 0);
    return plain;
}

Bytes EcKey::Agree(ByteView point) const {
    const KeyPair key = PrivateEcKey(*this);
    char group[80];
    CheckOpenSsl(EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr));
    Bytes pointCopy(point.begin(), point.end());
    OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, pointCopy.data(), pointCopy.size()),
        OSSL_PARAM_construct_end()};
    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> making(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    CheckOpenSsl(making && EVP_PKEY_fromdata_init(making.get()) > 0);
    Require(EVP_PKEY_fromdata(making.get(), &made, EVP_PKEY_PUBLIC_KEY, parameters) > 0, sw::WrongData);
    const KeyPair peer(made);

    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new(key.get(), nullptr));
    CheckOpenSsl(context && EVP_PKEY_derive_init(context.get()) > 0);
    Require(EVP_PKEY_derive_set_peer(context.get(), peer.get()) > 0, sw::WrongData);
    size_t size = 0;
    CheckOpenSsl(EVP_PKEY_derive(context.get(), nullptr, &size) > 0);
    Bytes secret(size);
    CheckOpenSsl(EVP_PKEY_derive(context.get(), secret.data(), &size) > 0);
    secret.resize(size);
    return secret;
}

}  // namespace sim
