#include <array>

#include "lib/cards/configuration.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/card_script.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/cardos/cardos_zr_profile.h"
#include "lib/os/installed_values.h"
#include "lib/os/secure_messaging.h"

// The Italian CNS layout on CardOS V4: its file tree with the secure-messaging keys that guard some of its files, and
// the zr record store in DF 1400 beside it.

namespace tul {
namespace {

constexpr auto kWhere = "CardOS_V4::Write_CNSProfile";
constexpr auto kInstaller = "CardOS_V4::Install_CNSProfile";
constexpr int32_t kV42 = 4;
constexpr int32_t kNetlinkMemory = 34500;
constexpr size_t kSerialNumberSize = 10;
constexpr size_t kPinSize = 8;
constexpr size_t kSmKeySize = 24;
constexpr uint8_t kMacCode = SMTranslator::kRetailMacZeroPadding;
constexpr uint8_t kEncCode = SMTranslator::kTripleDesCbc;

constexpr auto kSelectMasterFile = "00a4000c023f00";
constexpr auto kPutDataOci = "00da016e";
constexpr auto kPutDataFci = "00da016f";
constexpr auto kCreateFile = "00e000001b";

// What the installer replaces at once, and the PINs of DF 1400, which it does not: settings.
Blob Setting(const char* name, const char* defaultValue) {
    return Blob(ReadRegistryString(name).value_or(defaultValue));
}
Blob Puk() {
    return Setting("CARDOS_CNS_PUK", "63817405");
}
Blob DefaultUserPin() {
    return Setting("CARDOS_CNS_USER_PIN", "47385926");
}
Blob SignaturePuk() {
    return Setting("CARDOS_CNS_DS_PUK", "4967025836");
}
Blob SignaturePin() {
    return Setting("CARDOS_CNS_DS_PIN", "75296048");
}

Blob WithLength(const Blob& value) {
    return Blob{0x8F, static_cast<uint8_t>(value.size())} + value;
}

/// A placeholder or an empty public key: 8F 82 and 130 bytes, the length byte being no BER.
Blob KeyObject(const char* header, uint8_t fill) {
    return hex2blob(header) + Blob{0x8F, 0x82} + Blob(130, fill);
}

ScriptStep Data(const char* header, Blob data, const char* what, std::string_view where = kWhere) {
    return CommandWithData(header, std::move(data), what, where);
}

ScriptStep Whole(std::string_view hex, const char* what, std::string_view where = kWhere) {
    return WholeCommand(hex, what, where);
}

/// PUT DATA ATR of the CNS layout, by version; V4.2C DI and V4.4 keep their answer.
std::string CnsAnswerToReset(int32_t version) {
    constexpr std::pair<int32_t, const char*> kAnswers[] = {
        {4, "FF1800FFC10A31FE55006B0508C806011101434E53103180"},
        {5, "FF180002C10A31FE55006B0508C807011101434E53103180"},
        {6, "FF180002C10A31FE58006B0508C808011101434E53103180"},
        {7, "FF180002C10A31FE58006B0508C809011101434E53103180"},
        {8, "FF180002C10A31FE58006B0508C80B011101434E53103180"},
    };
    for (const auto& [code, data] : kAnswers) {
        if (code == version) return std::string("00DA02C01901") + data;
    }
    return {};
}

}  // namespace

void CardOS_V4::Install_CNSProfile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin,
                                   const Blob& userPin, const Blob& label, uint8_t option1, uint8_t option2,
                                   uint8_t option3, uint8_t netlink, int16_t retryCounter) {
    const Lock lock(lock_);
    const TransactionGuard transaction(GetCardAccess());
    const Blob pin = CardOSAdminPin(adminPin);
    CheckPersonalizationParams(TokenProfileType::CNS, kInstaller, pin, soPin, userPin, serialNumber,
                               static_cast<uint32_t>(retryCounter));
    const int32_t version = CheckVersion();
    if (version == kV42 && option3 && netlink && GetFreeMemory() < kNetlinkMemory) {
        throw SmartcardException("not enough memory", kInstaller);
    }
    InstallPackageOf(version, {option1 != 0, option2 != 0, option3 != 0, netlink != 0}, kInstaller);
    const Blob puk = Puk();
    const Blob defaultPin = DefaultUserPin();
    Write_CNSProfile(InstalledSerialNumber(*this, serialNumber), pin, puk, defaultPin,
                     InstalledLabel(*this, label, " CNS profile"), netlink, retryCounter);

    // The SO PIN first: a card pulled before it has its default would open with the user PIN as the whole token.
    RunScript(
        GetCardAccess(),
        std::array{
            Whole(kSelectMasterFile, "Select File MF", ""),
            Whole("0020001108" + blob2hex(puk), "verify pin failure", kInstaller),
            Whole("0024011108" + blob2hex(FilledPin(soPin, kPinSize, 0xFF)), "change pin failure", kInstaller),
            Whole("0020001008" + blob2hex(defaultPin), "verify pin failure", kInstaller),
            Whole("0024011008" + blob2hex(FilledPin(userPin, kPinSize, 0xFF)), "change pin failure", kInstaller)});
}

