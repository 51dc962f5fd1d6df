// JavaCardOS: the card manager's commands, which load, list and delete applets.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/readers/slot.h"
#include "lib/core/ber_coder.h"
#include "lib/core/byte_reader.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/java/applet_installer.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/java/layout.h"

namespace tul {
namespace {

constexpr auto kSelectDefault = "00a4040000";
constexpr auto kSelectDefaultQuietly = "00a4040c00";
constexpr auto kGetProductionData = "80ca9f7f00";
constexpr auto kGetApplications = "80F24000024F0000";
constexpr auto kDelete = "80E40000";
constexpr auto kDeleteWithRelated = "80E40080";
constexpr auto kInstallForLoad = "80E60200";
constexpr auto kInstallAndMakeSelectable = "80E60C00";
constexpr auto kLoad = "80E800";
constexpr auto kLoadLast = "80E880";

constexpr uint8_t kAidTag = 0x4F;
constexpr uint8_t kDFNameTag = 0x84;

constexpr auto kEraseWhere = "JavaCardOS::Erase_zrProfile";

Blob WithLength(const Blob& value) {
    return Blob{static_cast<uint8_t>(value.size())} + value;
}

Blob DeleteCommand(std::string_view header, const Blob& aid) {
    return ShortCommand(hex2blob(header), Blob{kAidTag} + WithLength(aid));
}

Blob LoadCommand(const Blob& loadFile, size_t blockSize, size_t block) {
    const size_t rest = loadFile.size() - block * blockSize;
    return ShortCommand(hex2blob(rest > blockSize ? kLoad : kLoadLast) + Blob{static_cast<uint8_t>(block)},
                        loadFile.slice(block * blockSize, std::min(rest, blockSize)));
}

bool AsksForOtherBuild(const AppletImage& image, StatusWord status) {
    if (image.fallBackOn == AppletImage::FallBackOn::AnyRefusal) return !sw::IsSuccess(status);
    return status == sw::ReferenceNotFound || status == sw::WrongData;
}

const AppletAIDs& AppletOf(TokenProfileType profile) {
    switch (profile) {
        case TokenProfileType::FinEID:
            return applet::FinEID;
        case TokenProfileType::PKCS15AET:
            return applet::Aet;
        case TokenProfileType::RaakMiniDriver:
            return applet::Raak;
        case TokenProfileType::IAS:
            return applet::Ias;
        case TokenProfileType::PIV:
            return applet::Piv;
        default:
            return applet::Zr;
    }
}

}  // namespace

bool JavaCardOS::SelectAID() {
    // A card that refuses the AID is asked without one, and its answer names the card manager; a card that fails
    // the selection says nothing of where its card manager is, and that is told.
    const auto selectByAID = [&] {
        SelectApp(cardManagerAID_);
        return true;
    };
    if (ReadOr(selectByAID, [] { return false; })) return true;

    ISCardAccess& card = GetCardAccess();
    StatusWord status = card.SendAPDU(kSelectDefault);
    if (status == sw::IncorrectP1P2) status = card.SendAPDU(kSelectDefaultQuietly);
    if (!CarriedOut(status, "error select application", "JavaCardOS::SelectAID")) return false;
    return ReadOr(
        [&] {
            const BERCoder information = BERCoder::Decode(card.GetResponse());
            if (information[0].getTag() != kDFNameTag) return false;
            SelectApp(information[0].getValue());
            cardManagerAID_ = information[0].getValue();
            return true;
        },
        [] { return false; });
}

void JavaCardOS::SelectCardManager() {
    if (!SelectAID()) throw SmartcardException("error select application", "JavaCardOS::SelectCardManager");
}

Blob JavaCardOS::GetSerialNumber() {
    // Places in the answer, which is the CPLC data with their tag and length.
    constexpr size_t kChipType = 5;
    constexpr size_t kChipSerial = 15;
    constexpr size_t kChipBatch = 19;

    const StatusWord status = GetCardAccess().SendAPDU(kGetProductionData);
    if (!CarriedOut(status, "error get serial number", "JavaCardOS::GetSerialNumber")) return {};
    const Blob answer = GetCardAccess().GetResponse();
    if (answer.size() < kChipBatch + 2) return {};
    return answer.slice(kChipType, 2) + answer.slice(kChipBatch, 2) + answer.slice(kChipSerial, 4);
}

Blob JavaCardOS::ListApplets() {
    SendSecured(hex2blob(kGetApplications));
    const Blob answer = GetCardAccess().GetResponse();
    ByteReader in(answer);
    if (in.AtEnd() || in.Peek() >= in.Remaining()) return {};
    return in.Take(in.U8());
}

void JavaCardOS::DeleteApplet(const Blob& aid) {
    Require(GetCardAccess().SendAPDU(DeleteCommand(kDelete, aid)), "error send delete", "JavaCardOS::DeleteApplet");
}

void JavaCardOS::DeletePackageAndApplet(const AppletAIDs& applet, std::string_view instanceWhere) {
    const Blob package = hex2blob(applet.package);
    try {
        if (sw::IsSuccess(SendSecured(DeleteCommand(kDeleteWithRelated, package)))) return;
    } catch (const Exception&) {
        // Like a refusal: older cards delete one object at a time.
    }
    Require(SendSecured(DeleteCommand(kDelete, hex2blob(applet.instance))), "error destroy applet", instanceWhere);
    Require(SendSecured(DeleteCommand(kDelete, package)), "error delete package", kEraseWhere);
}

void JavaCardOS::RemoveApplet(const AppletAIDs& applet, uint8_t keyId, SecurityLevel level) {
    const Guard guard(*this);
    SelectCardManager();
    OpenSecureChannel(keyId, level);
    DeletePackageAndApplet(applet, "JavaCardOS::DeleteApplet");
}

void JavaCardOS::Erase_zrProfile(const Blob& cardPin) {
    const Guard guard(*this);
    const TokenProfileType profile = GetTokenProfileTypeStrictly();
    if (profile == TokenProfileType::Unknown) return;

    if (!cardPin.empty() && profile != TokenProfileType::PKCS15AET) {
        const StatusWord status =
            GetCardAccess().SendAPDU(APDUBuilder().MakeVerifyAPDU(java_layout::kCardPin, FullCardPin(cardPin)));
        // An applet that a pull left before its personalisation has no card PIN yet, and nothing to keep.
        if (!sw::IsSuccess(status) && !LacksFileSystem(AppletOf(profile))) {
            throw SmartcardException("verify cardpin failure", kEraseWhere, status);
        }
    }
    if (profile == TokenProfileType::FinEID) {
        // The applet takes the card's own historical bytes with it: they are given back first, or the applet stays.
        // A card that does not take them at all, or that refused FINEID's when the applet came, still shows its own.
        const Blob historicalBytes = ReadSavedHistoricalBytes();
        if (!historicalBytes.empty()) {
            const StatusWord status = SetHistoricalBytes(historicalBytes);
            const bool shown = GetCardAccess().GetSlot().GetHistoricalBytes() == historicalBytes;
            if (!shown && status != sw::InstructionNotSupported && status != sw::FunctionNotSupported) {
                Require(status, "error set historical bytes", kEraseWhere);
            }
        }
    }
    SelectCardManager();
    OpenSecureChannel(0, SecurityLevel::None);
    DeletePackageAndApplet(AppletOf(profile), kEraseWhere);
}

// A load or an installation that was cut short, as by a pulled card, can leave the package without its applet, or with
// an applet that holds no profile yet. An erasure, which finds a profile by what the applet holds, passes over both, so
// that no installation could follow; and no key is lost with them. Only plain deletions are sent: the card refuses to
// delete a package that has another applet.
bool JavaCardOS::DeleteLeftoverPackage(const AppletAIDs& applet) {
    const Blob package = hex2blob(applet.package);
    if (sw::IsSuccess(SendSecured(DeleteCommand(kDelete, package)))) return true;
    if (!HoldsNoProfile(applet)) return false;
    SelectCardManager();
    OpenSecureChannel(channelKey_.first, channelKey_.second);
    return sw::IsSuccess(SendSecured(DeleteCommand(kDelete, hex2blob(applet.instance)))) &&
           sw::IsSuccess(SendSecured(DeleteCommand(kDelete, package)));
}

bool JavaCardOS::LacksFileSystem(const AppletAIDs& applet) {
    // Our applets make their file system when they are personalised, and their PINs with it. Another issuer's applet
    // of the same name may have none and still hold keys: one that does not give its version is not ours.
    if (!TolerateAnswers([&] {
            SelectApp(hex2blob(applet.instance));
            GetAppletVersion();
        })) {
        return false;
    }
    try {
        SelectMasterFile();
        return false;
    } catch (const SmartcardException& refusal) {
        // Only the applet's word that it has no MF; one that failed the selection may have one.
        if (IsDeviceFailure(refusal)) throw;
        return refusal.code() == sw::FileNotFound;
    }
}

bool JavaCardOS::HoldsNoProfile(const AppletAIDs& applet) {
    if (LacksFileSystem(applet)) return true;
    // An applet with its file system holds no profile that the card's detection finds only while the installation
    // has not yet written what the detection looks for. One that does not give its version is not ours: it stays.
    if (!TolerateAnswers([this] { GetAppletVersion(); })) return false;
    return GetTokenProfileTypeStrictly() == TokenProfileType::Unknown;
}

void JavaCardOS::UploadAppletStart(const Blob& securityDomain, const Blob& package) {
    constexpr auto kNoHashParametersOrToken = "000000";
    const Blob data = WithLength(package) + WithLength(securityDomain) + hex2blob(kNoHashParametersOrToken);
    Require(SendSecured(ShortCommand(hex2blob(kInstallForLoad), data)), "UploadAppletStart", "");
}

void JavaCardOS::InstallApplet(const Blob& package, const Blob& applet, uint8_t privileges) {
    constexpr auto kNoParametersOrToken = "02C90000";
    const Blob data = WithLength(package) + WithLength(applet) + WithLength(applet) + WithLength({privileges}) +
                      hex2blob(kNoParametersOrToken);
    Require(SendSecured(ShortCommand(hex2blob(kInstallAndMakeSelectable), data)), "InstallApplet", "");
}

void JavaCardOS::LoadApplet(const AppletImage& image) {
    RequireAppletImage(image);
    try {
        if (image.library) LoadPackage(*image.library, nullptr);
    } catch (const SmartcardException&) {
        // If the card really lacks the library, it refuses the package that imports it.
    }
    LoadPackage(image, image.fallback);
}

void JavaCardOS::LoadPackage(const AppletImage& image, const AppletImage* fallback) {
    // Messages count the commands from 1, and INSTALL [for load] is the first.
    constexpr size_t kNumberOfFirstBlock = 2;
    const Blob loadFile = ReadAppletImage(image);
    const Blob package = hex2blob(image.aids.package);

    try {
        UploadAppletStart(cardManagerAID_, package);
    } catch (const SmartcardException&) {
        // The package is there already. A library that others import is never deleted this way.
        if (image.aids.instance.empty() || !DeleteLeftoverPackage(image.aids)) throw;
        UploadAppletStart(cardManagerAID_, package);
    }
    for (size_t block = 0; block * image.blockSize < loadFile.size(); ++block) {
        const StatusWord status = SendSecured(LoadCommand(loadFile, image.blockSize, block));
        if (block == 0 && fallback && AsksForOtherBuild(image, status)) return LoadPackage(*fallback, nullptr);
        Require(status, "error null in APDU no. " + std::to_string(kNumberOfFirstBlock + block), "");
    }
    if (!image.aids.instance.empty()) InstallApplet(package, hex2blob(image.aids.instance), image.privileges);
}

}  // namespace tul
