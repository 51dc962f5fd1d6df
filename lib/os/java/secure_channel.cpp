#include "lib/os/java/secure_channel.h"

#include "lib/cards/apdu_builder.h"
#include "lib/core/byte_reader.h"
#include "lib/core/conversions.h"
#include "lib/core/random.h"
#include "lib/os/des.h"
#include "lib/os/java/card_types.h"

namespace tul {
namespace {

constexpr uint8_t kProprietaryClass = 0x80;
constexpr uint8_t kSecureMessaging = 0x04;
constexpr uint8_t kInitializeUpdate = 0x50;
constexpr uint8_t kExternalAuthenticate = 0x82;
constexpr uint8_t kAnyKeyVersion = 0x00;
constexpr uint8_t kScp02 = 2;

constexpr size_t kAnswerSize = 28;
constexpr size_t kChallengeSize = 8;
constexpr size_t kMacSize = 8;
constexpr size_t kKeySize = 16;

constexpr auto kInitializeWhere = "JavaCardOS::InitializeUpdate";

Blob Cryptogram(const Blob& sessionKey, const Blob& firstChallenge, const Blob& secondChallenge) {
    return des::CbcMac(sessionKey, des::Pad(firstChallenge + secondChallenge));
}

KeySet Scp01SessionKeys(const KeySet& keys, const Blob& host, const Blob& card) {
    constexpr size_t kHalf = kChallengeSize / 2;
    const Blob data = card.slice(kHalf) + host.slice(0, kHalf) + card.slice(0, kHalf) + host.slice(kHalf);
    return {des::EncryptEcb(keys.enc, data), des::EncryptEcb(keys.mac, data), des::EncryptEcb(keys.dek, data)};
}

KeySet Scp02SessionKeys(const KeySet& keys, const Blob& cardChallenge) {
    const Blob sequenceCounter = cardChallenge.slice(0, 2);
    const auto derive = [&](const Blob& key, std::string_view constant) {
        Blob data = hex2blob(constant) + sequenceCounter;
        data.resize(kKeySize);
        return des::EncryptCbc(key, data);
    };
    return {derive(keys.enc, "0182"), derive(keys.mac, "0101"), derive(keys.dek, "0181")};
}

/// The command as its MAC covers it: with the length that it has once the MAC is appended.
Blob MacInput(const Blob& header, const Blob& data) {
    return header + Blob{static_cast<uint8_t>(data.size() + kMacSize)} + data;
}

}  // namespace

/// What the two sides have told each other in INITIALIZE UPDATE.
struct SecureChannel::Handshake {
    Blob hostChallenge;
    Blob cardData;  ///< The bytes that the card's keys may be diversified with.
    uint8_t protocol = 0;
    Blob cardChallenge;  ///< In SCP02 it begins with the sequence counter.
    Blob cardCryptogram;
};

void SecureChannel::Open(int32_t cardType, uint8_t keyId, SecurityLevel level) {
    const std::vector<Blob> table = CardManagerKeyTable();
    if (table.empty()) throw SmartcardException("no Secure Channel Keys loaded", kInitializeWhere);

    const Handshake handshake = InitializeUpdate(keyId);
    scp02_ = handshake.protocol == kScp02;
    const bool gemalto = cardType == java_type::Gemalto || cardType == java_type::GemaltoEmv;
    const bool opensAsScp02 = scp02_ && !gemalto;

    std::vector<KeySet> candidates;
    if (gemalto) {
        candidates.push_back(DiversifyKey(GetSampleMasterKey(), handshake.cardData, cardType));
    } else {
        for (const Blob& key : table) {
            candidates.push_back({key, key, key});
            if (scp02_) candidates.push_back(DiversifyKey(key, handshake.cardData, cardType));
        }
    }
    session_ = CreateSessionKey(handshake, candidates, opensAsScp02);

    const StatusWord status = ExternalAuthenticate(handshake, level, opensAsScp02);
    if (!sw::IsSuccess(status) && level == SecurityLevel::None && status != sw::SecurityNotSatisfied) {
        return Open(cardType, gemalto ? 0 : keyId, SecurityLevel::Mac);
    }
    if (opensAsScp02) Require(status, "error EXTERNAL AUTHENTICATE", kInitializeWhere);
    Require(status, "error External Authenticate", "JavaCardOS::OpenSecureChannel");
    level_ = level;
}

SecureChannel::Handshake SecureChannel::InitializeUpdate(uint8_t keyId) {
    Handshake handshake;
    handshake.hostChallenge = CreateAlgorithmRNG()->RandomBytes(kChallengeSize);
    Require(card_.SendAPDU({kProprietaryClass, kInitializeUpdate, kAnyKeyVersion, keyId}, handshake.hostChallenge),
            "error get challenge", kInitializeWhere);
    const Blob answer = card_.GetResponse();
    if (answer.size() != kAnswerSize) throw SmartcardException("Wrong response length", kInitializeWhere);

    ByteReader in(answer);
    handshake.cardData = in.Take(10).slice(4, 4);  // Out of the key diversification data.
    in.Skip(1);                                    // The key version.
    handshake.protocol = in.U8();
    handshake.cardChallenge = in.Take(kChallengeSize);
    handshake.cardCryptogram = in.TakeRest();
    return handshake;
}

KeySet SecureChannel::CreateSessionKey(const Handshake& handshake, const std::vector<KeySet>& candidates, bool scp02) {
    const Blob& host = handshake.hostChallenge;
    const Blob& card = handshake.cardChallenge;
    for (const KeySet& keys : candidates) {
        KeySet session = scp02 ? Scp02SessionKeys(keys, card) : Scp01SessionKeys(keys, host, card);
        if (ConstantTimeEqual(Cryptogram(session.enc, host, card), handshake.cardCryptogram)) return session;
    }
    throw SmartcardException("unknown Key", "JavaCardOS::CreateSessionKey");
}

StatusWord SecureChannel::ExternalAuthenticate(const Handshake& handshake, SecurityLevel level, bool scp02) {
    const Blob header{kProprietaryClass + kSecureMessaging, kExternalAuthenticate, static_cast<uint8_t>(level), 0x00};
    const Blob cryptogram = Cryptogram(session_.enc, handshake.cardChallenge, handshake.hostChallenge);
    const Blob blocks = des::Pad(MacInput(header, cryptogram));
    macChain_ = scp02 ? des::RetailMac(session_.mac, blocks) : des::CbcMac(session_.mac, blocks);
    return card_.SendAPDU(header, cryptogram + macChain_);
}

StatusWord SecureChannel::Send(const Blob& command) {
    if (level_ != SecurityLevel::Mac && level_ != SecurityLevel::MacAndEncryption) return card_.SendAPDU(command);

    ByteReader in(command);
    Blob header = in.Take(apdu::kHeaderSize);
    header[apdu::kCla] += kSecureMessaging;
    const Blob data = in.Remaining() > 1 ? in.Take(in.U8()) : Blob();

    const Blob mac = CommandMac(MacInput(header, data));
    const Blob body = (level_ == SecurityLevel::Mac ? data : Encipher(data)) + mac;
    if (body.size() > apdu::kMaxData) throw SmartcardException("command too long", "JavaCardOS::SendSecured");
    const StatusWord status = card_.SendAPDU(header, body);
    if (sw::IsSuccess(status)) macChain_ = mac;
    return status;
}

Blob SecureChannel::CommandMac(const Blob& message) const {
    if (!scp02_) return des::CbcMac(session_.mac, des::Pad(message), macChain_);
    const Blob iv = des::EncryptEcb(session_.mac.slice(0, kKeySize / 2), macChain_);
    return des::RetailMac(session_.mac, des::Pad(message), iv);
}

Blob SecureChannel::Encipher(const Blob& data) const {
    if (scp02_) return des::EncryptCbc(session_.enc, des::Pad(data));
    const Blob withLength = Blob{static_cast<uint8_t>(data.size())} + data;
    return des::EncryptCbc(session_.enc, withLength.size() % des::kBlockSize == 0 ? withLength : des::Pad(withLength));
}

}  // namespace tul
