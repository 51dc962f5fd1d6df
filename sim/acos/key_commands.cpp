#include "sim/acos/acos_card.h"

namespace sim::acos {
namespace {

/// What the kind bytes and the algorithm byte of a key header make.
struct KeyModel {
    uint16_t kind;
    uint8_t algorithm;
    KeyFile::Kind keyKind;
    const char* curve;
    size_t fieldSize;
    /// For an EC key: whether only applications of the extended form take it. Otherwise it needs a chip with EC keys.
    bool extendedOnly;
};

constexpr uint16_t kRsaKind = 0xFE06;
constexpr uint16_t kEcKind = 0x0806;
constexpr uint16_t kExtendedEcKind = 0x2E07;
constexpr KeyModel kKeyModels[] = {
    {kRsaKind, 0x02, KeyFile::Kind::Rsa, "", 0, false},
    {kEcKind, 0x41, KeyFile::Kind::Ec, "secp160r1", 20, false},
    {kEcKind, 0x40, KeyFile::Kind::Ec, "prime192v1", 24, false},
    {kEcKind, 0x42, KeyFile::Kind::Ec, "secp256k1", 32, false},
    {kExtendedEcKind, 0x40, KeyFile::Kind::Ec, "prime192v1", 24, true},
    {kExtendedEcKind, 0x41, KeyFile::Kind::Ec, "secp224r1", 28, true},
    {kExtendedEcKind, 0x42, KeyFile::Kind::Ec, "prime256v1", 32, true},
};

constexpr size_t kShortestModulus = 64;
constexpr size_t kLongestModulus = 256;
constexpr size_t kLongestHash = 64;

/// P1 and P2 of the security environments that the card knows, and the algorithm that each names in tag 80.
enum Environment : uint16_t {
    kRsaSignature = 0x41A4,
    kDecipher = 0x81B8,
    kEcSignature = 0x81B6,
    kExtendedEcSignature = 0x41B6,
};
constexpr uint8_t kPkcs1Signature = 0x01;
constexpr uint8_t kEcdsa = 0x14;
enum Operation : uint16_t { kPutHash = 0x9081, kSign = 0x9E9A, kDecipherOperation = 0x8086 };

const KeyModel& ModelOf(uint16_t kind, uint8_t algorithm) {
    for (const KeyModel& model : kKeyModels) {
        if (model.kind == kind && model.algorithm == algorithm) return model;
    }
    throw Refusal{sw::WrongData};
}

}  // namespace

KeyFile& AcosApplication::KeyHere(uint8_t reference) {
    Require(Here().keys.contains(reference), sw::ReferenceNotFound);
    return Here().keys.at(reference);
}

void AcosApplication::InstallKey(Cursor& in) {
    constexpr uint16_t kLengthFlag = 0x8000;
    const uint8_t number = in.U8();
    const uint16_t length = in.U16();
    const uint8_t guard = in.U8();
    in.Expect(Hex("0000"));
    in.Expect(BigEndian16(length));
    in.Expect(Hex("810000"));
    const uint16_t kind = in.U16();
    in.Expect(Hex("8100"));
    const KeyModel& model = ModelOf(kind, in.U8());
    in.Expect(Hex("0f5a0f0000"));
    in.ExpectEnd();

    const size_t size = length & ~kLengthFlag;
    Require((length & kLengthFlag) != 0, sw::WrongData);
    if (model.keyKind == KeyFile::Kind::Rsa) {
        Require(size >= kShortestModulus && size <= kLongestModulus, sw::WrongData);
    } else {
        Require(size == model.fieldSize, sw::WrongData);
        Require(model.extendedOnly ? Here().extended : chip_.ecKeys, sw::WrongData);
    }
    Require(!Here().keys.contains(number), sw::FileExists);
    Here().keys[number] = {
        .kind = model.keyKind, .length = size, .curve = model.curve, .slot = {.use = Access::After({guard})}};
}

void AcosApplication::InstallKeyPart(uint8_t tag, Cursor& in) {
    enum Tag : uint8_t { kPrivateExponent = 0xC4, kLink = 0xC5, kModulus = 0xC6 };
    KeyFile& key = KeyHere(in.U8());
    if (tag == kLink) {
        const uint16_t id = in.U16();
        in.Expect(Hex("0000"));
        in.ExpectEnd();
        const File* file = Files().CurrentDirectory().Child(id);
        Require(file != nullptr && file->type == File::Type::Transparent, sw::FileNotFound);
        const size_t publicSize = key.kind == KeyFile::Kind::Rsa ? key.length : 2 * key.length;
        Require(file->content.size() >= publicSize, sw::NoMemory);
        key.publicFile = id;
        return;
    }
    in.Expect(Hex("0000"));
    Require(key.kind == KeyFile::Kind::Rsa && !key.IsReady(), sw::ConditionsNotMet);
    switch (tag) {
        case kPrivateExponent: {
            in.Expect(Hex("0393"));
            Bytes exponent = in.Take(in.U16());
            in.ExpectEnd();
            Require(!exponent.empty() && exponent.size() <= key.length, sw::WrongLength);
            key.privateExponent = std::move(exponent);
            break;
        }
        case kModulus: {
            Bytes modulus = in.TakeRest();
            Require(modulus.size() == key.length, sw::WrongLength);
            key.modulus = std::move(modulus);
            break;
        }
        default:
            throw Refusal{sw::WrongData};
    }
    if (key.modulus.empty() || key.privateExponent.empty()) return;
    key.slot.rsa = RsaKey::FromPrivateExponent(key.modulus, Hex("010001"), key.privateExponent);
    key.modulus.clear();
    key.privateExponent.clear();
}

Answer AcosApplication::Generate(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.empty(), sw::WrongLength);
    DemandCreator();
    KeyFile& key = KeyHere(command.p2);
    Require(key.publicFile != 0 && !key.IsReady(), sw::ConditionsNotMet);
    File* file = Files().CurrentDirectory().Child(key.publicFile);
    Require(file != nullptr, sw::FileNotFound);

