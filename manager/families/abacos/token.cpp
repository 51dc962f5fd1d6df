#include "manager/families/abacos/token.h"

#include <cstdio>

#include "lib/tokens/abacos/abacos_p15_token.h"

namespace manager {
namespace {

/// Two upper-case digits a byte, with a blank between bytes.
std::string HexBytes(const Blob& bytes) {
    std::string text;
    for (const uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, " %02X", byte);
        text += digits + (text.empty() ? 1 : 0);
    }
    return text;
}

}  // namespace

ABACOSToken::ABACOSToken(std::unique_ptr<tul::IToken> cardToken) : PKCS15GenToken(std::move(cardToken)) {
    AddChipParams();
}

void ABACOSToken::AddChipParams() {
    const tul::ChipInfo chip = GetCardTokenAs<tul::ABACOSP15Token>().GetABACOS().GetChipInfo();
    SetParam("Chip Manufacturer", chip.manufacturer);
    SetParam("Chip Family", chip.chipFamily);
    SetParam("EEPROM Size", std::to_string(chip.eepromSize));
    SetParam("RAM Size", std::to_string(chip.ramSize));
    for (const std::string& hardware : chip.hardware) AppendParam("Specialized Hardware", hardware);
    SetParam("Flags", HexBytes(chip.flags));
}

bool ABACOSToken::SelectApplication() {
    return Attempt([this] { GetCardTokenAs<tul::PKCS15Token>().SelectPKCS15Application(); });
}

bool ABACOSToken::ReadContainers() {
    return SelectApplication() && PKCS15GenToken::ReadContainers();
}

bool ABACOSToken::ReadCertificates() {
    return SelectApplication() && PKCS15GenToken::ReadCertificates();
}

ContainerNode* ABACOSToken::GenerateKeyPair(const std::string& algorithm, const std::string& parameter) {
    return SelectApplication() ? PKCS15GenToken::GenerateKeyPair(algorithm, parameter) : nullptr;
}

}  // namespace manager
