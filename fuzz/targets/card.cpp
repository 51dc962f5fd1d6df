// A card whose answers come from the fuzzer, while the module opens it, lists, logs in and signs.
//
// The input is a list of forgeries, with kSeparator between them:
//
//     number of the command (2 bytes) | reach (1 byte) | answer, with its status word
//
// The simulated card answers all other commands, so one changed answer does not derail the rest of the conversation.

#include <array>
#include <optional>

#include "fuzz/prepared_card.h"
#include "fuzz/target.h"
#include "lib/core/byte_reader.h"
#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "tests/support/card_kinds.h"
#include "tests/support/personalisation.h"

namespace fuzz {
namespace {

constexpr std::string_view kSeparator = "<+>";
constexpr size_t kHeaderSize = 3;
constexpr CK_SLOT_ID kSlot = PreparedCard::kSlot;

/// Any other value stands for `Once`.
enum class Reach : uint8_t {
    Once,
    SameInstruction,  ///< Also every later command with that instruction byte: a file without end.
    AllLater,
    Pull,  ///< The card leaves the reader instead.
};

struct Forgery {
    size_t command;
    Reach reach;
    sim::Bytes answer;
};

std::vector<Forgery> ReadForgeries(std::string_view input) {
    std::vector<Forgery> forgeries;
    while (!input.empty()) {
        const std::string_view record = input.substr(0, input.find(kSeparator));
        input.remove_prefix(std::min(input.size(), record.size() + kSeparator.size()));
        if (record.size() < kHeaderSize) continue;
        tul::ByteReader in(tul::AsBytes(record));
        forgeries.push_back({in.U16(), static_cast<Reach>(in.U8()), {record.begin() + kHeaderSize, record.end()}});
    }
    return forgeries;
}

tul::Blob Encode(const Forgery& forgery) {
    const auto reach = static_cast<uint8_t>(forgery.reach);
    return tul::Blob(sim::Join({sim::BigEndian16(forgery.command), {&reach, 1}, forgery.answer}));
}

/// Whether it replaces the answer to the last of the commands.
bool Strikes(const Forgery& forgery, const std::vector<std::string>& commands) {
    const size_t last = commands.size() - 1;
    if (forgery.command >= last) return forgery.command == last;
    const bool sameInstruction = commands[last].compare(2, 2, commands[forgery.command], 2, 2) == 0;
    return forgery.reach == Reach::AllLater || (forgery.reach == Reach::SameInstruction && sameInstruction);
}

std::vector<CK_OBJECT_HANDLE> Find(CK_SESSION_HANDLE session, std::span<CK_ATTRIBUTE> attributes) {
    std::vector<CK_OBJECT_HANDLE> objects(32);
    CK_ULONG count = 0;
    C_FindObjectsInit(session, attributes.data(), attributes.size());
    C_FindObjects(session, objects.data(), objects.size(), &count);
    C_FindObjectsFinal(session);
    objects.resize(count);
    return objects;
}

void List(CK_SESSION_HANDLE session) {
    for (const CK_OBJECT_HANDLE object : Find(session, {})) {
        for (const CK_ATTRIBUTE_TYPE type : {CKA_CLASS, CKA_LABEL, CKA_ID, CKA_VALUE, CKA_SUBJECT, CKA_SERIAL_NUMBER,
                                             CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_EC_POINT}) {
            CK_ATTRIBUTE attribute{type, nullptr, 0};
            if (C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK) continue;
            sim::Bytes value(attribute.ulValueLen);
            attribute.pValue = value.data();
            C_GetAttributeValue(session, object, &attribute, 1);
        }
    }
}

bool Sign(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE type) {
    CK_MECHANISM mechanism{type, nullptr, 0};
    std::array<CK_BYTE, 32> data{};
    CK_ULONG size = 0;
    if (C_SignInit(session, &mechanism, key) != CKR_OK) return false;
    if (C_Sign(session, data.data(), data.size(), nullptr, &size) != CKR_OK) return false;
    sim::Bytes signature(size);
    return C_Sign(session, data.data(), data.size(), signature.data(), &size) == CKR_OK;
}

void Describe() {
    CK_TOKEN_INFO info;
    C_GetTokenInfo(kSlot, &info);
    CK_ULONG mechanisms = 0;
    C_GetMechanismList(kSlot, nullptr, &mechanisms);
    std::vector<char> description(4096);
    auto size = static_cast<uint32_t>(description.size());
    QVGetXMLCardDescription(kSlot, description.data(), &size);
}

/// What a client does with a card, whose user PIN it knows. True if it got a signature.
bool UseCard(std::string_view userPin) {
    Check(C_Initialize(nullptr) == CKR_OK, "no card keeps the module from starting");
    Describe();
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (C_OpenSession(kSlot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) return false;
    sim::Bytes pin = sim::Ascii(userPin);
    C_Login(session, CKU_USER, pin.data(), pin.size());
    List(session);

    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE ofClass{CKA_CLASS, &privateKey, sizeof privateKey};
    bool hasSigned = false;
    for (const CK_OBJECT_HANDLE key : Find(session, {&ofClass, 1})) {
        // A card that hashes on its own, as SigG cards do, signs only what the module has hashed.
        hasSigned |=
            Sign(session, key, CKM_RSA_PKCS) || Sign(session, key, CKM_SHA1_RSA_PKCS) || Sign(session, key, CKM_ECDSA);
    }
    C_Logout(session);
    return hasSigned;
}

void Run(std::string_view kind, const tul::Blob& input) {
    const std::vector<Forgery> forgeries = ReadForgeries(tul::AsText(input));
    PreparedCard card(kind);
    const auto forge = [&](const auto& execute) -> std::optional<sim::Bytes> {
        sim::Bytes honest = execute();
        for (const Forgery& forgery : forgeries) {
            if (!Strikes(forgery, card.Get().Commands())) continue;
            if (forgery.reach == Reach::Pull) return std::nullopt;
            return forgery.answer;
        }
        return honest;
    };
    card.Get().InjectOn("", forge, sim::Card::kForever);
    UseCard(test::UserPinOf(kind));
}

/// One seed for each answer that the honest card gives.
Seeds MakeSeeds(std::string_view kind) {
    Seeds seeds;
    for (const tul::Blob& answer : HonestAnswers(kind)) {
        seeds.push_back(Encode({seeds.size(), Reach::Once, {answer.begin(), answer.end()}}));
    }
    return seeds;
}

}  // namespace

Seeds HonestAnswers(std::string_view kind) {
    Seeds answers;
    PreparedCard card(kind);
    const auto record = [&](const auto& execute) {
        sim::Bytes answer = execute();
        answers.emplace_back(answer);
        return answer;
    };
    card.Get().InjectOn("", record, sim::Card::kForever);
    Check(UseCard(test::UserPinOf(kind)), "the honest card signs");
    return answers;
}

Target CardTarget(std::string_view kind) {
    return {"card-" + std::string(kind), [kind](const tul::Blob& input) { Run(kind, input); },
            [kind] { return MakeSeeds(kind); }};
}

}  // namespace fuzz
