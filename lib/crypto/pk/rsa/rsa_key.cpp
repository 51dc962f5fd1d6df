/*
 * Holds an RSA key as a ring for its modulus, two primes, two exponents and the wanted sizes, and
 * adjusts them to each other as they are set one by one. A prime or exponent of zero is one not
 * set, and a ring of modulus 1 stands for no modulus. Setting the modulus, its size or a prime's
 * size drops the primes, so those come first, then the primes, then e, and d last. Generate fills
 * in what is missing, and CreateAlgorithm passes the ring, one exponent and a cloned component on.
 */
#include "lib/crypto/pk/rsa/rsa_key.h"

#include "lib/core/random.h"
#include "lib/crypto/pk/key_format.h"
#include "lib/crypto/pk/pkcs8.h"
#include "lib/crypto/pk/rsa/rsa_algorithms.h"
#include "lib/math/primes.h"

namespace tul {
namespace {

constexpr char kSetParam[] = "RSAKey::SetParam";
constexpr char kGetParam[] = "RSAKey::GetParam";
constexpr char kGenerate[] = "RSAKey::Generate";
constexpr char kCreateAlgorithm[] = "RSAKey::CreateAlgorithm";

/// The body of the library's own form.
enum Field : size_t { kPaddingName, kPaddingSettings, kEncoderName, kEncoderSettings, kN, kE, kD, kP, kQ };

void Require(bool condition, const char* what, const char* where) {
    if (!condition) throw KeyException(what, where);
}

int32_t SizeOf(const Integer& number) {
    return static_cast<int32_t>(number.BitLength());
}

bool AreCoprime(const Integer& a, const Integer& b) {
    return Integer().SetGCD(a, b).IsOne();
}

bool IsNumber(KeyParam id) {
    return id == KeyParam::PrivateKey || id == KeyParam::PublicKey || id == KeyParam::Modulus ||
           id == KeyParam::PrimeP || id == KeyParam::PrimeQ;
}

/// A prime that suits the public exponent, if there is one yet. With the two top bits set, the size of a product of two
/// is the sum of their sizes.
Integer RandomPrime(size_t bits, const Integer& e, IRNGAlg& generator) {
    const Integer limit = Integer::PowerOfTwo(bits);
    while (true) {
        Integer prime = RandomBelow(limit, generator, 0);
        // With 8 bits the number is at least 192, and 192 * 192 = 36864 already needs 16 bits. Bit
        // 0 makes it odd.
        for (const size_t bit : {bits - 1, bits - 2, size_t{0}}) prime.SetBit(bit);
        // The search for the next prime can run past the limit, hence the second test. An e
        // coprime to p - 1 and to q - 1 is coprime to phi, so Generate can invert it.
        if (prime.NextProbablePrime() && prime < limit && (e.IsZero() || AreCoprime(e, prime - 1))) return prime;
    }
}

Integer RandomPublicExponent(size_t bits, const Integer& phi, IRNGAlg& generator) {
    // Of the few numbers that a very small size allows, none may be coprime to phi.
    constexpr int kAttempts = 1000;
    // With 3 bits only 5 and 7 qualify, and a phi that is divisible by 35 rules out both. The
    // bound on attempts turns this into an exception instead of an endless loop.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Integer e = RandomBelow(Integer::PowerOfTwo(bits), generator, 0);
        e.SetBit(0);
        if (e > 3 && AreCoprime(e, phi)) return e;
    }
    throw KeyException("PUBLICSIZE too small", kGenerate);
}

}  // namespace

RSAKey::RSAKey(const Blob& encoded) {
    RSAKey::Import(encoded);
}

std::unique_ptr<IKey> RSAKey::Clone() const {
    try {
        return tulnew<RSAKey>(*this);
    } catch (const LogicalException&) {
        throw KeyException("wrong construct", "RSAKey::RSAKey");
    }
}

void RSAKey::Import(const Blob& encoded) {
    const BERCoder key = BERCoder::Decode(encoded);
    Require(key.getTag() == tag::Sequence && key.getSize() >= 2, "wrong format", "RSAKey::Import");
    // The size test above lets the elements 0 and 1 be read. PKCS8 sets its values through
    // SetParam, in an order that suits the setters.
    if (pk::BeginsLikePKCS8(key)) return PKCS8::importToRsaKey(*this, encoded);

    const BERCoder& body = key[1];
    padding_.SetByName(ParameterText(body[kPaddingName].getValue()));
    padding_->Import(body[kPaddingSettings].getValue());
    encoder_.SetByName(ParameterText(body[kEncoderName].getValue()));
    encoder_->Import(body[kEncoderSettings].getValue());

    const Integer n = pk::NumberOf(body[kN]);
    e_ = pk::NumberOf(body[kE]);
    // A public export ends after e and has 6 elements, a private one without primes has 7, and one
    // with primes has 9. A missing d becomes 0, which PrivateExponent refuses.
    d_ = body.getSize() > kD ? pk::NumberOf(body[kD]) : Integer();
    if (body.getSize() > kP) {
        SetPrimes(pk::NumberOf(body[kP]), pk::NumberOf(body[kQ]));
    } else {
        // This also drops primes that the key held before the import.
        SetModulus(n);
    }
    modulusSize_ = SizeOf(n);
    publicSize_ = SizeOf(e_);
}

