#include "lib/os/java/card_manager_keys.h"

#include "lib/cards/configuration.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/des.h"
#include "lib/os/java/card_types.h"

namespace tul {
namespace {

constexpr auto kDefaultKey = "a7c21e9f50d83b64e9017fca28b5d36e";
constexpr auto kOtherKeys =
    "7C4E92B05A1D83F6E20B64D97A3C518F, 3F86C1E4095BD27A6E1340F8AC92D5B7, B15E7A0D94C2F6836D08E1BA4729C53F";
constexpr auto kSampleMasterKey = "D91B6E03A7F4C258B06E3D9A147F8C2B";

Blob ParseKey(std::string_view text, const std::string& setting) {
    constexpr size_t kDigits = 32;
    if (text.size() != kDigits || text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
        throw SmartcardException("wrong key in the setting " + setting, "CardManagerKeyTable");
    }
    return hex2blob(text);
}

Blob KeySetting(const std::string& setting, const char* defaultKey) {
    return ParseKey(ReadRegistryString(setting).value_or(defaultKey), setting);
}

}  // namespace

Blob GetDefaultCardManagerKey() {
    return KeySetting("JAVA_CARD_MANAGER_KEY", kDefaultKey);
}

Blob GetSampleMasterKey() {
    return KeySetting("JAVA_SAMPLE_MASTER_KEY", kSampleMasterKey);
}

std::vector<Blob> CardManagerKeyTable() {
    constexpr auto kSetting = "JAVA_CARD_MANAGER_KEYS";
    constexpr auto kSeparators = ", ";
    const std::optional<std::string> configured = ReadRegistryString(kSetting);

    std::vector<Blob> keys;
    if (!configured) keys.push_back(GetDefaultCardManagerKey());
    const std::string_view list = configured ? std::string_view(*configured) : kOtherKeys;
    for (size_t start = list.find_first_not_of(kSeparators); start != std::string_view::npos;) {
        const size_t end = list.find_first_of(kSeparators, start);
        keys.push_back(ParseKey(list.substr(start, end - start), kSetting));
        start = list.find_first_not_of(kSeparators, end);
    }
    return keys;
}

KeySet DiversifyKey(const Blob& masterKey, const Blob& cardData, int32_t cardType) {
    const Blob prefix = hex2blob(cardType == java_type::Gemalto ? "4D00" : "0000") + cardData;
    const auto derive = [&](uint8_t keyNumber) {
        return des::EncryptEcb(masterKey, prefix + Blob{0xF0, keyNumber} + prefix + Blob{0x0F, keyNumber});
    };
    return {.enc = derive(1), .mac = derive(2), .dek = derive(3)};
}

}  // namespace tul
