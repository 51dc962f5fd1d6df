#include "lib/os/installed_pkcs15.h"

#include "lib/core/conversions.h"

namespace tul::installed_pkcs15 {

Blob ODF(DirectoryFiles files, std::span<const Directory> listed) {
    Blob odf;
    for (const Directory directory : listed) {
        odf += Blob{static_cast<uint8_t>(0xA0 + static_cast<uint8_t>(directory)), 0x06, 0x30, 0x04, 0x04, 0x02};
        odf += short2blob(files[directory]);
    }
    return odf;
}

Blob PinObjects(const PinObject& user, const PinObject& so) {
    const auto lengths = [](SizeRange range) {
        return Blob{0x02, 0x01, static_cast<uint8_t>(range.min), 0x02, 0x01, 0x00,
                    0x02, 0x01, static_cast<uint8_t>(range.max)};
    };
    const auto reference = [](uint8_t value) { return Blob{0x80, 0x02, 0x00, value}; };
    const auto authId = [](uint8_t value) { return Blob{0x04, 0x01, value}; };
    // Labels and flags as our cards have always had them; the user's PIN object is protected by the SO's.
    return hex2blob("302B300C0C0350494E030206C0") + authId(kSOAuthId) + hex2blob("3003") + authId(kUserAuthId) +
           hex2blob("A1163014030203880A0102") + lengths(user.lengths) + reference(user.reference) +
           hex2blob("302B300C0C06534F2D50494E030206C03003") + authId(kSOAuthId) + hex2blob("A1163014030200990A0102") +
           lengths(so.lengths) + reference(so.reference);
}

}  // namespace tul::installed_pkcs15