Blob RSAKey::Export(KeyExportType type) const {
    Require(type != KeyExportType::Secret, "type  SECRET not supported.", "RSAKey::Export");
    if (type == KeyExportType::PKCS8) return PKCS8::exportRsaKey(*this);

    BERCoder body = ber::Sequence();
    pk::AppendComponent(body, *this, KeyParam::Padding, GetPadding().Export());
    pk::AppendComponent(body, *this, KeyParam::Encoding, GetEMSA().Export());
    // The two components fill elements 0 to 3, so the modulus at kN = 4 comes next.
    body[kN] = pk::NumberElement(ring_->GetModulus());
    body[kE] = pk::NumberElement(e_);
    if (type == KeyExportType::Default || type == KeyExportType::Private) {
        // A key that has only its public half writes 0 here, which Import takes for no private
        // exponent.
        body[kD] = pk::NumberElement(d_);
        if (HasPrimes()) {
            body[kP] = pk::NumberElement(p_);
            body[kQ] = pk::NumberElement(q_);
        }
    }
    return pk::EncodeKey(*this, std::move(body));
}

void RSAKey::SetParam(KeyParam id, std::string_view text) {
    if (id == KeyParam::Padding) return SetPadding(text);
    if (id == KeyParam::Encoding) return encoder_.SetByName(text);
    if (id == KeyParam::Hash) return GetEMSA().SetParam(id, text);
    Require(IsNumber(id), "unknown parameter id", kSetParam);
    SetNumber(id, Integer(text));
}

void RSAKey::SetParam(KeyParam id, const Blob& value) {
    if (IsNumber(id)) return SetNumber(id, Integer::FromTwosComplement(value));
    if (id == KeyParam::Salt) return GetEMSA().SetParam(id, value);
    // What remains is a name or an id that the text overload refuses.
    SetParam(id, ParameterText(value));
}

void RSAKey::SetParam(KeyParam id, int32_t value) {
    switch (id) {
        case KeyParam::PublicSize:
            return SetPublicSize(value);
        case KeyParam::ModulusSize:
            Require(value >= kMinimumModulusSize, "value is too small", "RSAKey::SetParam(MODULOSIZE, value)");
            // The 0 also forgets a chosen prime size, so the modulus size has to be set before the
            // size of a prime.
            return SetSizes(value, 0);
        case KeyParam::PrimePSize:
            return SetSizes(modulusSize_, CheckedPrimeSize(value, "RSAKey::SetParam(PRIME_P_SIZE, value)"));
        // Only the size of p is stored. For a modulus of 2048 bits, a q of 1000 bits is kept as a
        // p of 1048.
        case KeyParam::PrimeQSize:
            return SetSizes(modulusSize_,
                            modulusSize_ - CheckedPrimeSize(value, "RSAKey::SetParam(PRIME_Q_SIZE, value)"));
        case KeyParam::SaltLength:
            return GetEMSA().SetParam(id, value);
        default:
            throw KeyException("unknown id", kSetParam);
    }
}

int32_t RSAKey::GetParam(KeyParam id) const {
    if (id == KeyParam::PublicSize) return publicSize_;
    if (id == KeyParam::ModulusSize) return modulusSize_;
    if (id == KeyParam::PrimePSize) return primePSize_;
    // A size of 0 means that no split was chosen, and it is reported as 0 for both primes.
    if (id == KeyParam::PrimeQSize) return primePSize_ == 0 ? 0 : modulusSize_ - primePSize_;
    throw KeyException("unknown id", kGetParam);
}

void RSAKey::GetParam(KeyParam id, Blob& value) const {
    value = [&] {
        if (id == KeyParam::Padding) return pk::RequireName(padding_.Name(), "bad padding", kGetParam);
        if (id == KeyParam::Encoding) return pk::RequireName(encoder_.Name(), "bad encoder", kGetParam);
        if (id == KeyParam::Hash) return GetEMSA().GetBlobParam(id);
        if (id == KeyParam::PrivateKey) return d_.Export();
        if (id == KeyParam::PublicKey) return e_.Export();
        if (id == KeyParam::Modulus) return ring_->GetModulus().Export();
        if (id == KeyParam::PrimeP) return p_.Export();
        if (id == KeyParam::PrimeQ) return q_.Export();
        throw KeyException("unknown id", kGetParam);
    }();
}

