// JavaCardOS: finding out which applet and which layout a card has.

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/java/aids.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/java/layout.h"

namespace tul {
namespace {

constexpr uint16_t kApplicationDirectory = 0x2F00;

/// Runs a probe, which says no by returning false or by failing.
template <class Probe>
bool Passes(Probe probe) {
    try {
        if constexpr (std::is_void_v<decltype(probe())>) {
            probe();
            return true;
        } else {
            return probe();
        }
    } catch (const SmartcardException& failure) {
        // A code wider than a status word is the reader service's: the card has not answered, so it has not told
        // what it lacks.
        if (failure.code() > 0xFFFF) throw;
        return false;
    } catch (const Exception&) {
        return false;
    }
}

bool CanSelect(JavaCardOS& os, std::string_view aid) {
    return Passes([&] { os.SelectApp(hex2blob(aid)); });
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
    if (CanSelect(*this, aid::Pkcs15)) return TokenProfileType::PKCS15AET;
    if (IsGemSafeApplet()) return TokenProfileType::GemSafe;
    if (CanSelect(*this, applet::Raak.instance)) return TokenProfileType::RaakMiniDriver;
    if (CanSelect(*this, applet::Piv.instance)) return TokenProfileType::PIV;
    if (IsActivIdentityApplet()) return TokenProfileType::ActivIdentity;
    if (Passes([this] { DetectIASApplet(); })) return TokenProfileType::IAS;
    return TokenProfileType::Unknown;
}

bool JavaCardOS::HasZrDirectory(uint16_t directory) {
    return Passes([&] {
        SelectApp(hex2blob(applet::Zr.instance));
        GetAppletVersion();
        SelectMasterFile();
        SelectFile(SelectType::DF, directory);
    });
}

bool JavaCardOS::HasZrProfile() {
    const Guard guard(*this);
    return HasZrDirectory(java_layout::kZrDirectory) && Passes([this] { SelectMasterFile(); });
}

bool JavaCardOS::HasPKCS15Profile() {
    const Guard guard(*this);
    return HasZrDirectory(java_layout::kPkcs15Directory);
}

bool JavaCardOS::HasFinEIDProfile() {
    const Guard guard(*this);
    return CanSelect(*this, applet::FinEID.instance) && Passes([this] { GetAppletVersion(); }) &&
           CanSelect(*this, aid::Pkcs15);
}

bool JavaCardOS::HasAETProfile() {
    const Guard guard(*this);
    // This applet is known by two instructions that it lacks, and by one that it has.
    return CanSelect(*this, aid::Pkcs15) && Passes([&card = GetCardAccess()] {
               return card.SendAPDU("00CA010206") == sw::InstructionNotSupported &&
                      card.SendAPDU("803A010100") == sw::InstructionNotSupported &&
                      (sw::IsSuccess(card.SendAPDU("80F600010A")) || sw::IsSuccess(card.SendAPDU("80F6000008")));
           });
}

bool JavaCardOS::HasForeignPKCS15() {
    const Lock lock(lock_);
    return !HasPKCS15Profile() && !HasFinEIDProfile() && !HasAETProfile() && CanSelect(*this, aid::Pkcs15);
}

bool JavaCardOS::IsActivIdentityApplet() {
    const Lock lock(lock_);
    return CanSelect(*this, aid::ActivIdentity) &&
           Passes([&] { return sw::IsSuccess(GetCardAccess().SendAPDU(kActivIdentityGetProperties)); });
}

bool JavaCardOS::IsGemSafeApplet() {
    const Lock lock(lock_);
    return CanSelect(*this, aid::GemSafe);
}

bool JavaCardOS::TryIASApplication(const Blob& aid) {
    return Passes([&] {
        SelectApplication(aid);
        ReadEF(java_layout::kTokenInfo);
        ReadEF(java_layout::kObjectDirectory);
        iasAID_ = aid;
    });
}

void JavaCardOS::DetectIASApplet() {
    const Blob usual = hex2blob(aid::IasApplication);
    if (CanSelect(*this, applet::Ias.instance) && TryIASApplication(usual)) return;
    if (TryIASApplication(hex2blob(aid::IasGenericApplication)) || TryIASApplication(usual)) return;
    GetAIDofIAS();
}

Blob JavaCardOS::GetAIDofIAS() {
    if (!iasAID_.empty()) return iasAID_;

    GetCardAccess().ResetCard();
    const std::vector<Blob> listed = ListedApplications(ReadEF(kApplicationDirectory));
    const Blob usual = hex2blob(aid::IasApplication);
    if (std::find(listed.begin(), listed.end(), usual) != listed.end() && TryIASApplication(usual)) return iasAID_;
    for (const Blob& aid : listed) {
        if (TryIASApplication(aid)) return iasAID_;
    }
    throw SmartcardException("AID not found", "JavaCardOS::GetAIDofIAS");
}

}  // namespace tul
