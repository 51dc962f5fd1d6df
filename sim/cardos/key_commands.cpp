#include <openssl/bn.h>

#include <algorithm>

#include "sim/cardos/cardos.h"
#include "sim/cardos/elliptic_curves.h"
#include "sim/core/key.h"
#include "sim/core/openssl.h"

// The key objects of a key DF, by class and the key's number: a key of up to 1024 bits is its modulus (class 20) and
// private exponent (21), each as a length byte, 00 and the number; a larger one is p, q, dP, dQ and qInv (20 to 24) as
// bare numbers; a secret key is class 20 alone; an EC key is class 20 holding E0 02 00 02 and 87 with the unused
// bits of the order and the private value. Class 20's control parameters tell them apart.

namespace sim::cardos {
namespace {

using Number = Owned<BIGNUM, BN_free>;
using Scratch = Owned<BN_CTX, BN_CTX_free>;

enum KeyClass : uint8_t { kModulusOrP = 0x20, kExponentOrQ = 0x21, kDp = 0x22, kDq = 0x23, kQInverse = 0x24 };
// The third byte of a secret key's control parameters is its algorithm.
enum SecretAlgorithm : uint8_t { kDes = 0x01, kTripleDes = 0x03 };
constexpr uint8_t kPaddingIndicator = 0x01;
constexpr uint8_t kNoIndication = 0x00;
/// P1 of GENERATE KEY PAIR that also answers with the public key.
constexpr uint8_t kAnswerPublicKey = 0x80;
constexpr size_t kGenerationHeader = 8;
/// Bytes 4 to 7 of GENERATE's data, after the key object and the public-key file: 00 00 00 18 for any key, or
/// 00 10 00 18 for a key of a modulus and a private exponent.
constexpr std::string_view kGenerationParameters = "00000018";
constexpr std::string_view kExponentKeyGenerationParameters = "00100018";
constexpr std::string_view kPublicExponent = "010001";
constexpr std::string_view kEcPrivateKeyPrefix = "e0020002";
constexpr uint8_t kEcPrivateValue = 0x87;
constexpr uint8_t kPublicPoint = 0x86;
/// The record EF of an EC key's DF that holds the domain parameters.
constexpr uint16_t kDomainFile = 0x0002;

Number ToNumber(ByteView bytes) {
    return Number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

Bytes ToBytes(const BIGNUM* number, size_t size) {
    Bytes bytes(size);
    CheckOpenSsl(BN_bn2binpad(number, bytes.data(), static_cast<int>(size)) >= 0);
    return bytes;
}

Bytes Minimal(const BIGNUM* number) {
    return ToBytes(number, static_cast<size_t>(BN_num_bytes(number)));
}

/// A length byte, 00 and the number without a leading zero.
Bytes Encoded(ByteView number) {
    while (!number.empty() && number.front() == 0) number = number.subspan(1);
    return Join({Bytes{static_cast<uint8_t>(number.size() + 1), 0x00}, number});
}

Bytes Decoded(ByteView encoded) {
    Cursor in(encoded);
    Require(in.U8() == in.Left(), sw::WrongData);
    in.Expect({0x00});
    return in.TakeRest();
}

Bytes PublicKeyTemplate(const Bytes& modulus, const Bytes& exponent) {
    return Tlv(public_key::Template, {Tlv(public_key::Modulus, modulus), Tlv(public_key::Exponent, exponent)});
}

/// The answer to GENERATE of a key of up to 1024 bits: 7F49 with single length bytes and each number after 00.
Bytes ShortPublicKeyTemplate(const Bytes& modulus, const Bytes& exponent) {
    const Bytes inner = Join({Bytes{0x81}, Encoded(modulus), Bytes{0x82}, Encoded(exponent)});
    return Join({Hex("7f49"), Bytes{static_cast<uint8_t>(inner.size())}, inner});
}

}  // namespace

Answer CardOs::Compute(const Command& command) {
    RequireFormatted();
    const uint16_t what = command.P1P2();
    Require(what == pso::Sign || what == pso::Decipher || what == pso::Encipher, sw::WrongParameters);
    // A short command of more data would not fit the chip's T=1 block: the V4 takes it in the extended form only.
    constexpr size_t kLongestShortData = 249;
    Require(!chip_.v4 || command.extended || command.data.size() <= kLongestShortData, sw::WrongLength);
    const auto chosen = chosen_.find(what == pso::Sign ? mse::Signature : mse::Confidentiality);
    Require(chosen != chosen_.end(), sw::ConditionsNotMet);
    // Named copies rather than a structured binding, which a lambda below could not capture.
    const Bytes& directory = chosen->second.first;
    const uint8_t number = chosen->second.second;
    const Found first = FindObject(directory, ObjectKey(kModulusOrP, number), false);
    Require(first.object != nullptr, sw::ReferenceNotFound);
    DemandObject(first, operation::Use);
    const Object& key = *first.object;
    const auto part = [&](uint8_t keyClass) -> const Bytes& {
        const Found found = FindObject(directory, ObjectKey(keyClass, number), false);
        Require(found.object != nullptr, sw::ConditionsNotMet);
        return found.object->value;
    };

    if (what == pso::Sign) {
        // ECDSA over the digest as given; the curve is that of the key's DF.
        const Bytes value = key.value;
        Cursor in(value);
        in.Expect(Hex(kEcPrivateKeyPrefix));
        in.Expect({kEcPrivateValue});
        Bytes secret = in.TakeCounted();
        Require(secret.size() >= 2, sw::ConditionsNotMet);
        File* keyDirectory = FileAt(directory);
        File* domain = keyDirectory ? keyDirectory->Child(kDomainFile) : nullptr;
        const Curve* curve = domain ? CurveOf(domain->records) : nullptr;
        Require(curve != nullptr, sw::ConditionsNotMet);
        return SignEcdsa(*curve, ByteView(secret).subspan(1), command.data);
    }

    if (key.control[0] == kSecretKeyKind) {
        const uint8_t algorithm = key.control[2];
        Require((algorithm == kDes && key.value.size() == 8) ||
                    (algorithm == kTripleDes && (key.value.size() == 16 || key.value.size() == 24)),
                sw::ConditionsNotMet);
        if (what == pso::Encipher) {
            return Join({Bytes{kPaddingIndicator}, Cbc(Cipher::Des, Direction::Encrypt, key.value, Pad(command.data))});
        }
        Cursor in(command.data);
        const uint8_t indicator = in.U8();
        Require(indicator == kNoIndication || indicator == kPaddingIndicator, sw::WrongData);
        return Unpad(Cbc(Cipher::Des, Direction::Decrypt, key.value, in.TakeRest()));
    }

    Require(what == pso::Decipher, sw::ConditionsNotMet);
    Cursor in(command.data);
    Require(in.U8() == kNoIndication, sw::WrongData);
    const Bytes block = in.TakeRest();
    const Scratch scratch(BN_CTX_new());
    const Number result(BN_new());
    if (FindObject(directory, ObjectKey(kDp, number), false).object) {
        const Number p = ToNumber(part(kModulusOrP)), q = ToNumber(part(kExponentOrQ)), n(BN_new());
        // Parts that a PUT DATA made up are no key: the arithmetic needs odd primes.
        Require(BN_is_odd(p.get()) && BN_is_odd(q.get()) && !BN_is_one(p.get()) && !BN_is_one(q.get()),
                sw::ConditionsNotMet);
        CheckOpenSsl(BN_mul(n.get(), p.get(), q.get(), scratch.get()));
        const Bytes modulus = Minimal(n.get());
        Require(block.size() == modulus.size(), wrongLength_);
        const RsaKey crt{.modulus = modulus,
                         .p = part(kModulusOrP),
                         .q = part(kExponentOrQ),
                         .dP = part(kDp),
                         .dQ = part(kDq),
                         .qInverse = part(kQInverse)};
        return crt.Apply(block);
    }
    const Bytes modulus = Decoded(part(kModulusOrP));
    Require(block.size() == modulus.size(), wrongLength_);
    const Number n = ToNumber(modulus), input = ToNumber(block);
    Require(BN_cmp(input.get(), n.get()) < 0, sw::WrongData);
    CheckOpenSsl(
        BN_mod_exp(result.get(), input.get(), ToNumber(Decoded(part(kExponentOrQ))).get(), n.get(), scratch.get()));
    return ToBytes(result.get(), modulus.size());
}

Answer CardOs::GenerateRsa(const Command& command) {
    RequirePhase(Phase::Administration);
    Require(command.p1 == 0 || command.p1 == kAnswerPublicKey, sw::WrongParameters);
    Require(command.data.size() >= kGenerationHeader, sw::WrongLength);
    Cursor in(command.data);
    Require(in.U8() == kModulusOrP, sw::WrongData);
    const uint8_t number = in.U8();
    const uint16_t publicFile = in.U16();
    const Bytes parameters = in.Take(4);
    const Bytes exponentField = in.TakeRest();

    const Bytes directory = PathOf(Files().CurrentDirectory());
    const Found first = FindObject(directory, ObjectKey(kModulusOrP, number), false);
    Require(first.object != nullptr, sw::ReferenceNotFound);
    DemandObject(first, operation::Change);
    File* target = Files().CurrentDirectory().Child(publicFile);
    Require(target != nullptr && !target->IsDirectory(), sw::FileNotFound);

    // The placeholders tell the size: their lengths add up to the modulus, or the modulus object holds it encoded.
    const bool crt = FindObject(directory, ObjectKey(kDp, number), false).object != nullptr;
    Require(parameters == Hex(kGenerationParameters) || (!crt && parameters == Hex(kExponentKeyGenerationParameters)),
            sw::WrongData);
    const auto placeholder = [&](uint8_t keyClass) -> Object& {
        const Found found = FindObject(directory, ObjectKey(keyClass, number), false);
        Require(found.object != nullptr, sw::ConditionsNotMet);
        return *found.object;
    };
    const size_t bits = crt ? 8 * (placeholder(kModulusOrP).value.size() + placeholder(kExponentOrQ).value.size())
                            : 8 * (std::max<size_t>(first.object->value.size(), 2) - 2);
    Require(bits >= 512 && bits <= 2048, sw::WrongData);
    const Bytes exponent = exponentField.empty() ? Hex(kPublicExponent) : crt ? exponentField : Decoded(exponentField);
    Require(exponent == Hex(kPublicExponent), sw::WrongData);

    const RsaKey key = RsaKey::Generate(bits);
    const auto store = [&](uint8_t keyClass, Bytes value) {
        Object& object = placeholder(keyClass);
        Release(object.value.size());
        Charge(value.size());
        object.value = std::move(value);
    };
    const auto fitted = [&](uint8_t keyClass, const Bytes& value) {
        const size_t size = placeholder(keyClass).value.size();
        Require(value.size() <= size, sw::WrongData);
        return Join({Bytes(size - value.size(), 0x00), value});
    };
    if (crt) {
        store(kModulusOrP, fitted(kModulusOrP, key.p));
        store(kExponentOrQ, fitted(kExponentOrQ, key.q));
        store(kDp, fitted(kDp, key.dP));
        store(kDq, fitted(kDq, key.dQ));
        store(kQInverse, fitted(kQInverse, key.qInverse));
    } else {
        store(kModulusOrP, Encoded(key.modulus));
        store(kExponentOrQ, Encoded(key.PrivateExponent()));
    }

    if (target->type == File::Type::Records) {
        for (const Bytes& record :
             {Join({Bytes{0x10}, Bytes{static_cast<uint8_t>(Encoded(key.modulus).size())}, Encoded(key.modulus)}),
              Join({Bytes{0x11}, Bytes{static_cast<uint8_t>(Encoded(key.exponent).size())}, Encoded(key.exponent)})}) {
            Require(
                RecordBytes(*target) + record.size() <= NodeOf(*target).size && record.size() <= Files().FreeMemory(),
                sw::NoMemory);
            target->records.push_back(record);
        }
    } else {
        const Bytes publicKey = PublicKeyTemplate(key.modulus, key.exponent);
        Require(publicKey.size() <= target->content.size(), sw::NoMemory);
        std::copy(publicKey.begin(), publicKey.end(), target->content.begin());
    }
    if (command.p1 != kAnswerPublicKey) return {};
    return crt ? PublicKeyTemplate(key.modulus, key.exponent) : ShortPublicKeyTemplate(key.modulus, key.exponent);
}

Answer CardOs::GenerateEc(const Command& command) {
    RequirePhase(Phase::Administration);
    Require(command.P1P2() == 0, sw::WrongParameters);
    Cursor in(command.data);
    Require(in.U8() == kModulusOrP, sw::WrongData);
    const uint8_t number = in.U8();
    const uint16_t publicFile = in.U16();
    in.ExpectEnd();

    File& here = Files().CurrentDirectory();
    const Found found = FindObject(PathOf(here), ObjectKey(kModulusOrP, number), false);
    Require(found.object != nullptr, sw::ReferenceNotFound);
    DemandObject(found, operation::Change);
    File* domain = here.Child(kDomainFile);
    const Curve* curve = domain && domain->type == File::Type::Records ? CurveOf(domain->records) : nullptr;
    Require(curve != nullptr, sw::ConditionsNotMet);
    File* target = here.Child(publicFile);
    Require(target != nullptr && target->type == File::Type::Records, sw::FileNotFound);

    const EcKeyPair pair = GenerateEcKey(*curve);
    const size_t size = curve->p.size();
    const Bytes coordinateHeader{static_cast<uint8_t>(size + 1), curve->unusedBits};
    const ByteView point(pair.point);
    const Bytes record = Join({Bytes{kPublicPoint, static_cast<uint8_t>(2 * size + 4)}, coordinateHeader,
                               point.subspan(1, size), coordinateHeader, point.subspan(1 + size, size)});
    Require(RecordBytes(*target) + record.size() <= NodeOf(*target).size && record.size() <= Files().FreeMemory(),
            sw::NoMemory);

    Object& object = *found.object;
    const Bytes value =
        Join({Hex(kEcPrivateKeyPrefix), Bytes{kEcPrivateValue},
              Bytes{static_cast<uint8_t>(pair.privateValue.size() + 1), curve->unusedBits}, pair.privateValue});
    Release(object.value.size());
    Charge(value.size());
    object.value = value;
    target->records.push_back(record);
    return {};
}

}  // namespace sim::cardos
