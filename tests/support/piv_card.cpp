/*
 * Prepares a Java card with PIV for tests: the card in the first reader is reopened as a
 * JavaCardOS over the same PC/SC slot, and the applet is installed through that object. AddDemoKey
 * then works on a token of such a card, using kPivAdminKey, the default of InstallJavaPIV.
 */
#include "tests/support/piv_card.h"

#include "lib/cards/readers/pcsc_access.h"
#include "lib/core/conversions.h"
#include "lib/os/java/java_card_os.h"
#include "lib/tokens/piv/piv_settings.h"
#include "tests/support/personalisation.h"

namespace test {

using namespace tul;

std::unique_ptr<ISCardOS> OpenJavaCardOfPIV() {
    const auto anyOS = OpenAnyCardOS();
    return std::make_unique<JavaCardOS>(
        std::make_unique<PCSCAccess>(dynamic_cast<PCSCSlot&>(anyOS->GetCardAccess().GetSlot())));
}

void InstallJavaPIV(std::string_view adminKey) {
    dynamic_cast<JavaCardOS&>(*OpenJavaCardOfPIV())
        .Install_PIV({.cardPin = ManagerCardPin(),
                      .soPin = Blob(kSoPin),
                      .userPin = Blob(kUserPin),
                      .memorySize = kPIVMemorySize},
                     adminKey);
}

void AddDemoKey(PIVToken& token) {
    // Storing comes first, so a failure here throws before the card gets a new key.
    if (!StorePIVAdminKey(PIVAdminKeyPath(token), kPivAdminKey)) throw std::runtime_error("cannot store the key");
    token.SetAdminKey(hex2blob(kPivAdminKey));
    PIVTokenKey& key = token.GenerateKeyPair({}, {}, 2048);
    // The certificate is signed with this same key, so the PIN has to be set before that.
    key.SetParam(KeyParam::Pin, Blob(kUserPin));
    token.WriteCertificate(SelfSignedCertificate(key, kDemoKeyLabel), &key);
}

}  // namespace test
