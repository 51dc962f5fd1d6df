// zrProfile: the info records, and what the token information tells.

#include "lib/cards/encoding/card_values.h"
#include "lib/tokens/zr/zr_profile.h"
#include "lib/tokens/zr/zr_profile_pin.h"

namespace tul {
namespace {

using Type = ProfileObjectType;

// A PIN that is not a zrProfilePIN yields a default SizeRange instead of an error. The cast goes
// through a pointer for that reason, since a failed cast of a reference would throw.
SizeRange LimitsOf(const ITokenPIN& pin) {
    const auto* profilePin = dynamic_cast<const zrProfilePIN*>(&pin);
    return profilePin ? profilePin->GetLimits() : SizeRange();
}

}  // namespace

// Takes no lock itself, so the caller must hold one across this lookup and the use of the entry.
// The type test keeps a record of one kind from being parsed as another.
ProfileDirectoryEntry zrProfile::EntryToRead(size_t index, Type type, std::string_view where) const {
    const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
    if (entry.type != type) throw SmartcardException("wrong object type.", where);
    return entry;
}

// Differs from EntryToRead in the call of RequireUnchanged, which comes after the type test: an
// index of the wrong type fails before that call, and the caller gets a record number to write to
// only when both have passed.
ProfileDirectoryEntry zrProfile::EntryToUpdate(size_t index, Type type, std::string_view where) {
    const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
    if (entry.type != type) throw SmartcardException("bad object type.", where);
    RequireUnchanged(index);
    return entry;
}

// One lock covers lookup and read, so no other thread that takes the lock can change the directory
// between them. The typed readers below parse the returned bytes after the lock is released.
Blob zrProfile::ReadInfo(size_t index, Type type, std::string_view where) {
    const Lock lock(lock_);
    return ReadRecord(EntryToRead(index, type, where).infoRecord);
}

// The typed updaters export their record before they call this, so a record that cannot be
// exported fails before the guard is taken. `where` carries the public method's name into the
// exception.
void zrProfile::UpdateInfo(size_t index, Type type, const Blob& info, std::string_view where) {
    const Guard guard(*this);
    UpdateRecord(EntryToUpdate(index, type, where).infoRecord, info, false);
}

PrivateKeyInfoRecord zrProfile::ReadPrivateKeyInfo(size_t index) {
    return PrivateKeyInfoRecord(ReadInfo(index, Type::PrivateKey, "zrProfile::ReadPrivateKeyInfo"));
}

PublicKeyInfoRecord zrProfile::ReadPublicKeyInfo(size_t index) {
    return PublicKeyInfoRecord(ReadInfo(index, Type::PublicKey, "zrProfile::ReadPublicKeyInfo"));
}

CertificateInfoRecord zrProfile::ReadCertificateInfo(size_t index) {
    return CertificateInfoRecord(ReadInfo(index, Type::Certificate, "zrProfile::ReadCertificateInfo"));
}

DataInfoRecord zrProfile::ReadDataInfo(size_t index) {
    return DataInfoRecord(ReadInfo(index, Type::Data, "zrProfile::ReadDataInfo"));
}

ContainerInfoRecord zrProfile::ReadContainerInfo(size_t index) {
    return ContainerInfoRecord(ReadInfo(index, Type::Container, "zrProfile::ReadContainerInfo"));
}

BlockCipherKeyInfoRecord zrProfile::ReadBlockCipherKeyInfo(size_t index) {
    return BlockCipherKeyInfoRecord(ReadInfo(index, Type::SecretKey, "zrProfile::ReadBlockCipherKeyInfo"));
}

void zrProfile::UpdatePrivateKeyInfo(size_t index, const PrivateKeyInfoRecord& info) {
    UpdateInfo(index, Type::PrivateKey, info.Export(), "zrProfile::UpdatePrivateKeyInfo");
}

void zrProfile::UpdatePublicKeyInfo(size_t index, const PublicKeyInfoRecord& info) {
    UpdateInfo(index, Type::PublicKey, info.Export(), "zrProfile::UpdatePublicKeyInfo");
}

void zrProfile::UpdateCertificateInfo(size_t index, const CertificateInfoRecord& info) {
    UpdateInfo(index, Type::Certificate, info.Export(), "zrProfile::UpdateCertificateInfo");
}

void zrProfile::UpdateDataInfo(size_t index, const DataInfoRecord& info) {
    UpdateInfo(index, Type::Data, info.Export(), "zrProfile::UpdateDataInfo");
}

void zrProfile::UpdateContainerInfo(size_t index, const ContainerInfoRecord& info) {
    UpdateInfo(index, Type::Container, info.Export(), "zrProfile::UpdateContainerInfo");
}

void zrProfile::UpdateBlockCipherKeyInfo(size_t index, const BlockCipherKeyInfoRecord& info) {
    UpdateInfo(index, Type::SecretKey, info.Export(), "zrProfile::UpdateBlockCipherKeyInfo");
}

// With several token info entries the first one counts. A directory without one makes reading and
// updating the token information throw, and with them the callers that rely on it.
uint16_t zrProfile::TokenInfoRecordNumber(std::string_view where) const {
    const std::vector<size_t> found = FindEntries(Type::TokenInfo);
    if (found.empty()) throw SmartcardException("no token info.", where);
    return GetDirectoryEntry(found.front()).infoRecord;
}

TokenInfoRecord zrProfile::ReadTokenInfo() {
    const Lock lock(lock_);
    return TokenInfoRecord(ReadRecord(TokenInfoRecordNumber("zrProfile::ReadTokenInfo")));
}

void zrProfile::UpdateTokenInfo(const TokenInfoRecord& info) {
    const Lock lock(lock_);
    UpdateRecord(TokenInfoRecordNumber("zrProfile::UpdateTokenInfo"), info.Export(), false);
}

// The first non-empty name is kept, so later calls do not read the card. This method holds the
// lock while ReadTokenInfo takes it again, which needs a lock that one thread may take repeatedly.
std::string zrProfile::GetProfileName() {
    const Lock lock(lock_);
    if (profileName_.empty()) profileName_ = ReadTokenInfo().label;
    if (profileName_.empty()) profileName_ = GetCardOS().GetName() + std::string(ProfileNameSuffix());
    return profileName_;
}

// An empty serial number in the record falls back to the base class's. A missing token info record
// does not: ReadTokenInfo throws first.
Blob zrProfile::GetSerialNumber() {
    const std::string serialNumber = ReadTokenInfo().serialNumber;
    return serialNumber.empty() ? SCardToken::GetSerialNumber() : Blob(serialNumber);
}

SizeRange zrProfile::GetUserPinLengths() {
    return LimitsOf(GetUserPin());
}

SizeRange zrProfile::GetSOPinLengths() {
    return LimitsOf(GetSOPin());
}

// The caller picks the field by a member pointer, so one method serves each PIN's date. The lock
// spans reading, changing and writing the record; without it, a concurrent update of another field
// could be overwritten with its old value.
void zrProfile::SetPinChanged(std::string TokenInfoRecord::*date) {
    const Lock lock(lock_);
    TokenInfoRecord info = ReadTokenInfo();
    // An empty date stays empty and nothing is written, so a token whose record carries no such
    // date does not acquire one through a PIN change.
    if ((info.*date).empty()) return;
    info.*date = AsText(GetGeneralizedTimeNow());
    UpdateTokenInfo(info);
}

}  // namespace tul
