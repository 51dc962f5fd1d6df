/*
 * Reads a PIV card into nodes and carries out the writes that need its administration key.
 * Containers and secret keys come from one list of library keys, sorted by class, and the
 * containers keep references into it. UseAdminKey puts the key into the library token and keeps
 * its digits; Administer then runs a write with them and stores them once it has succeeded. After
 * a generation, a container whose key has left the list is the replaced one.
 */
#include "manager/families/piv/token.h"

#include "lib/core/conversions.h"
#include "lib/tokens/piv/piv_settings.h"

namespace manager {

PIVtzToken::PIVtzToken(std::unique_ptr<tul::IToken> cardToken)
    : GenericToken(std::move(cardToken)),
      piv_(GetCardTokenAs<tul::PIVToken>()),
      adminKeyPath_(tul::PIVAdminKeyPath(piv_)) {
    // Has to happen before ReadContainers, which goes by the token's key list.
    tul::LoadConfiguredRetiredKeys(piv_);
    const tul::SizeRange pinLengths = piv_.GetUserPinLengths();
    userPinLimits_ = {pinLengths.min, pinLengths.max};

    const auto freeMemory = [this] { return piv_.GetCardOS().GetFreeMemory(); };
    // A value of -1 means that the card does not tell its free memory, so no parameter is added.
    if (freeMemory() != -1) AddFreeMemoryParam(freeMemory);

    Enable({Command::RegisterCertificate, Command::RequestCertificate, Command::CreateSelfSignedCertificate,
            Command::GenerateKeyPair, Command::ImportCertificate},
           When::LoggedIn);
    Enable({Command::CheckPrivateKey, Command::CreateTokenProfile}, When::Always);
    // Comes last, so that it overrides the commands enabled above if the card refuses them.
    DisableRefusedCommands(tul::piv::kRefusedCalls);
}

bool PIVtzToken::ReadContainers() {
    return Attempt([this] {
        for (size_t i = 0; i < piv_.GetTokenKeyCount(); ++i) {
            auto* key = dynamic_cast<tul::PIVTokenKey*>(&piv_.GetTokenKey(i));
            // The index counts all keys, not just those with a container: if the list starts with
            // a cipher key, the first container gets index 1. An exception from LinkObjects ends
            // the loop, but containers added earlier stay.
            if (key) Add<PIVContainer>(*this, *key, i)->LinkObjects();
        }
    });
}

bool PIVtzToken::ReadCertificates() {
    // The certificates of the keys were already read with their containers.
    certificateFolder_ = std::make_unique<GenericCertFolder>(*this);
    return true;
}

bool PIVtzToken::ReadDataObjects() {
    for (const uint8_t object : piv_.GetDataObjects()) Add<PIVData>(*this, object);
    // A repeated read keeps the folder that is there.
    if (!dataFolder_) dataFolder_ = std::make_unique<PIVDataFolder>(*this);
    return true;
}

bool PIVtzToken::ReadSecretKeys() {
    return Attempt([this] {
        for (size_t i = 0; i < piv_.GetTokenKeyCount(); ++i) {
            auto* key = dynamic_cast<tul::BlockCipherTokenKey*>(&piv_.GetTokenKey(i));
            if (key) Add<PIVSecretKey>(*this, *key);
        }
    });
}

CertificateNode* PIVtzToken::AddCertificate(const Blob& /*certificate*/) {
    Fail("Error importing certificate.");
    return nullptr;
}

PIVContainer* PIVtzToken::GeneratePIVKeyPair(const std::string& label, size_t bits) {
    return Attempt([&] {
        // The card generates with the administration key alone: a PIN that it no longer takes stops nothing.
        static_cast<void>(VerifyCachedPin());
        tul::PrivateKeyInfoRecord privateRecord;
        tul::PublicKeyInfoRecord publicRecord;
        privateRecord.label = publicRecord.label = label;
        tul::PIVTokenKey* key = nullptr;
        // If the card fails, the exception leaves before key is used, so the null pointer is not
        // followed.
        Administer([&](const Blob&) { key = &piv_.GenerateKeyPair(privateRecord, publicRecord, bits); });

        // The new key is the last in the list: with five keys its index is 4.
        auto* container = Add<PIVContainer>(*this, *key, piv_.GetTokenKeyCount() - 1);
        // A new key has no certificate yet, so LinkObjects, which would look for one, is not used.
        container->CreatePublicKeyNode();
        container->CreatePrivateKeyNodes();
        return container;
    });
}

ContainerNode* PIVtzToken::FindReplacedContainer() const {
    for (const auto& container : GetContainers()) {
        // The key is compared by its address alone, and nothing in it is read, since the library
        // token may have dropped it.
        if (!IsListed(dynamic_cast<PIVContainer&>(*container).GetKey())) return container.get();
    }
    return nullptr;
}

bool PIVtzToken::IsListed(const tul::IKey& key) const {
    for (size_t i = 0; i < piv_.GetTokenKeyCount(); ++i) {
        if (&piv_.GetTokenKey(i) == &key) return true;
    }
    return false;
}

void PIVtzToken::UseAdminKey(const Blob& digits) {
    // This throws for text that is not a key, before the digits are kept, so the earlier digits
    // survive a mistyped entry.
    piv_.SetAdminKey(tul::hex2blob(tul::AsText(digits)));
    adminKeyDigits_ = digits;
}

void PIVtzToken::Administer(const std::function<void(const Blob& key)>& write) {
    // An exception from the write skips the storing below.
    write(tul::hex2blob(tul::AsText(adminKeyDigits_)));
    StoreAdminKey(adminKeyDigits_);
}

void PIVtzToken::StoreAdminKey(const Blob& digits) {
    // The manager itself can do without the stored copy.
    static_cast<void>(tul::StorePIVAdminKey(adminKeyPath_, tul::AsText(digits)));
}

Blob PIVtzToken::LoadAdminKey() const {
    return Blob(tul::LoadPIVAdminKey(adminKeyPath_));
}

}  // namespace manager
