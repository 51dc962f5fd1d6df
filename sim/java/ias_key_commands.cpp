/*
 * Carries out the IAS applet's key commands, from creating SDOs to using their keys. `PutSdo` and
 * `GenerateKeyPair` change a copy of an `SdoPair` and pass it to `StoreSdos`, which keeps `sdos_`
 * and the usable slots in `Keys()` in step. `ChooseKey` notes a key and an algorithm by purpose in
 * `chosen_`; the signing, deciphering and authenticating commands then fetch the key through
 * `KeyFor`, which applies the access rule at every use. A key must therefore be stored first, then
 * chosen, then used.
 */
#include "sim/core/der.h"
#include "sim/java/ias_applet.h"

namespace sim::java {
namespace {

/// An SDO's tag is its class followed by its number.
enum SdoClass : uint32_t { kPinSdo = 0xBF81, kPrivateSdo = 0xBF90, kPublicSdo = 0xBFA0 };
// Tag 80 has two meanings: in the header A0 it is the size, in the key's content template it is
// the algorithm.
enum Tag : uint32_t {
    kHeaderList = 0x4D,
    kSdoTemplate = 0x70,
    kSize = 0x80,
    kAlgorithm = 0x80,
    kMaxTries = 0x9A,
    kTriesLeft = 0x9B,
    kHeader = 0xA0,
    kPrivateKey = 0x7F48,
};
enum Algorithm : uint8_t {
    kBareRsa = 0x00,
    kPaddedAuthentication = 0x02,
    kSha1Signature = 0x12,
    kPaddedDecipherment = 0x1A,
    kSha256Signature = 0x42,
};

constexpr uint8_t kLastSdo = 15;
// Set in a key reference, this bit marks a key of the application: SDO number 3 has reference 83,
// and XOR with the bit gives 3 again.
constexpr uint8_t kLocalReference = 0x80;
constexpr uint8_t kReadOperation = 0x01;

/// The bit of a private-key SDO's access mode that governs each use of its key.
struct UseOperation {
    uint8_t purpose;
    uint8_t operation;
};
constexpr UseOperation kUseOperations[] = {
    {mse::Signature, 0x40},
    {mse::Authentication, 0x20},
    {mse::Confidentiality, 0x10},
};
constexpr uint8_t kPkcs1PaddingIndicator = 0x81;

// One number of an RSA key: the SDO it belongs to, its tag there, and the member of `RsaKey` that
// receives it.
struct KeyPart {
    SdoClass sdo;
    uint32_t tag;
    Bytes RsaKey::*number;
};
constexpr KeyPart kKeyParts[] = {
    {kPublicSdo, public_key::Modulus, &RsaKey::modulus},
    {kPublicSdo, public_key::Exponent, &RsaKey::exponent},
    {kPrivateSdo, 0x92, &RsaKey::p},
    {kPrivateSdo, 0x93, &RsaKey::q},
    {kPrivateSdo, 0x94, &RsaKey::qInverse},
    {kPrivateSdo, 0x95, &RsaKey::dP},
    {kPrivateSdo, 0x96, &RsaKey::dQ},
};

// Together with `NumberOf` this splits a three-byte tag: BF9003 is class BF90, number 03.
uint32_t ClassOf(uint32_t tag) {
    return tag >> 8;
}

uint8_t NumberOf(uint32_t tag) {
    return static_cast<uint8_t>(tag);
}

// Every number that the table lists for this SDO must be present and no longer than the modulus
// size. The key may be half filled when a check fails, so callers pass a copy.
void FillIn(RsaKey& key, uint32_t sdo, const TlvList& content, size_t size) {
    for (const KeyPart& part : kKeyParts) {
        if (part.sdo != sdo) continue;
        const Bytes& number = content.Get(part.tag);
        Require(!number.empty() && number.size() <= size, sw::WrongData);
        key.*part.number = number;
    }
    // The modulus must have exactly the announced length: with a size of 128, a modulus with an
    // extra leading zero byte makes 129 and is refused.
    Require(sdo != kPublicSdo || key.modulus.size() == size, sw::WrongData);
}

bool Suits(uint8_t algorithm, uint8_t purpose) {
    if (purpose == mse::Authentication) return algorithm == kPaddedAuthentication;
    if (purpose == mse::Confidentiality) return algorithm == kPaddedDecipherment;
    // What remains is a signature, since `ChooseKey` has already refused purposes other than the
    // three.
    return algorithm == kBareRsa || algorithm == kSha1Signature || algorithm == kSha256Signature;
}

/// RFC 8017, 9.2. The last byte before the digest is its length.
Bytes DigestInfo(uint8_t algorithm, const Bytes& digest) {
    // Anything but SHA-1 gets the SHA-256 prefix, so bare RSA must be dealt with before the call.
    // The prefixes end in 14 and 20, which demand digests of 20 and 32 bytes.
    const Bytes start =
        Hex(algorithm == kSha1Signature ? "3021300906052b0e03021a05000414" : "3031300d060960864801650304020105000420");
    Require(digest.size() == start.back(), sw::WrongLength);
    return Join({start, digest});
}

}  // namespace

Answer IasApplet::GetSdo(const Command& command) {
    Require(command.P1P2() == kInCurrentDirectory, sw::WrongParameters);
    // The request nests the wanted part in the SDO's tag, as in 4D 08 70 06 BF 90 03 02 A0 80. For
    // a 1024-bit key the answer is 70 0A BF 90 03 06 A0 04 80 02 00 80.
    const TlvList wanted = TlvList(command.data).Inside(kHeaderList).Inside(kSdoTemplate);
    const uint32_t tag = wanted.OnlyTag();
    return Tlv(kSdoTemplate, Tlv(tag, SdoPart(tag, wanted.Get(tag))));
}

/// `wanted` is the tag of the part, followed by 80 for "all of it".
Bytes IasApplet::SdoPart(uint32_t tag, const Bytes& wanted) {
    const bool header = wanted == Hex("a0 80");
    // The key itself can be asked for only from a public SDO; a PIN or a private SDO yields
    // nothing but its header.
    Require(header || (wanted == Hex("7f49 80") && ClassOf(tag) == kPublicSdo), sw::WrongData);
    if (ClassOf(tag) == kPinSdo) {
        const Pin& pin = PinStore().At(NumberOf(tag));
        return Tlv(kHeader, {der::Small(kMaxTries, pin.maxTries), der::Small(kTriesLeft, pin.triesLeft)});
    }

    Require((ClassOf(tag) == kPublicSdo || ClassOf(tag) == kPrivateSdo) && sdos_.contains(NumberOf(tag)),
            sw::ReferenceNotFound);
    // The `contains` check above matters here, because `operator[]` would add an empty pair for an
    // unknown number.
    const SdoPair& sdos = sdos_[NumberOf(tag)];
    const size_t size = ClassOf(tag) == kPublicSdo ? sdos.publicSize : sdos.privateSize;
    Require(size != 0, sw::ReferenceNotFound);
    if (header) return Tlv(kHeader, Tlv(kSize, BigEndian16(size)));
    // An SDO may exist before its key does, when it was created with the algorithm alone or
    // emptied by `DeleteKey`.
    Require(!sdos.key.modulus.empty(), sw::ConditionsNotMet);
    return sdos.key.PublicKeyObject();
}

/// A header creates the SDO. Its content is the key's numbers, or only the algorithm of a key yet to be generated.
Answer IasApplet::PutSdo(const Command& command) {
    Require(command.P1P2() == kInCurrentDirectory, sw::WrongParameters);
    DemandUser();
    const TlvList outer = TlvList(command.data).Inside(kSdoTemplate);
    const uint32_t tag = outer.OnlyTag();
    const uint8_t number = NumberOf(tag);
    const bool isPublic = ClassOf(tag) == kPublicSdo;
    Require((isPublic || ClassOf(tag) == kPrivateSdo) && number <= kLastSdo, sw::WrongData);

    const TlvList sdo = outer.Inside(tag);
    const uint32_t contentTag = isPublic ? public_key::Template : kPrivateKey;
    const bool creates = sdo.Has(kHeader);
    // Work goes on in a copy, so a check that fails further down leaves the stored pair untouched.
    // `size` refers into that copy, and setting it creates the half in question.
    SdoPair sdos = sdos_.contains(number) ? sdos_[number] : SdoPair{};
    size_t& size = isPublic ? sdos.publicSize : sdos.privateSize;
    if (creates) {
        Require(size == 0, sw::FileExists);
        Require(!otherMaker_ || sdo.Has(contentTag), sw::WrongData);
        const TlvList header = sdo.Inside(kHeader);
        // `SdoPart` asks for no PIN, so a header that restricts reading is not accepted.
        Require(RuleFor(header, kReadOperation).always, sw::WrongData);
        size = header.Number(kSize, 2);
        // The size counts bytes, which allows moduli of 512 to 2048 bits.
        Require(size >= 64 && size <= 256, sw::WrongData);
        if (!isPublic)
            for (const UseOperation& use : kUseOperations) sdos.use[use.purpose] = RuleFor(header, use.operation);
    }
    Require(size != 0, sw::ReferenceNotFound);

    // Content may be missing only while the SDO is being created; without a header it is what the
    // command is for.
    if (!creates || sdo.Has(contentTag)) {
        const TlvList content = sdo.Inside(contentTag);
        if (content.Has(kAlgorithm)) {
            Require(!otherMaker_, sw::NotSupported);
        } else {
            // A new public modulus may leave the pair inconsistent for a while, but updating an
            // existing private SDO must result in a consistent key. To replace a key, write the
            // public half first.
            FillIn(sdos.key, ClassOf(tag), content, size);
            // A new SDO may hold any numbers, just to reserve their room.
            Require(isPublic || creates || sdos.key.IsConsistent(), sw::WrongData);
        }
    }
    StoreSdos(number, sdos);
    return {};
}

void IasApplet::StoreSdos(uint8_t number, const SdoPair& sdos) {
    sdos_[number] = sdos;
    const auto reference = static_cast<uint8_t>(kLocalReference | number);
    // The old slot goes first, so that no outdated key stays usable when the new numbers are
    // incomplete or do not fit together. A secret key under the same reference is lost as well.
    Keys().erase(reference);
    if (sdos.key.IsConsistent()) PutKey(reference, {.rsa = sdos.key});
}

Answer IasApplet::GenerateKeyPair(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    DemandUser();
    Cursor in(command.data);
    // The data is exactly 70 03 BF 90 and the number, where 03 counts the bytes of the tag.
    in.Expect(Join({Bytes{kSdoTemplate, 3}, BigEndian16(kPrivateSdo)}));
    const uint8_t number = in.U8();
    in.ExpectEnd();
    Require(sdos_.contains(number), sw::ReferenceNotFound);
    SdoPair sdos = sdos_[number];
    // A stored pair has at least one size that is not 0, so equal sizes also mean that both SDOs
    // exist.
    Require(sdos.publicSize == sdos.privateSize, sw::ConditionsNotMet);
    sdos.key = RsaKey::Generate(8 * sdos.publicSize);
    StoreSdos(number, sdos);
    return {};
}

Answer IasApplet::ImportSecretKey(const Command& command) {
    DemandUser();
    Require(command.p1 & kLocalReference, sw::WrongParameters);
    // A secret key may replace another secret key, but not an RSA key, whose numbers also live in
    // `sdos_`.
    Require(!Keys().contains(command.p1) || !KeyAt(command.p1).rsa, sw::FileExists);
    PutKey(command.p1, {.secret = SecretKeyFrom(command, kUserPin), .use = Access::After({kUserPin})});
    return {};
}

Answer IasApplet::DeleteKey(const Command& command) {
    DemandUser();
    Require(command.p2 == 0, sw::WrongParameters);
    // Only the key's numbers are emptied. The sizes and use rules stay, so the SDOs can be filled
    // or generated again without a new header.
    if (KeyAt(command.p1).rsa) sdos_[command.p1 ^ kLocalReference].key = {};
    Keys().erase(command.p1);
    return {};
}

Answer IasApplet::ChooseKey(const Command& command) {
    const uint8_t purpose = command.p2;
    Require(command.p1 == mse::Set, sw::WrongParameters);
    Require(purpose == mse::Signature || purpose == mse::Confidentiality || purpose == mse::Authentication,
            sw::WrongParameters);
    // The old choice goes before the new one is checked, so a failed command leaves no key chosen
    // for this purpose.
    chosen_.erase(purpose);
    const TlvList data(command.data);
    const Choice choice{.key = static_cast<uint8_t>(data.Number(mse::PrivateKeyTag, 1)),
                        .algorithm = static_cast<uint8_t>(data.Number(mse::AlgorithmTag, 1))};
    Require(Suits(choice.algorithm, purpose), sw::WrongData);
    // Called only for its check that the key exists, before the choice is recorded.
    KeyAt(choice.key);
    chosen_[purpose] = choice;
    return {};
}

/// An RSA key, or for deciphering also a secret key.
const KeySlot& IasApplet::KeyFor(uint8_t purpose) {
    Require(chosen_.contains(purpose), sw::ConditionsNotMet);
    const KeySlot& key = KeyAt(chosen_[purpose].key);
    Require(key.rsa || purpose == mse::Confidentiality, sw::ConditionsNotMet);
    // The rule for an RSA key comes from its private SDO's header, and a use that the header did
    // not grant is `Never`. A secret key carries its rule in its slot.
    PinStore().Demand(key.rsa ? sdos_[chosen_[purpose].key ^ kLocalReference].UseFor(purpose) : key.use);
    return key;
}

Answer IasApplet::SignOrDecipher(const Command& command) {
    if (command.P1P2() == pso::Sign) {
        const RsaKey& key = *KeyFor(mse::Signature).rsa;
        const uint8_t algorithm = chosen_[mse::Signature].algorithm;
        // With bare RSA the data goes to the key as it comes, so the caller must have padded it.
        // Otherwise the data is a digest, which is wrapped and padded here.
        return algorithm == kBareRsa ? key.Apply(command.data) : key.SignPadded(DigestInfo(algorithm, command.data));
    }
    Require(command.P1P2() == pso::Decipher, sw::WrongParameters);
    const KeySlot& key = KeyFor(mse::Confidentiality);
    // For a secret key all of the data is cryptogram. For RSA the byte 81 comes first, so a
    // 1024-bit key takes 129 bytes.
    if (key.secret) return Ecb(key.secret->cipher, Direction::Decrypt, key.secret->value, command.data);
    Cursor in(command.data);
    in.Expect({kPkcs1PaddingIndicator});
    return key.rsa->DecryptPadded(in.TakeRest());
}

Answer IasApplet::InternalAuthenticate(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    // The data is padded but not wrapped in a DigestInfo. The algorithm is not looked up, since
    // `Suits` admits only one for this purpose.
    return KeyFor(mse::Authentication).rsa->SignPadded(command.data);
}

}  // namespace sim::java