    Bytes publicPart;
    if (key.kind == KeyFile::Kind::Rsa) {
        key.slot.rsa = RsaKey::Generate(8 * key.length);
        publicPart = key.slot.rsa->modulus;
    } else {
        key.slot.ec = EcKey::Generate(key.curve);
        publicPart = Join({ByteView(key.slot.ec->point).subspan(1)});
    }
    Require(publicPart.size() <= file->content.size(), sw::NoMemory);
    std::copy(publicPart.begin(), publicPart.end(), file->content.begin());
    return {};
}

Answer AcosApplication::ChooseKey(const Command& command) {
    constexpr uint32_t kKeyTag = 0x84;
    constexpr uint32_t kAlgorithmTag = 0x80;
    const TlvList choice(command.data);
    KeyFile& key = KeyHere(static_cast<uint8_t>(choice.Number(kKeyTag, 1)));
    const uint16_t environment = command.P1P2();
    switch (environment) {
        case kRsaSignature:
            Require(choice.Number(kAlgorithmTag, 1) == kPkcs1Signature, sw::WrongData);
            break;
        case kExtendedEcSignature:
            Require(choice.Number(kAlgorithmTag, 1) == kEcdsa, sw::WrongData);
            break;
        case kDecipher:
        case kEcSignature:
            Require(!choice.Has(kAlgorithmTag), sw::WrongData);
            break;
        default:
            throw Refusal{sw::WrongParameters};
    }
    const bool wantsEc = environment == kEcSignature || environment == kExtendedEcSignature;
    Require(wantsEc == (key.kind == KeyFile::Kind::Ec), sw::WrongData);
    chosenKeys_[command.p2] = static_cast<uint8_t>(choice.Number(kKeyTag, 1));
    hash_.clear();
    return {};
}

KeyFile& AcosApplication::ChosenKey(uint8_t purpose) {
    Require(chosenKeys_.contains(purpose), sw::ConditionsNotMet);
    KeyFile& key = KeyHere(chosenKeys_.at(purpose));
    Require(key.IsReady(), sw::ConditionsNotMet);
    PinStore().Demand(key.slot.use);
    return key;
}

Answer AcosApplication::InternalAuthenticate(const Command& command) {
    constexpr uint16_t kWithCurrentKey = 0x1000;
    Require(command.P1P2() == kWithCurrentKey, sw::WrongParameters);
    Require(!command.data.empty(), sw::WrongLength);
    return ChosenKey(mse::Authentication).slot.rsa->SignPadded(command.data);
}

Answer AcosApplication::SecurityOperation(const Command& command) {
    switch (command.P1P2()) {
        case kPutHash:
            Require(!command.data.empty() && command.data.size() <= kLongestHash, sw::WrongLength);
            hash_ = command.data;
            return {};
        case kSign: {
            Require(command.data.empty(), sw::WrongLength);
            Require(!hash_.empty(), sw::ConditionsNotMet);
            const KeyFile& key = ChosenKey(mse::Signature);
            return key.slot.ec->SignPlain(std::exchange(hash_, {}));
        }
        case kDecipherOperation: {
            const KeyFile& key = ChosenKey(mse::Confidentiality);
            Cursor in(command.data);
            in.Expect({0x00});
            const Bytes cryptogram = in.TakeRest();
            return Here().extended ? key.slot.rsa->Apply(cryptogram) : key.slot.rsa->DecryptPadded(cryptogram);
        }
        default:
            throw Refusal{sw::WrongParameters};
    }
}

}  // namespace sim::acos
