// JavaCardOS: finding out which applet and which layout a card has.

#include <algorithm>

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/lend.h"
#include "lib/os/java/aids.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/java/layout.h"
#include "lib/os/piv/piv_os.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

constexpr uint16_t kApplicationDirectory = 0x2F00;

using Probing = JavaCardOS::Probing;

/// Runs a probe, which says no by returning false or by failing, as `probing` takes failures. A strict probe takes
/// only the card's word that no such applet, application or file is there for a no, and throws every other failure.
template <class Probe>
bool Passes(Probing probing, Probe probe) {
    const bool strict = probing == Probing::Strict;
    try {
        if constexpr (std::is_void_v<decltype(probe())>) {
            probe();
            return true;
        } else {
            return probe();
        }
    } catch (const SmartcardException& failure) {
        // A failure of the reader is no answer of the card, so it has not told what it lacks. Nor has a card that
        // failed the command.
        if (pkcs15::IsReaderError(failure) || (strict && !pkcs15::IsMissingFile(failure))) throw;
        if (probing == Probing::TellsFailures && pkcs15::IsCardFailure(failure)) throw;
        return false;
    } catch (const Exception&) {
        if (strict) throw;
        return false;
    }
}

bool CanSelect(JavaCardOS& os, Probing probing, std::string_view aid) {
    return Passes(probing, [&] { os.SelectApp(hex2blob(aid)); });
}

/// Passes for a command sent to the applet that a probe has selected. Another issuer's applet of that name, or a chip
/// before its pre-personalisation, knows neither our class nor our instruction: that too is a no.
template <class Command>
bool IsKnown(Probing probing, Command command) {
    try {
        return Passes(probing, command);
    } catch (const SmartcardException& failure) {
        if (failure.code() == sw::InstructionNotSupported || failure.code() == sw::ClassNotSupported) return false;
        throw;
    }
}

/// The AIDs that open the application templates of EF.DIR.
std::vector<Blob> ListedApplications(const Blob& directory) {
    constexpr uint8_t kTemplateTag = 0x61;
    constexpr uint8_t kAidTag = 0x4F;
    constexpr size_t kHeaderSize = 2;

    std::vector<Blob> aids;
    for (size_t at = 0; at + 2 * kHeaderSize <= directory.size();) {
        if (directory[at] != kTemplateTag) {
            ++at;
            continue;
        }
        const size_t aidAt = at + 2 * kHeaderSize;
        const size_t aidSize = directory[aidAt - 1];
        if (directory[at + kHeaderSize] == kAidTag && aidSize > 0 && aidAt + aidSize <= directory.size()) {
            aids.push_back(directory.slice(aidAt, aidSize));
        }
        at += kHeaderSize + directory[at + 1];
    }
    return aids;
}

}  // namespace

TokenProfileType JavaCardOS::GetTokenProfileType() {
    const Guard guard(*this);
    if (HasZrProfile()) return TokenProfileType::Corporate;
    if (HasPKCS15Profile()) return TokenProfileType::PKCS15;
    if (HasFinEIDProfile()) return TokenProfileType::FinEID;
    if (CanSelect(*this, probing_, aid::Pkcs15)) return TokenProfileType::PKCS15AET;
    if (IsGemSafeApplet()) return TokenProfileType::GemSafe;
    if (CanSelect(*this, probing_, applet::Raak.instance)) return TokenProfileType::RaakMiniDriver;
    if (CanSelect(*this, probing_, applet::Piv.instance)) {
        return PivApplicationLacksPin(GetCardAccess()) ? TokenProfileType::Unknown : TokenProfileType::PIV;
    }
    if (IsActivIdentityApplet()) return TokenProfileType::ActivIdentity;
    if (Passes(probing_, [this] { return FindIASApplet(); })) return TokenProfileType::IAS;
    return TokenProfileType::Unknown;
}

TokenProfileType JavaCardOS::GetTokenProfileTypeStrictly() {
    const Guard guard(*this);
    const Lend strict(probing_, Probing::Strict);
    return GetTokenProfileType();
}

bool JavaCardOS::HasZrDirectory(uint16_t directory) {
    return CanSelect(*this, probing_, applet::Zr.instance) && IsKnown(probing_, [this] { GetAppletVersion(); }) &&
           Passes(probing_, [&] {
               SelectMasterFile();
               SelectFile(SelectType::DF, directory);
           });
}

