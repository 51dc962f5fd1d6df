#pragma once

#include <map>
#include <memory>
#include <stdexcept>

#include "lib/pkcs15/pkcs15_token.h"
#include "lib/tokens/zr/zr_profile.h"

namespace sim {
class Card;
}

namespace tul {
class FinEIDToken;
class V4CNSProfile;
}  // namespace tul

namespace sim {
class Card;
}  // namespace sim

// Makes cards ready for tests and the demo with the product's own code. The card is in the first reader, and the
// settings, with KLVR_HOME and its applet images, are in force.

namespace test {

// What every personalised card has.
inline constexpr std::string_view kUserPin = "123456";
inline constexpr std::string_view kSoPin = "12345678";
inline constexpr std::string_view kDemoKeyLabel = "Demo key";
/// The user PIN of a personalised Feitian card, whose PIN objects take none shorter than 8.
inline constexpr std::string_view kFeitianUserPin = "97531864";

/// Installs the applet, with PKCS#15 files that hold no objects, on a blank Java card.
void InstallJavaPKCS15();
/// As the token manager personalises an Infineon SLE 66 Java card.
void InstallJavaPKCS15Infineon();
/// The same with the zr layout.
void InstallJavaZr();
/// The FINEID applet with its two keys. PIN 2 is that of FinEIDInstallPin.
void InstallFinEID();
/// The chip maker's package and the zr layout on a blank CardOS chip, whose card PIN is the SO PIN.
void InstallCardOSZr();
/// The same with the HiPath PKCS#15 application, on a blank CardOS V4 chip.
void InstallCardOSHiPath();
/// Our CNS writer on a blank CardOS V4 chip, with the NETLINK tree. The administration PIN is the SO PIN.
void InstallCardOSCns();
/// Takes DF 2001, the record files, out of the vendor application of a CNS card on CardOS V4, as a card may come
/// whose vendor application holds no profile.
void WithdrawCnsRecords(sim::Card& card);
/// The rules of each file of a CardOS card, by its path in hexadecimal: its access conditions, then its
/// secure-messaging keys. Those that an installation sets last tell whether it has closed the card. Empty for any other
/// card.
std::map<std::string, std::string> CardOsAccessRules(sim::Card& card);
/// Our zr installer on a blank ACOS card: the corporate profile, or that with the EC application too.
void InstallAcosZr(bool withECApplication);
void InstallIAS();
/// Our PKCS#15 installer on an ABACOS card as delivered, with the card PIN kAbacosCardPin.
void InstallAbacos();
inline constexpr std::string_view kAbacosCardPin = "1357924680";
/// Our installers on a plusID device as delivered, in three-factor mode, whose SO PIN is its administrator PIN.
void InstallPlusIdZr();
void InstallPlusIdPKCS15();
/// Our installer on a TimeCOS card, with the key that unblocks the user PIN as the card's key.
void InstallTimeCOSPKCS15();
/// Our installer on a Feitian card, with the block that the simulated card takes for its maker's in the settings, and
/// the user PIN kFeitianUserPin.
void InstallFeitianPKCS15();
/// Our installers on a blank STARCOS 3.0 card: the PKCS#15 layout, or the zr profile. The card PIN is "87654321".
void InstallStarcos3PKCS15();
void InstallStarcos3Zr();
void InstallStarcos2Zr();
/// On a card of our STARCOS 3.0 PKCS#15 installer, the SKDF record of another program's personalisation: a modifiable
/// triple-DES key "secret" of the key reference 10, whose value is in 4302 4501, in an SKDF given room for it.
void ListStarcos3SecretKey(sim::Card& card);

/// A certificate for a key that signs it itself.
tul::Blob SelfSignedCertificate(const tul::IKey& key, std::string_view commonName);

/// Logs in and generates the demo key, as large as the card can up to 2048 bits, with its certificate.
void AddDemoKey(tul::PKCS15Token& token, std::string_view userPin = kUserPin);
/// Also gives it a container.
void AddDemoKey(tul::zrProfile& token);
/// Makes the authentication key the demo key.
void AddDemoKey(tul::FinEIDToken& token);
/// Generates the authentication key, whose certificate goes into EF.C_Carta.
void AddDemoKey(tul::V4CNSProfile& token);

// Each connects anew, and gives null for a card that is not recognised.
std::unique_ptr<tul::ISCardOS> OpenAnyCardOS();
std::unique_ptr<tul::IToken> OpenAnyToken();

// These throw unless they get a `T`.

template <class T, class Base>
std::unique_ptr<T> Downcast(std::unique_ptr<Base> object) {
    if (!dynamic_cast<T*>(object.get())) throw std::runtime_error("the card is not recognised as it should be");
    return std::unique_ptr<T>(static_cast<T*>(object.release()));
}

template <class T>
std::unique_ptr<T> OpenCardOS() {
    return Downcast<T>(OpenAnyCardOS());
}

template <class T>
std::unique_ptr<T> OpenToken() {
    return Downcast<T>(OpenAnyToken());
}

}  // namespace test