void RSAKey::SetNumber(KeyParam id, const Integer& value) {
    if (id == KeyParam::PrivateKey) return SetPrivateExponent(value);
    if (id == KeyParam::PublicKey) return SetPublicExponent(value);
    if (id == KeyParam::Modulus) return SetModulus(value);
    // A prime that arrives alone is only stored, and the ring is built when the second one comes.
    // Until then Generate refuses the key.
    if (id == KeyParam::PrimeP && !q_.IsZero()) return SetPrimes(value, q_);
    if (id == KeyParam::PrimeQ && !p_.IsZero()) return SetPrimes(p_, value);
    (id == KeyParam::PrimeP ? p_ : q_) = value;
}

// Without primes there is no phi to test against, so any positive d is taken and e stays as it is.
// With them, e is kept if it fits d and computed otherwise.
void RSAKey::SetPrivateExponent(const Integer& d) {
    Require(d > 0, "PRIVATEKEY <= 0", kSetParam);
    if (HasPrimes()) {
        Require(d < ring_->GetModulus(), "PRIVATEKEY >= n", kSetParam);
        Require(AreCoprime(d, ring_->GetPhi()), "invalid PRIVATEKEY: gcd(PRIVATEKEY, (p-1)*(q-1)) != 1", kSetParam);
        // Most software takes d modulo lcm(p - 1, q - 1). Its inverse modulo phi would be a huge e that works, but is
        // not the one in the key's certificate.
        const Integer lambda = ring_->GetPhi() / Integer().SetGCD(p_ - 1, q_ - 1);
        // For p = 7 and q = 13, phi is 72 and lambda is 12. From d = 5 this gives e = 5, where the
        // inverse modulo 72 would be 29. An e of 0 fails the test, so a missing one is computed as
        // well.
        if (!(e_ * d % lambda).IsOne()) e_ = d.InverseMod(lambda);
        publicSize_ = SizeOf(e_);
    }
    d_ = d;
}

void RSAKey::SetPublicExponent(const Integer& e) {
    const Integer& n = ring_->GetModulus();
    Require(e >= 3, "PUBLICKEY < 3", kSetParam);
    Require(e.IsOdd(), "PUBLICKEY is even", kSetParam);
    Require(SizeOf(e) <= modulusSize_, "PUBLICKEY too big (e_bitlength > n_bitlength)", kSetParam);
    // A modulus of 1 only marks that none is set yet, so it does not bound e.
    Require(n.IsOne() || e < n, "PUBLICKEY >= n", kSetParam);
    if (HasPrimes()) {
        Require(AreCoprime(e, ring_->GetPhi()), "invalid PUBLICKEY: gcd(PUBLICKEY, (p-1)*(q-1)) != 1", kSetParam);
        // This replaces the private exponent, so a caller who has a d of its own must set it after
        // e. Without primes, d is left alone.
        d_ = e.InverseMod(ring_->GetPhi());
    }
    e_ = e;
    publicSize_ = SizeOf(e);
}

void RSAKey::SetModulus(const Integer& n) {
    // The ring is made before anything changes, so a number that it refuses leaves the key as it
    // was. It is stored last because SetSizes puts the empty ring in its place.
    ModuloRing ring = CreateModuloRing(n);
    SetSizes(SizeOf(n), 0);
    ring_ = std::move(ring);
}

void RSAKey::SetPrimes(const Integer& p, const Integer& q) {
    // The modulus now follows from the primes and replaces one set earlier. The exponents are not
    // adjusted here, which is why they are set after the primes.
    ring_ = CreateModuloRing(p, q);
    p_ = p;
    q_ = q;
    modulusSize_ = SizeOf(ring_->GetModulus());
    primePSize_ = 0;
}

void RSAKey::SetPublicSize(int32_t bits) {
    constexpr char kWhere[] = "RSAKey::SetParam(PUBLICSIZE, value)";
    Require(bits <= modulusSize_, "value is bigger than MODULOSIZE", kWhere);
    // Three bits are the fewest that hold an odd number above 3, as RandomPublicExponent needs.
    Require(bits > 2, "value is too small", kWhere);
    publicSize_ = bits;
    // A zero makes Generate draw a new e of this size. With primes present, d belongs to the old e
    // and goes with it.
    e_ = 0;
    if (HasPrimes()) d_ = 0;
}

void RSAKey::SetSizes(int32_t modulusSize, int32_t primePSize) {
    // The old modulus and primes no longer match the sizes. The exponents stay, so an e chosen
    // beforehand is used by the next Generate.
    ring_ = CreateModuloRing(1);
    p_ = q_ = 0;
    modulusSize_ = modulusSize;
    primePSize_ = primePSize;
}

