#pragma once

#include <initializer_list>

#include "lib/cards/os/scard_os.h"
#include "lib/core/critical_section.h"
#include "lib/os/installed_pkcs15.h"

namespace tul {

/// What TimeCOS/PK and the Feitian FIPS COS have in common: selection and records, the test for our PKCS#15
/// application, and the lock that a personalisation holds so that no other command comes between two of its own.
class TimeCOSFamily : public SCardOS {
public:
    using SCardOS::SelectFile;

    /// Returns the control information that the card gives.
    Blob SelectFile(SelectType type, const Blob& id) override;
    /// A record of the current EF by its number; empty if there is no such record.
    Blob ReadRecord(uint8_t number) override;

    /// PKCS15 once the application can be selected, else Empty.
    TokenProfileType GetTokenProfileType() override;
    std::vector<TokenProfileType> GetSupportedProfileTypes() override { return {TokenProfileType::PKCS15}; }
    /// The keys that the cards generate: on TimeCOS 1024 or 2048 bits.
    static constexpr SizeRange kRSAKeySizes{1024, 2048};
    SizeRange GetRSAKeySizeRange() override { return kRSAKeySizes; }

    CriticalSection& InstallationLock() { return lock_; }

protected:
    explicit TimeCOSFamily(std::unique_ptr<ISCardAccess> cardAccess) : SCardOS(std::move(cardAccess)) {}

    /// A transparent EF of the current DF that anyone may read, with this content.
    void CreateAndWrite(uint16_t fileId, const Blob& content);
    /// The AODF with these PINs, and then the other directories, empty, in the current DF.
    void CreateDirectoryFiles(installed_pkcs15::DirectoryFiles files, const installed_pkcs15::PinObject& user,
                              const installed_pkcs15::PinObject& so);

    /// PKCS15 where the application holds the file of that type that our installer makes last, under one of the ids
    /// given, Unknown on the card's word that it lacks each: an installation cut short, which the next one erases. The
    /// application stays selected.
    TokenProfileType ProfileMadeUpTo(SelectType type, std::initializer_list<uint16_t> lastMade);

    /// Whether SELECT takes a path from the MF in one command.
    virtual bool SelectsByPath() const { return false; }

private:
    CriticalSection lock_;
};

/// The PKCS#15 files that the two families' installers write, which differ only in their file ids and PINs.
namespace timecos_profile {

/// The directories that are made empty, in this order, after the AODF.
inline constexpr installed_pkcs15::Directory kEmptyDirectories[] = {
    installed_pkcs15::Directory::PrKDF, installed_pkcs15::Directory::PuKDF, installed_pkcs15::Directory::CDF,
    installed_pkcs15::Directory::DODF, installed_pkcs15::Directory::SKDF};
inline constexpr uint16_t kDirectorySize = 300;

/// Our TokenInfo with the card's maker.
Blob TokenInfo(const Blob& serialNumber, const Blob& label, std::string_view manufacturer);
/// A retry counter as the cards keep it: the tries in both halves of the byte.
uint8_t Tries(uint32_t retryCounter);

}  // namespace timecos_profile

}  // namespace tul
