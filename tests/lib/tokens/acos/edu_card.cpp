/*
 * Supplies an issued ACOS card and the operations that shared tests run on it: a starting fill,
 * writes that grow the contents, writes that empty or delete them, and a listing to compare before
 * and after. A certificate is written through the key object of its slot, so KeyOfSlot comes
 * before each such write. The listed writes are closures that run later and reach the card through
 * the token member, so they act on whichever token is open at that time.
 */
#include "tests/lib/tokens/acos/edu_card.h"

#include "lib/cards/token/token_key.h"
#include "lib/core/conversions.h"
#include "sim/acos/issued_cards.h"

namespace test {

using namespace tul;

namespace {

/// EF_User, which the user PIN opens; the card opens the others only to its access code.
constexpr size_t kUserArea = 2;

}  // namespace

CardFamily EduFamily() {
    return {.name = "AcosEdu",
            .makeBlankCard =
                [] {
                    auto card = sim::acos::MakeBlankCard();
                    sim::acos::IssueEdu(*card);
                    return std::unique_ptr<sim::Card>(std::move(card));
                },
            .install = [] {},
            .application = [](sim::Card& card) -> sim::Application& { return AcosOf(card); },
            .hasSecretKeys = false,
            .heldPins = AcosPins,
            .changesSOPin = false,
            .writesDirectoriesInPlace = true,
            .listedAs = "ACOS"};
}

// A key is found by its DirectoryIndex, which is the slot plus kFirstSlot, and not by its place in
// the token's list. A slot that no key carries throws, so a caller never writes to another key by
// mistake.
TokenKey& KeyOfSlot(ACOSeduProfile& token, size_t slot) {
    for (size_t i = 0; i < token.GetTokenKeyCount(); ++i) {
        auto& key = dynamic_cast<TokenKey&>(token.GetTokenKey(i));
        if (key.GetParam(KeyParam::DirectoryIndex) == static_cast<int32_t>(slot) + ACOSeduKey::kFirstSlot) return key;
    }
    throw std::runtime_error("no key of certificate slot " + std::to_string(slot));
}

std::vector<std::string> EduCard::Inventory() {
    std::vector<std::string> lines;
    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
        const auto& key = dynamic_cast<TokenKey&>(token->GetTokenKey(i));
        lines.push_back("key " + std::to_string(key.GetParam(KeyParam::DirectoryIndex)) + " " +
                        blob2hex(key.GetCertificate()));
    }
    for (size_t kind = 0; kind < ACOSeduProfile::kDataKinds; ++kind) {
        lines.push_back("data " + std::to_string(kind) + " " + blob2hex(token->GetDataObject(kind)));
    }
    return lines;
}

void EduCard::Fill() {
    token->WriteCertificate(SmallKey().Certificate("second"), &KeyOfSlot(*token, 1));
    for (size_t kind = 0; kind < ACOSeduProfile::kDataKinds; ++kind) token->UpdateData(kind, Blob(10, 0x5A));
}

// The closures copy the certificates, whose locals are gone once this returns, but capture only
// the pointer to this object for the token. The data write puts 20 bytes where Fill puts 10.
std::vector<WritableCard::Write> EduCard::GrowingWrites() {
    const Blob second = SmallKey(1).Certificate("a longer name for the second one");
    // The second certificate moves behind it.
    const Blob first = SmallKey(2).Certificate("a longer name for the first one");
    return {
        {"write certificate", [=, this] { token->WriteCertificate(second, &KeyOfSlot(*token, 1)); }},
        {"write first certificate", [=, this] { token->WriteCertificate(first, &KeyOfSlot(*token, 0)); }},
        {"grow data", [this] { token->UpdateData(kUserArea, Blob(20, 0x5A)); }},
    };
}

std::vector<WritableCard::Write> EduCard::OtherWrites() {
    return {
        {"empty certificate", [this] { token->WriteCertificate(Blob{}, &KeyOfSlot(*token, 1)); }},
        {"empty first certificate", [this] { token->WriteCertificate(Blob{}, &KeyOfSlot(*token, 0)); }},
        {.name = "delete data", .run = [this] { token->DeleteObj(kUserArea); }, .deletes = true},
    };
}

// The call names the class and not the open token, and the key number plays no part in it.
void EduCard::WriteKey(size_t /*number*/) {
    ACOSeduProfile::GenerateKeyPair();
}

}  // namespace test
