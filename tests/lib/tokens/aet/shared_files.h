#pragma once

#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "lib/pkcs15/pkcs15_token.h"
#include "lib/pkcs15/pkcs15_token_key.h"
#include "sim/core/card.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"

// The issued card that the tests of the AET layouts open, and what every AET token that packs its values into EF 4300
// and 4301 has to do with them.

namespace test {

using Reopener = std::function<tul::PKCS15Token&()>;

/// The token that the library's tables make of the rig's card after a reset, with the user logged in.
template <class Token>
std::unique_ptr<Token> OpenAsUser(StarcosRig& rig, std::string_view pin) {
    rig.card.Reset();
    rig.system = ListReaders();
    auto token = Downcast<Token>(rig.system->FindSlotByName(SimulatedReader::kName)->CreateToken());
    token->VerifyUserPin(tul::Blob(pin));
    return token;
}

/// A card of that kind as its issuer leaves it, and the token that the library's tables make of it, opened anew by
/// `Reopen` with the user logged in.
template <class Token>
class IssuedAetCard : public testing::Test {
protected:
    IssuedAetCard(std::string_view kind, std::string_view userPin) : rig(kind), userPin_(userPin) { Reopen(); }

    Token& Reopen() {
        token.reset();
        token = OpenAsUser<Token>(rig, userPin_);
        return *token;
    }

    tul::PKCS15TokenKey& Key(const std::string& iD) { return *token->FindTokenKey(tul::Blob(iD)); }

    StarcosRig rig;
    std::unique_ptr<Token> token;

private:
    std::string userPin_;
};

/// A pair imported with the label as its label and iD.
void ImportNamed(tul::PKCS15Token& token, const OpenSslKey& key, const std::string& label);
/// A pair generated with the label as its label and iD.
void GenerateNamed(tul::PKCS15Token& token, const std::string& label, size_t bits);

/// Lists in the ODF an issuer's SKDF in EF 4406 of the files' root, with a triple-DES key "secret" of number 10 whose
/// value is in 4302 4501; the SKDF is read by anyone and written after that PIN.
void AddIssuersSkdf(sim::FileSystem& files, uint8_t userPin);

/// Another program names the shared file by its path from the MF: a certificate is still changed and deleted by its
/// iD, in its area of EF 4300. `cdf` is the card's file of the token's certificate directory.
void ChangeAndDeleteACertificateNamedFromTheMF(tul::PKCS15Token& token, const Reopener& reopen, sim::File& cdf);

/// The EF of the PKCS#15 application that the path names by its last file id.
sim::File& ApplicationFile(sim::Card& card, const tul::Blob& path);

/// The user's and the security officer's PIN lengths, {minimum, maximum}, that the token gives once each PIN of its
/// AODF allows four bytes more than it stores, as another program may describe it.
std::vector<std::pair<size_t, size_t>> PinLengthsWithLongerMaximums(sim::Card& card,
                                                                    const std::function<tul::PKCS15Token&()>& reopen);

/// What opening the token makes of each TokenInfo that the card may hold: the profile name, or the error. The card
/// holds its own TokenInfo again after.
std::vector<std::string> OpeningsOfTokenInfos(sim::File& tokenInfo, const std::function<tul::PKCS15Token&()>& reopen);

/// The row of the library's sweeps for that AET layout.
CardFamily AetFamily(std::string_view name);

/// Of the keys that the card held, those it holds no longer.
std::set<std::string> LostKeys(const std::set<std::string>& held, WritableCard& card);

struct SharedFileSizes {
    uint16_t publicValues;
    uint16_t privateValues;
};

/// The free areas that the card's table lists, as "file:offset+length " each.
std::string FreeAreas(tul::PKCS15Token& token);

/// Random writes, growths, shrinks and deletions of data objects, checked against a model of intervals: every value
/// reads back, no two areas overlap, and the used and free areas cover both files. What the card refuses changes
/// nothing.
void ExerciseSharedFiles(tul::PKCS15Token& token, const Reopener& reopen, SharedFileSizes sizes);

/// Fails each command of a write, a growth, a move to the private file and a deletion in turn: after reopening, every
/// value is the old or the new one and the areas still cover both files, but for the area of a deleted object.
void FailEachCommandOfAChange(tul::PKCS15Token& token, const Reopener& reopen, sim::Card& card, SharedFileSizes sizes);

/// Pulls the card at each command of the same changes in turn. Once it is back, a directory written in part may have
/// damaged entries, and areas may be lost; but no value that an entry names whole may lie in free room, where the next
/// value would overwrite it.
void PullAtEachCommandOfAChange(tul::PKCS15Token& token, const Reopener& reopen, StarcosRig& rig);

/// Fragments the public file until the table would outgrow one command: that deletion is refused, and the object
/// stays as it was.
void FragmentSharedFiles(tul::PKCS15Token& token, const Reopener& reopen);

}  // namespace test