bool JavaCardOS::HasZrProfile() {
    const Guard guard(*this);
    return HasZrDirectory(java_layout::kZrDirectory) && Passes(probing_, [this] { SelectMasterFile(); });
}

bool JavaCardOS::HasPKCS15Profile() {
    const Guard guard(*this);
    return HasZrDirectory(java_layout::kPkcs15Directory);
}

bool JavaCardOS::HasPKCS15ProfileTellingFailures() {
    const Guard guard(*this);
    const Lend telling(probing_, std::max(probing_, Probing::TellsFailures));
    return HasPKCS15Profile();
}

bool JavaCardOS::HasFinEIDProfile() {
    const Guard guard(*this);
    return CanSelect(*this, probing_, applet::FinEID.instance) && IsKnown(probing_, [this] { GetAppletVersion(); }) &&
           CanSelect(*this, probing_, aid::Pkcs15);
}

bool JavaCardOS::HasAETProfile() {
    const Guard guard(*this);
    // This applet is known by two instructions that it lacks, and by one that it has.
    return CanSelect(*this, probing_, aid::Pkcs15) && Passes(probing_, [&card = GetCardAccess()] {
               return card.SendAPDU("00CA010206") == sw::InstructionNotSupported &&
                      card.SendAPDU("803A010100") == sw::InstructionNotSupported &&
                      (sw::IsSuccess(card.SendAPDU("80F600010A")) || sw::IsSuccess(card.SendAPDU("80F6000008")));
           });
}

bool JavaCardOS::HasForeignPKCS15() {
    const Lock lock(lock_);
    return !HasPKCS15Profile() && !HasFinEIDProfile() && !HasAETProfile() && CanSelect(*this, probing_, aid::Pkcs15);
}

bool JavaCardOS::IsActivIdentityApplet() {
    const Lock lock(lock_);
    return CanSelect(*this, probing_, aid::ActivIdentity) && IsKnown(probing_, [&] {
               Require(GetCardAccess().SendAPDU(kActivIdentityGetProperties), "wrong applet",
                       "JavaCardOS::IsActivIdentityApplet");
           });
}

bool JavaCardOS::IsGemSafeApplet() {
    const Lock lock(lock_);
    return CanSelect(*this, probing_, aid::GemSafe);
}

bool JavaCardOS::TryIASApplication(const Blob& aid) {
    return Passes(probing_, [&] {
        SelectApplication(aid);
        ReadEF(java_layout::kTokenInfo);
        ReadEF(java_layout::kObjectDirectory);
        iasAID_ = aid;
    });
}

bool JavaCardOS::FindIASApplet() {
    const Blob usual = hex2blob(aid::IasApplication);
    if (CanSelect(*this, probing_, applet::Ias.instance) && TryIASApplication(usual)) return true;
    return TryIASApplication(hex2blob(aid::IasGenericApplication)) || TryIASApplication(usual) ||
           SearchIASApplication();
}

void JavaCardOS::DetectIASApplet() {
    if (!FindIASApplet()) throw SmartcardException("AID not found", "JavaCardOS::GetAIDofIAS");
}

bool JavaCardOS::SearchIASApplication() {
    if (!iasAID_.empty()) return true;

    GetCardAccess().ResetCard();
    Blob directory;
    try {
        directory = ReadEF(kApplicationDirectory);
    } catch (const SmartcardException& failure) {
        // A card manager has no files: a strict probe takes its refusal to select EF.DIR for no IAS application.
        if (probing_ == Probing::Strict && failure.code() == sw::IncorrectP1P2) return false;
        throw;
    }
    const std::vector<Blob> listed = ListedApplications(directory);
    const Blob usual = hex2blob(aid::IasApplication);
    if (std::find(listed.begin(), listed.end(), usual) != listed.end() && TryIASApplication(usual)) return true;
    return std::any_of(listed.begin(), listed.end(), [this](const Blob& aid) { return TryIASApplication(aid); });
}

Blob JavaCardOS::GetAIDofIAS() {
    if (!SearchIASApplication()) throw SmartcardException("AID not found", "JavaCardOS::GetAIDofIAS");
    return iasAID_;
}

}  // namespace tul
