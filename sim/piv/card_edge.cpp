/*
 * Carries out the PIV commands on the PINs, keys and files of the application it is attached to.
 * The constructor registers one handler, which passes a command on to its method and uses up the
 * two pieces of state that last for a single command: the nonce handed to the administrator and
 * the mark of a PIN just verified. Lasting logins, the administrator's included, are kept in the
 * application's PIN store, and the methods demand them there before they use a protected key or
 * change an object.
 */
#include "sim/piv/card_edge.h"

#include <algorithm>

namespace sim::piv {
namespace {

// Tag 80 has two meanings, told apart by the template around it: the algorithm of a new key inside
// AC, and the witness inside 7C.
enum Tag : uint32_t {
    kAidTag = 0x4F,
    kContent = 0x53,
    kTagList = 0x5C,
    kPropertyTemplate = 0x61,
    kAllocationAuthority = 0x79,
    kAuthenticationTemplate = 0x7C,
    kMechanism = 0x80,
    kWitness = 0x80,
    kChallenge = 0x81,
    kResponse = 0x82,
    kKeyTemplate = 0xAC,
};
/// SP 800-78.
enum Algorithm : uint8_t {
    kDefaultTripleDes = 0x00,
    kTwoKeyTripleDes = 0x01,
    kThreeKeyTripleDes = 0x03,
    kRsa1024 = 0x06,
    kRsa2048 = 0x07,
    kAes128 = 0x08,
    kAes192 = 0x0A,
    kAes256 = 0x0C,
};

constexpr size_t kAesBlockSize = 16;
/// The registered application provider identifier, the shortest part of the AID that selects the application.
constexpr size_t kProviderIdSize = 5;
constexpr size_t kPinField = 8;
constexpr uint8_t kLogOut = 0xFF;

/// Each object is kept as a file, so that it takes memory.
uint16_t FileOf(uint32_t tag) {
    // Keeps the low 16 bits: 5FC102 becomes file C102, and 7E becomes 007E. The container tags
    // differ only in those bits, so no two of them share a file.
    return static_cast<uint16_t>(tag);
}

uint32_t ListedTag(const TlvList& data) {
    // The list names a single tag of one to three bytes: 5C 01 7E asks for 7E, and 5C 03 5F C1 02
    // for 5FC102.
    const size_t size = data.Get(kTagList).size();
    Require(size >= 1 && size <= 3, sw::WrongData);
    return data.Number(kTagList, size);
}

// Takes the whole range, also tags without a name in Object, such as 5FC104. The discovery object
// 7E lies outside it, and the callers treat it separately.
bool IsContainer(uint32_t tag) {
    return tag >= kCardAuthenticationCertificate && tag <= kIrisImages;
}

bool NeedsPin(uint32_t tag) {
    return tag == kFingerprints || tag == kFacialImage || tag == kPrintedInformation || tag == kIrisImages;
}

/// 0 for any other algorithm.
size_t RsaBits(uint32_t algorithm) {
    if (algorithm == kRsa1024) return 1024;
    return algorithm == kRsa2048 ? 2048 : 0;
}

// Ties the algorithm to the length of the key. AES takes 08 for 16 bytes, 0A for 24 and 0C for 32.
// A DES key of 16 bytes takes 01; a DES key of another length counts as three-key and takes 00 or
// 03.
bool Suits(uint8_t algorithm, const SecretKey& key) {
    if (key.cipher == Cipher::Aes) {
        constexpr std::pair<size_t, uint8_t> kAesKeys[] = {{16, kAes128}, {24, kAes192}, {32, kAes256}};
        return std::ranges::find(kAesKeys, std::pair{key.value.size(), algorithm}) != std::end(kAesKeys);
    }
    if (key.value.size() == 2 * kDesBlockSize) return algorithm == kTwoKeyTripleDes;
    return algorithm == kDefaultTripleDes || algorithm == kThreeKeyTripleDes;
}

size_t BlockSize(const SecretKey& key) {
    return key.cipher == Cipher::Aes ? kAesBlockSize : kDesBlockSize;
}

}  // namespace

std::optional<Bytes> ReadObject(Application& application, uint32_t tag) {
    // The tag is checked before the lookup because FileOf drops its upper bits: without the check,
    // 01C101 would find the file of 5FC101.
    const File* file = IsContainer(tag) || tag == kDiscovery ? application.Files().Find({FileOf(tag)}) : nullptr;
    return file ? std::optional(file->content) : std::nullopt;
}

void WriteObject(Application& application, uint32_t tag, const Bytes& content) {
    FileSystem& files = application.Files();
    if (File* file = files.Find({FileOf(tag)})) {
        // The new content may use the room of the old: a file of 100 bytes with 50 bytes free can
        // take 150. The check comes before the assignment, so a refusal changes nothing.
        Require(content.size() <= file->content.size() + files.FreeMemory(), sw::NoMemory);
        file->content = content;
    } else {
        files.Add(files.Root(), File::Transparent(FileOf(tag), content));
    }
}

void StoreKey(Application& application, uint8_t reference, RsaKey key) {
    // Only the card authentication key works without the PIN. That the signature key needs the PIN
    // afresh for each use is not part of this rule; UseKey adds it.
    const Access use = reference == kCardAuthenticationKey ? Access::Always() : Access::After({kPin});
    application.PutKey(reference, {.rsa = std::move(key), .use = use});
}

CardEdge::CardEdge(Application& application) : application_(application), pins_(application.PinStore()) {
    // The class is cleared before the handlers are added; in the other order the clearing would
    // take them away as well.
    application.Without(cla::Iso);
    for (const uint8_t instruction :
         {ins::Select, ins::GetDataObject, ins::PutDataObject, ins::Verify, ins::ChangeReferenceData,
          ins::ResetRetryCounter, ins::GenerateKeyPair, ins::GeneralAuthenticate}) {
        // The handler captures this object, which therefore has to stay in place for as long as
        // the application can receive commands.
        application.On(cla::Iso, instruction, [this](const Command& command) { return Process(command); });
    }
}

bool CardEdge::IsAid(const Bytes& aid) {
    const Bytes whole = Hex(kAid);
    // kAid has 11 bytes, so lengths from 5 to 11 can match. The upper bound also protects first(),
    // which must not ask for more bytes than there are.
    return aid.size() >= kProviderIdSize && aid.size() <= whole.size() &&
           std::ranges::equal(aid, ByteView(whole).first(aid.size()));
}

Bytes CardEdge::Properties() {
    const Bytes aid = Hex(kAid);
    // The AID is split after the provider identifier: the outer 4F holds the remaining six bytes,
    // 00 00 10 00 01 00, and the 4F inside 79 holds A0 00 00 03 08.
    return Tlv(kPropertyTemplate, {Tlv(kAidTag, {ByteView(aid).subspan(kProviderIdSize)}),
                                   Tlv(kAllocationAuthority, Tlv(kAidTag, {ByteView(aid).first(kProviderIdSize)}))});
}

Answer CardEdge::Process(const Command& command) {
    // Both values are taken out and cleared before the command is looked at, so even a refused
    // command uses them up and a nonce cannot be answered twice. Methods that set them anew do so
    // for the next command.
    const Nonce nonce = std::exchange(nonce_, {});
    const bool pinJustVerified = std::exchange(pinJustVerified_, false);
    switch (command.ins) {
        case ins::Select:
            return Select(command);
        case ins::GetDataObject:
            return GetData(command);
        case ins::PutDataObject:
            return PutData(command);
        case ins::Verify:
            return Verify(command);
        case ins::ChangeReferenceData:
            Require(command.p2 == kPin || command.p2 == kPuk, sw::ReferenceNotFound);
            return ReplaceValue(command, command.p2);
        case ins::ResetRetryCounter:
            Require(command.p2 == kPin, sw::ReferenceNotFound);
            return ReplaceValue(command, kPuk);
        case ins::GenerateKeyPair:
            return GenerateKeyPair(command);
        case ins::GeneralAuthenticate:
            return command.p2 == kAdministrationKey ? AuthenticateAdministrator(command, nonce)
                                                    : UseKey(command, pinJustVerified);
        default:
            throw Refusal{sw::UnknownInstruction};
    }
}

void CardEdge::EndSession() {
    // Clears only what this class holds. The logins are in the PIN store and have to be ended by
    // the application.
    nonce_ = {};
    pinJustVerified_ = false;
}

/// Selecting the application again leaves the logins as they are.
Answer CardEdge::Select(const Command& command) {
    Require(command.p1 == select_by::Name && command.p2 == 0, sw::WrongParameters);
    Require(IsAid(command.data), sw::FileNotFound);
    return Properties();
}

Answer CardEdge::GetData(const Command& command) {
    Require(command.P1P2() == kInCurrentDirectory, sw::WrongParameters);
    const uint32_t tag = ListedTag(TlvList(command.data));
    const std::optional<Bytes> content = ReadObject(application_, tag);
    // Presence is checked before the PIN, so a missing object is reported as missing even without
    // a login.
    Require(content.has_value(), sw::FileNotFound);
    if (NeedsPin(tag)) pins_.Demand(Access::After({kPin}));
    // The discovery object goes out under its own tag 7E, the others inside 53.
    return Tlv(tag == kDiscovery ? tag : kContent, *content);
}

Answer CardEdge::PutData(const Command& command) {
    Require(command.P1P2() == kInCurrentDirectory, sw::WrongParameters);
    pins_.Demand(Access::After({kAdministrationKey}));
    const TlvList data(command.data);
    // A container comes as a tag list 5C with its content in 53, the discovery object as a single
    // 7E. IsContainer refuses 7E in the tag list, so the second form is the only way to write it.
    if (data.Has(kTagList)) {
        Require(IsContainer(ListedTag(data)), sw::WrongData);
        WriteObject(application_, ListedTag(data), data.Get(kContent));
    } else {
        Require(data.OnlyTag() == kDiscovery, sw::WrongData);
        WriteObject(application_, kDiscovery, data.Get(kDiscovery));
    }
    return {};
}

Answer CardEdge::Verify(const Command& command) {
    Require(command.p1 == 0 || (command.p1 == kLogOut && command.data.empty()), sw::WrongParameters);
    Require(command.p2 == kPin, sw::ReferenceNotFound);
    if (command.p1 == kLogOut) {
        pins_.LogOut(kPin);
    } else if (command.data.empty()) {
        // Empty data only asks for the state and costs no try. A blocked PIN is reported as such
        // before the login is considered; otherwise the answer is success after a login, or the
        // status of the tries.
        Require(pins_.At(kPin).triesLeft > 0, sw::Blocked);
        Require(pins_.IsVerified(kPin), pins_.TriesStatus(kPin));
    } else {
        Require(command.data.size() == kPinField, sw::WrongData);
        pins_.Verify(kPin, command.data);
        // Set only once Verify has returned, so a refused PIN does not open the signature key.
        pinJustVerified_ = true;
    }
    return {};
}

/// A new value of the wrong form costs no try.
Answer CardEdge::ReplaceValue(const Command& command, uint8_t authority) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.size() == 2 * kPinField, sw::WrongData);
    const ByteView values = command.data;
    // The 16 bytes are the authority's value followed by the new one. The authority is the same
    // reference for CHANGE REFERENCE DATA, and the PUK for RESET RETRY COUNTER. The new value is
    // tried on a temporary copy of the PIN, which leaves the stored one untouched until the
    // authority has been verified.
    Require(Pin(pins_.At(command.p2)).Assign(values.last(kPinField)), sw::WrongData);
    pins_.Verify(authority, values.first(kPinField));
    pins_.Set(command.p2, values.last(kPinField));
    return {};
}