int32_t RSAKey::CheckedPrimeSize(int32_t bits, const char* where) const {
    Require(bits >= kMinimumPrimeSize, "value is too small", where);
    // The other prime gets the remaining bits, and this leaves it the minimum too.
    Require(bits <= modulusSize_ - kMinimumPrimeSize, "value is too big", where);
    return bits;
}

void RSAKey::Generate(IRNGAlg* generator) {
    // The temporary generator lives until the whole return expression is done, so it outlasts the
    // inner call.
    if (!generator) return Generate(CreateKeyRNG().get());
    Require(modulusSize_ >= kMinimumModulusSize, "MODULOSIZE too small", kGenerate);
    Require(p_.IsZero() || !q_.IsZero(), "PRIME_P is seeded, PRIME_Q not !!!", kGenerate);
    Require(q_.IsZero() || !p_.IsZero(), "PRIME_Q is seeded, PRIME_P not !!!", kGenerate);

    // Primes that are already set are kept, and so is an e. With both present, only d is computed
    // anew.
    if (!HasPrimes()) GeneratePrimes(*generator);
    const Integer& phi = ring_->GetPhi();
    if (e_.IsZero()) {
        e_ = RandomPublicExponent(static_cast<size_t>(publicSize_), phi, *generator);
        // The drawn number can be shorter than the size asked for, so the real size is recorded.
        publicSize_ = SizeOf(e_);
    }
    d_ = e_.InverseMod(phi);
}

void RSAKey::GeneratePrimes(IRNGAlg& generator) {
    // Import lets an even exponent in, and no prime suits that.
    Require(e_.IsZero() || e_.IsOdd(), "PUBLICKEY is even", kGenerate);
    const auto size = static_cast<size_t>(modulusSize_);
    // Without a chosen split, p gets the odd bit: 1025 bits become 513 for p and 512 for q.
    const size_t pSize = primePSize_ != 0 ? static_cast<size_t>(primePSize_) : (size + 1) / 2;
    const Integer p = RandomPrime(pSize, e_, generator);
    Integer q;
    // The product (p - 1) * (q - 1) is phi only for two different primes.
    do {
        q = RandomPrime(size - pSize, e_, generator);
    } while (q == p);
    // The key changes only after both primes are found, so a failed search leaves it as it was.
    ring_ = CreateModuloRing(p, q);
    p_ = p;
    q_ = q;
}

void RSAKey::Derive(const Blob&, const Blob&) {
    throw KeyException("", "RSAKey::derive");
}

// A missing exponent is reported here, when the algorithm is created, and not at its first use.
// The clones keep later changes to the key's padding or encoding away from an algorithm that is
// already running.
std::unique_ptr<IAlgorithm> RSAKey::CreateAlgorithm(AlgorithmMode mode) const {
    switch (mode) {
        case AlgorithmMode::Encrypt:
            return tulnew<pk::RSAESv1_5EncAlg>(ring_, PublicExponent(), GetPadding().Clone());
        case AlgorithmMode::Decrypt:
            return tulnew<pk::RSAESv1_5DecAlg>(ring_, PrivateExponent(), GetPadding().Clone());
        case AlgorithmMode::Sign:
            return tulnew<pk::RSASSAv1_5SignAlg>(ring_, PrivateExponent(), GetEMSA().Clone());
        default:
            throw NoSuchAlgorithmException("unsupported algorithm", kCreateAlgorithm);
    }
}

std::unique_ptr<IAlgorithm> RSAKey::CreateAlgorithm(AlgorithmMode mode, const Blob& signature) const {
    if (mode != AlgorithmMode::Verify) throw NoSuchAlgorithmException("unsupported algorithm", kCreateAlgorithm);
    return tulnew<pk::RSASSAv1_5VerAlg>(ring_, PublicExponent(), signature, GetEMSA().Clone());
}

const Integer& RSAKey::PublicExponent() const {
    Require(!e_.IsZero(), "no public key", kCreateAlgorithm);
    return e_;
}

const Integer& RSAKey::PrivateExponent() const {
    Require(!d_.IsZero(), "this is not a private key", kCreateAlgorithm);
    return d_;
}

// The private exponent reduced for the power modulo p, for PKCS8, which writes an empty result as
// 0. With d = 29 and p = 7 it is 29 % 6 = 5.
Blob RSAKey::GetExponent1() const {
    return p_.IsZero() ? Blob() : (d_ % (p_ - 1)).Export();
}

Blob RSAKey::GetExponent2() const {
    return q_.IsZero() ? Blob() : (d_ % (q_ - 1)).Export();
}

Blob RSAKey::GetCoefficient() const {
    // For p = 7 and q = 13 this is 6, since 13 * 6 = 78 leaves 1 modulo 7.
    return HasPrimes() ? q_.InverseMod(p_).Export() : Blob();
}

}  // namespace tul
