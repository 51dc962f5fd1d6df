// The chip information that the token manager shows for ABACOS cards.

#include "lib/core/byte_reader.h"
#include "lib/core/exceptions.h"
#include "lib/os/abacos/abacos_hal.h"
#include "lib/os/abacos/abacos_os.h"

namespace tul {
namespace {

// The P2 of the GET DATA command with which GetChipInfo asks for the production data.
constexpr uint8_t kProductionDataTag = 0x93;
constexpr uint8_t kSTMicroelectronics = 0x2;
constexpr std::string_view kSTFamilies[] = {"ST16", "ST19", "ST22"};
constexpr size_t kST19 = 1;
/// The bits of byte 5 of an ST19, from bit 0 on.
constexpr std::string_view kST19Hardware[] = {"DES Accelerator", "RSA Accelerator", "ECC Accelerator",
                                              "AES Accelerator"};
constexpr size_t kFlagsAt = 7;
constexpr size_t kFlagsSize = 5;

// Given to the ByteReader as its handler for data that end too early; DecodeChipInfo reads up to
// byte 11, so it needs 12 bytes.
[[noreturn]] void TooShort() {
    throw LogicalException("bad size", "DecodeChipInfo");
}

}  // namespace

ChipInfo DecodeChipInfo(const Blob& productionData) {
    ByteReader in(productionData, &TooShort);
    ChipInfo info;
    const uint8_t maker = in.U8();
    in.Skip(1);
    info.eepromSize = in.U16();
    const uint8_t ram = in.U8();
    const uint8_t hardware = in.U8();
    // Six bytes, 0 to 5, have been consumed, so this skips byte 6 to reach the flags at byte 7.
    in.Skip(kFlagsAt - 6);
    info.flags = in.Take(kFlagsSize);

    // The codes of the other makers that the cards name are not known here.
    if (maker >> 4 == kSTMicroelectronics) {
        info.manufacturer = "ST-Microelectronics";
        // A maker byte of 0x21 has the high nibble 2 and family 1, an ST19. A family from 3 on
        // keeps the manufacturer but leaves chipFamily unset.
        if (const size_t family = maker & 0x0F; family < std::size(kSTFamilies)) {
            info.chipFamily = kSTFamilies[family];
            // The family test in the loop condition means no pass for other chips. A hardware byte
            // of 0x05 lists DES and ECC.
            for (size_t bit = 0; family == kST19 && bit < std::size(kST19Hardware); ++bit) {
                if (hardware & (1 << bit)) info.hardware.emplace_back(kST19Hardware[bit]);
            }
        }
    } else {
        info.manufacturer = "manufacturer unknown";
    }

    if (ram >> 4 == 0x0F) {
        info.ramSize = (ram >> 2) & 0x03;
    } else {
        constexpr int32_t kLargeRam = 1 << 18;
        info.ramSize = ((ram & 0x10) ? kLargeRam : 4) + (ram & 0x0F) + 1;
    }
    return info;
}

ChipInfo ABACOS::GetChipInfo() {
    // The first successful call selects the MF, so the card's current file changes; later calls
    // answer from chipInfo_ and send nothing. If the card fails, chipInfo_ stays empty and the
    // next call asks again.
    if (!chipInfo_) {
        ABACOSHAL::SelectMF(GetCardAccess());
        chipInfo_ = DecodeChipInfo(ABACOSHAL::GetData(GetCardAccess(), kProductionDataTag));
    }
    return *chipInfo_;
}

}  // namespace tul
