#include "manager/families/java/item_data.h"

#include "lib/os/java/java_card_os.h"
#include "manager/families/java/profile_creation.h"
#include "manager/families/zr/token.h"

namespace manager {
namespace {

constexpr char kTripleDes[] = "TripleDES";
constexpr size_t kThreeKeySize = 24;

bool HasThreeKeyTripleDes(const tul::JavaCardOS& cardOS) {
    return cardOS.GetCardType() == tul::java_type::Gemalto;
}

}  // namespace

JCOPItemData::JCOPItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.keyPairAlgorithms = [this] { return GetKeyPairAlgorithms(); };
    options.privateKeyTest = [this](tul::IKey& key) { return MakePrivateKeyTest(key); };
}

tul::JavaCardOS* JCOPItemData::GetJavaCardOS() const {
    const tul::SCardToken* profile = GetToken() ? GetToken()->GetProfile() : nullptr;
    return profile ? dynamic_cast<tul::JavaCardOS*>(&profile->GetCardOS()) : nullptr;
}

bool JCOPItemData::CreateTokenProfile() {
    return JavaProfileCreation(*this).Run();
}

std::vector<std::string> JCOPItemData::GetRsaKeySizes(int32_t cardType) {
    using namespace tul::java_type;
    if (cardType == InfineonJcx36 || cardType == SmartCafe20 || cardType == SetCard) return {"512", "768", "1024"};
    if (cardType == Cosmo54) return {"1024"};
    if (cardType == Cosmo70 || cardType == Cosmopolic) return {"1024", "1280", "1536", "1984", "2048"};
    return {"512", "768", "1024", "1280", "1536", "1984", "2048"};
}

KeyAlgorithmTable JCOPItemData::GetKeyPairAlgorithms() {
    const tul::JavaCardOS* cardOS = GetJavaCardOS();
    if (!cardOS) throw tul::SmartcardException(kUnsupportedFunction, "JCOPItemData::GetKeyPairAlgorithms");
    KeyAlgorithmTable table = {{"RSA", GetRsaKeySizes(cardOS->GetCardType())}};
    if (GetToken()->GetProfile()->GetCardFlag()) table.push_back({"ECC", {"128", "160", "192"}});
    return table;
}

std::unique_ptr<PrivateKeyTest> JCOPItemData::MakePrivateKeyTest(tul::IKey& key) {
    return TestRsaOrEcKey(key);
}

KeyAlgorithmTable JCOPItemData::GetSecretKeyAlgorithms() {
    KeyAlgorithmTable table = {{kTripleDes, {"128"}}, {"DES", {"64"}}};
    const tul::JavaCardOS* cardOS = GetJavaCardOS();
    if (cardOS && HasThreeKeyTripleDes(*cardOS)) table.front().parameters.push_back("192");
    return table;
}

bool JCOPItemData::AcceptSecretKey(const SecretKeyEntry& entry) {
    const tul::JavaCardOS* cardOS = GetJavaCardOS();
    const bool hasThreeKeys = entry.cipher == kTripleDes && entry.key.size() == kThreeKeySize;
    return !hasThreeKeys || !cardOS || HasThreeKeyTripleDes(*cardOS) || Fail("Invalid keysize.");
}

bool JCOPItemData::NeedsAppletSelected() const {
    return dynamic_cast<const qvToken*>(GetToken()) != nullptr;
}

bool JCOPItemData::ShowPkcs11Info() {
    if (!qvItemData::ShowPkcs11Info()) return false;
    // The probes leave selected what they find.
    if (tul::JavaCardOS* cardOS = GetJavaCardOS(); cardOS && NeedsAppletSelected()) cardOS->GetTokenProfileType();
    return true;
}

}  // namespace manager