void CardOS_V4::Write_CNSProfile(const Blob& serialNumber, const Blob& adminPin, const Blob& puk, const Blob& userPin,
                                 const Blob& label, uint8_t netlink, int16_t retryCounter) {
    Blob serial = serialNumber.empty() ? GetSerialNumber() : serialNumber;
    if (serial.size() < kSerialNumberSize) serial.resize(kSerialNumberSize);
    profileType_ = TokenProfileType::CNS;
    defaultAccessConditions_ = Blob(8, 0x10);
    const int32_t version = CheckVersion();
    ISCardAccess& card = GetCardAccess();
    const auto run = [&](std::initializer_list<ScriptStep> steps) { RunScript(card, {steps.begin(), steps.end()}); };

    std::vector<ScriptStep> opening{Whole(kSelectMasterFile, "Select File MF", "")};
    if (const std::string atr = CnsAnswerToReset(version); !atr.empty()) {
        opening.push_back(Whole(atr, " sets new ATR", ""));
    }
    RunScript(card, opening);
    run({Data(kPutDataOci, hex2blob("830200738508020a874affff000a86080073ff0000000000") + WithLength(adminPin),
              "PUT DATA_OCI (Admin pin) error"),
         Data(kPutDataOci, hex2blob("830200118508020a874affff000686080011ff0000000000") + WithLength(puk),
              "Put OCI PUK", ""),
         Data(kPutDataOci,
              hex2blob("83020010850802038703ffff0004"
                       "8608"
                       "0012120000000000") +
                  WithLength(userPin),
              "Put OCI, default PIN", ""),
         Data("00200010", userPin, "Verify Global User PIN", ""),
         Whole("00da016e1D83020012850802007f00ffff0000860800ffffffffffffff8f031011ff",
               "PUT_DATA_OCI (PIN PUK OR), id = 0x12", ""),
         Whole("00da016d0F830103860200008f06000000000000", "PUT_DATA_SECI BSO_KeySE, id = 0x0003, size = 8", ""),
         Whole("00DA016E9C" + blob2hex(KeyObject("830220018508"
                                                 "22000c0fffff0000"
                                                 "86081010101010101010",
                                                 0xFF)),
               "PUT DATA_OCI:  BSO_KpriMod", ""),
         Whole("00DA016E9C" + blob2hex(KeyObject("830221018508"
                                                 "02000c0fffff0000"
                                                 "86081010101010101010",
                                                 0xFF)),
               "PUT DATA_OCI:  BSO_KpriExp", ""),
         Whole(std::string(kCreateFile) + "62198002012c82010583023f018501008609000000000000000000",
               "Create EF_KeyPub, size = 0x012c=300, fid = 0x3F01", "")});
    const Blob publicModulus = KeyObject(
        "830200038508"
        "21000c0fffff0000"
        "86080010101010101010",
        0x00);
    const Blob publicExponent = KeyObject(
        "830201038508"
        "01000c0fffff0000"
        "86080010101010101010",
        0x00);
    SelectMasterFile();
    run({Data(kPutDataOci, publicModulus, "PUT DATA_OCI:  BSO_KpubMod, id = 03, size = 0x80", ""),
         Data(kPutDataOci, publicExponent, "PUT DATA_OCI:  BSO_KpubExp, id = 03", "")});
    GenerateSMKey(4, kSmKeySize, kMacCode);
    GenerateSMKey(5, kSmKeySize, kEncCode);
    SelectMasterFile();
    CreateEFPure(0x0405, 128);
    FixSM(5, 4);
    CreateEFPure(0x2F02, 105);
    CreateEFPure(0x3F02, 20);
    SelectMasterFile();
    CreateDFPure(0x1000, 512);
    CreateEFPure(0x1002, 54);
    CreateEFPure(0x1003, 16);
    SelectMasterFile();
    CreateDFPure(0x1100, 512);
    CreateEFPure(0x1101, 2048);
    CreateEFPure(0x1102, 400);
    SelectMasterFile();
    CreateDFPure(0x1200, 512);
    run({Data(kPutDataOci, publicModulus, "PUT DATA_OCI:  BSO_InstPubKey, mod, id = 03, size = 0x80", ""),
         Data(kPutDataOci, publicExponent, "PUT DATA_OCI:  BSO_InstPubKey, pubexp, id = 03", "")});
    GenerateSMKey(1, kSmKeySize, kMacCode);
    GenerateSMKey(2, kSmKeySize, kEncCode);
    CreateEFPure(0x1201, 100);
    CreateEFPure(0x1202, 2);
    run({Whole("00d60000024800", "Update Binary", "")});
    FixSM(2, 1);
    CreateEFPure(0x1203, 160);
    FixSM(2, 1);
    CreateEFPure(0x4142, 128);
    FixSM(2, 1);

    if (netlink) {
        SelectMasterFile();
        CreateDFPure(0xD000, 512);
        run({Whole("00da016f078405a000000073", "PUT_DATA_FCI for NETLINK AID", "")});
        for (const auto& [file, size] :
             {std::pair<uint16_t, uint16_t>{0x2F00, 22}, {0xD002, 65}, {0xD004, 30}, {0xD003, 64}}) {
            CreateEFPure(file, size);
        }
        // Each DF of the NETLINK tree: its EF, its write key 4, its read key 2 and the lists of PINs that may use them.
        struct NetlinkDF {
            uint16_t df, ef, size;
            bool readKey;
            std::initializer_list<uint8_t> lists;
        };
        const NetlinkDF kNetlink[] = {{0xD100, 0xD101, 700, false, {}},
                                      {0xD200, 0xD201, 2000, false, {}},
                                      {0xD300, 0xD301, 1200, true, {0x06}},
                                      {0xD400, 0xD401, 2000, true, {0x06, 0x05}},
                                      {0xD500, 0xD501, 100, true, {0x06}}};
        for (const NetlinkDF& entry : kNetlink) {
            SelectMasterFile();
            SelectFile(SelectType::DF, 0xD000);
            CreateDFPure(entry.df, 512);
            ClearDES3Key(4);
            if (entry.readKey) ClearDES3Key(2);
            for (const uint8_t reference : entry.lists) SetDES3KeyHeader(reference);
            CreateEFPure(entry.ef, entry.size);
        }
    }

    // The zr store of the CNS token, whose PINs 02 and 01 keep their values.
    run({Whole(kSelectMasterFile, "Select File MF", "")});
    WriteCardOSZrStore(*this, cardos_zr::CNS, {.serialNumber = serial, .label = label, .retryCounter = retryCounter},
                       SignaturePuk(), SignaturePin());
    SelectMasterFile();
    run({Data(kPutDataFci, hex2blob("8609001010101073731010"), "PUT DATA_FCI (Fix MF ACs and SMs) error"),
         Whole("80100000", "PHASE CONTROL error")});
}

}  // namespace tul