Answer CardEdge::GenerateKeyPair(const Command& command) {
    const uint8_t slot = command.p2;
    // The range covers 9C, 9D and 9E. 9A is named separately because 9B, between them, is the
    // administration key. Retired slots are refused.
    const bool isSlot = slot == kAuthenticationKey || (slot >= kSignatureKey && slot <= kCardAuthenticationKey);
    Require(command.p1 == 0 && isSlot, sw::WrongParameters);
    pins_.Demand(Access::After({kAdministrationKey}));
    const size_t bits = RsaBits(TlvList(command.data).Inside(kKeyTemplate).Number(kMechanism, 1));
    Require(bits != 0, sw::WrongData);
    const RsaKey key = RsaKey::Generate(bits);
    // The slot gets a copy, since the public key is still read below. A certificate already stored
    // for the slot stays as it is.
    StoreKey(application_, slot, key);
    return key.PublicKeyObject();
}

/// External authentication answers a challenge (81) with its encryption (82). Mutual authentication asks for a witness
/// (80), which comes enciphered, and proves the key with the witness deciphered; then the card proves it with its
/// encryption of the administrator's challenge.
Answer CardEdge::AuthenticateAdministrator(const Command& command, const Nonce& issued) {
    Require(application_.Keys().contains(kAdministrationKey), sw::WrongParameters);
    // The slot must hold a secret key; it is read here without a further check.
    const SecretKey& key = *application_.Keys()[kAdministrationKey].secret;
    const auto encrypt = [&](ByteView data) { return Ecb(key.cipher, Direction::Encrypt, key.value, data); };
    const TlvList request = TlvList(command.data).Inside(kAuthenticationTemplate);
    // An empty element asks the card for a value, while a filled one answers what the card gave
    // before.
    const bool asksForWitness = request.Has(kWitness) && request.Get(kWitness).empty();
    if (asksForWitness || (request.Has(kChallenge) && request.Get(kChallenge).empty())) {
        const uint32_t tag = request.OnlyTag();
        // Here 00 is taken for any DES key, so a 16-byte key passes with 00 as well as with 01.
        // The answering step below goes by Suits alone.
        Require(Suits(command.p1, key) || (command.p1 == kDefaultTripleDes && key.cipher == Cipher::Des),
                sw::WrongParameters);
        // One cipher block, 8 bytes for DES or 16 for AES. It is kept in the clear, though a
        // witness leaves the card enciphered.
        nonce_ = {.tag = tag, .value = RandomBytes(BlockSize(key))};
        return Tlv(kAuthenticationTemplate, Tlv(tag, asksForWitness ? encrypt(nonce_.value) : nonce_.value));
    }

    // An earlier login ends before the answer is checked, so a failed attempt leaves the
    // administrator logged out.
    pins_.LogOut(kAdministrationKey);
    Require(Suits(command.p1, key), sw::WrongParameters);
    if (request.Has(kWitness)) {
        // The tag must match as well as the value. A challenge goes out in the clear, and without
        // the tag it could be sent back as a deciphered witness with no knowledge of the key. With
        // no nonce issued the tag is 0, which matches neither kind.
        Require(issued.tag == kWitness && request.Get(kWitness) == issued.value, sw::NotAuthorised);
        const Bytes& challenge = request.Get(kChallenge);
        // Checked before the login, so a challenge of the wrong length leaves the administrator
        // logged out.
        Require(challenge.size() == BlockSize(key), sw::WrongData);
        pins_.LogIn(kAdministrationKey);
        return Tlv(kAuthenticationTemplate, Tlv(kResponse, encrypt(challenge)));
    }
    Require(issued.tag == kChallenge && request.Get(kResponse) == encrypt(issued.value), sw::NotAuthorised);
    pins_.LogIn(kAdministrationKey);
    return {};
}

Answer CardEdge::UseKey(const Command& command, bool pinJustVerified) {
    Require(application_.Keys().contains(command.p2), sw::WrongParameters);
    const KeySlot& key = application_.Keys()[command.p2];
    // A modulus of 256 bytes gives 8 * 256 = 2048 and needs algorithm 07. An unknown algorithm
    // counts as 0 bits, which no key has.
    Require(RsaBits(command.p1) == 8 * key.rsa->modulus.size(), sw::WrongParameters);
    pins_.Demand(key.use);
    // The login outlasts the command, so Demand alone would allow one signature after another.
    // This check asks for a VERIFY with the PIN directly before each.
    Require(command.p2 != kSignatureKey || pinJustVerified, sw::NotAuthorised);

    const TlvList request = TlvList(command.data).Inside(kAuthenticationTemplate);
    const Bytes& block = request.Get(kChallenge);
    // The empty 82 marks where the result is wanted. The block must already be padded to the
    // length of the modulus; nothing is added here.
    Require(request.Get(kResponse).empty() && block.size() == key.rsa->modulus.size(), sw::WrongData);
    return Tlv(kAuthenticationTemplate, Tlv(kResponse, key.rsa->Apply(block)));
}

}  // namespace sim::piv
