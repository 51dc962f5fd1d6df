// zrProfile: certificates, data objects and containers, and the deletion of any object.

#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/tokens/zr/zr_profile.h"
#include "lib/tokens/zr/zr_profile_key.h"

namespace tul {
namespace {

using Type = ProfileObjectType;

/// Entry 0 is the token information's.
constexpr size_t kFirstObject = 1;

/// What CKA_VALUE_LEN says, unless it is absent or no length that a record can have.
std::optional<size_t> ValueLength(const DataInfoRecord& info) {
    const Blob length = info.attributes.GetAttribute(CKA_VALUE_LEN);
    if (length.empty() || length.size() > sizeof(uint32_t) || blob2long(length) > UINT16_MAX) return {};
    return blob2long(length);
}

DataInfoRecord WithValueLength(DataInfoRecord info, const Blob& value) {
    info.attributes.SetAttribute(CKA_VALUE_LEN, long2blob(static_cast<uint32_t>(value.size())));
    return info;
}

}  // namespace

// Certificates

size_t zrProfile::GetCertificateCount() {
    const Lock lock(lock_);
    if (certificatesLoaded_) return certificates_.size();

    const TransactionGuard transaction(GetCardAccess());
    ListCertificates();
    certificatesLoaded_ = true;
    return certificates_.size();
}

void zrProfile::ListApplicationCertificates() {
    const Lock lock(lock_);
    const std::vector<size_t> indexes = FindEntries(Type::Certificate);
    std::vector<CertificateEntry> stored;
    stored.reserve(indexes.size());
    for (const size_t index : indexes) {
        stored.push_back({static_cast<int32_t>(ReadCertificateInfo(index).usage), ReadCertificate(index)});
    }
    certificates_.insert(certificates_.end(), stored.begin(), stored.end());
    for (const size_t index : indexes) listedCertificates_.push_back(Named(index));
}

std::vector<CertificateEntry>::iterator zrProfile::FindListedCertificate(size_t index) {
    const auto listed = std::find(listedCertificates_.begin(), listedCertificates_.end(), Named(index));
    return certificates_.end() - (listedCertificates_.end() - listed);
}

void zrProfile::RemoveCertificate(size_t index) {
    const Lock lock(lock_);
    if (const auto listed = FindListedCertificate(index); listed != certificates_.end()) certificates_.erase(listed);
    std::erase(listedCertificates_, Named(index));
}

size_t zrProfile::WriteCertificate(const CertificateInfoRecord& info, const Blob& certificate) {
    // Before MakeDirectoryEntry, which may look for room on the card.
    CheckedRecordSize(certificate.size());
    const Lock lock(lock_);
    const bool isPrivate = info.attributes.GetBoolAttribute(CKA_PRIVATE);
    const Blob record = info.Export();
    const size_t index = WriteInfoData(
        MakeDirectoryEntry(Type::Certificate, isPrivate, record.size(), certificate.size()), record, certificate);
    if (certificatesLoaded_) {
        certificates_.push_back({static_cast<int32_t>(info.usage), certificate});
        listedCertificates_.push_back(Named(index));
    }
    return index;
}

void zrProfile::WriteCertificate(const Blob& certificate, const IKey* key) {
    if (!key) return WriteCertificate(certificate, Blob("unknown"), Blob("unknown"));
    const auto* profileKey = dynamic_cast<const zrProfileKey*>(key);
    if (!profileKey) throw SmartcardException("bad key.", "zrProfile::WriteCertificate");

    const Guard guard(*this);
    // The certificate goes into the key's application, next to the key.
    EnterApplication(profileKey->GetApplication());
    const PrivateKeyInfoRecord keyInfo = ReadPrivateKeyInfo(key->GetParam(KeyParam::DirectoryIndex));
    CertificateInfoRecord info;
    info.label = "certificate to " + keyInfo.label;
    info.id = keyInfo.id;
    info.usage = key->GetParam(KeyParam::Usage) & (key_usage::Sign | key_usage::Decrypt);
    WriteCertificate(info, certificate);
}

void zrProfile::WriteCertificate(const Blob& certificate, const Blob& id, const Blob& label) {
    CertificateInfoRecord info;
    info.label = AsText(label);
    info.id = id;
    info.usage = kUsageWithoutKey;
    WriteCertificate(info, certificate);
}

Blob zrProfile::ReadCertificate(size_t index) {
    const Lock lock(lock_);
    const Blob record = ReadRecord(EntryToRead(index, Type::Certificate, "zrProfile::ReadCertificate").valueRecord);
    // A record may lie in a file larger than itself, one that an earlier record has left (StarCOS 2.x keeps its EFs):
    // what follows the certificate's encoding is not the certificate's. A record that does not decode is given whole.
    try {
        return record.slice(0, BERCoder::Decode(record).getEncodedSize());
    } catch (const Exception&) {
        // The record is read already.
        return record;
    }
}

void zrProfile::UpdateCertificate(size_t index, const Blob& certificate) {
    const Guard guard(*this);
    const ProfileDirectoryEntry entry = EntryToUpdate(index, Type::Certificate, "zrProfile::UpdateCertificate");
    UpdateRecord(entry.valueRecord, certificate, entry.isPrivate != 0);
    if (const auto listed = FindListedCertificate(index); listed != certificates_.end()) listed->value = certificate;
}

std::optional<size_t> zrProfile::FindCertificate(const Blob& id, size_t first) {
    const Lock lock(lock_);
    for (const size_t index : FindEntries(Type::Certificate, first)) {
        if (ReadCertificateInfo(index).id == id) return index;
    }
    return {};
}

// Data objects

size_t zrProfile::WriteData(const DataInfoRecord& info, const Blob& value) {
    CheckedRecordSize(value.size());
    const Lock lock(lock_);
    // The record of an empty value is longer than that value, and a caller's length may be in the caller's byte order.
    const bool needsLength = value.empty() || !info.attributes.GetAttribute(CKA_VALUE_LEN).empty();
    const Blob record = (needsLength ? WithValueLength(info, value) : info).Export();
    return WriteInfoData(
        MakeDirectoryEntry(Type::Data, info.attributes.GetBoolAttribute(CKA_PRIVATE), record.size(), value.size()),
        record, value);
}

Blob zrProfile::ReadData(size_t index) {
    const Lock lock(lock_);
    Blob value = ReadRecord(EntryToRead(index, Type::Data, "zrProfile::ReadData").valueRecord);
    if (const auto length = ValueLength(ReadDataInfo(index))) value.resize(*length);
    return value;
}

size_t zrProfile::UpdateData(size_t index, const Blob& value, bool isPrivate) {
    CheckedRecordSize(value.size());
    const Guard guard(*this);
    const ProfileDirectoryEntry entry = EntryToUpdate(index, Type::Data, "zrProfile::UpdateData");
    const DataInfoRecord oldInfo = ReadDataInfo(index);
    const DataInfoRecord info = WithValueLength(oldInfo, value);
    const bool changesProtection = info.attributes.GetBoolAttribute(CKA_PRIVATE) != (entry.isPrivate != 0);
    // A value written without its length fills its record. One that fits where it is stays there, since moving it
    // deletes the object before it is written again.
    const std::optional<size_t> length = ValueLength(oldInfo);
    const size_t oldLength = length ? *length : ReadRecord(entry.valueRecord).size();
    const Blob record = info.Export();
    const Blob oldRecord = ReadRecord(entry.infoRecord);
    if (changesProtection || oldLength < value.size() || record.size() > oldRecord.size()) {
        return MoveData(index, info, value);
    }

    UpdateRecord(entry.infoRecord, record, false);
    try {
        UpdateRecord(entry.valueRecord, value, isPrivate);
    } catch (const Exception&) {
        // The card holds the old value again, which the new description's length would cut.
        pkcs15::Tolerate([&] { UpdateRecord(entry.infoRecord, oldRecord.slice(0, record.size()), false); });
        throw;
    }
    return index;
}

size_t zrProfile::MoveData(size_t index, const DataInfoRecord& info, const Blob& value) {
    const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
    const Blob oldInfo = ReadRecord(entry.infoRecord);
    const Blob oldValue = ReadRecord(entry.valueRecord);
    RequireFreeEntries(0);

    const std::vector<size_t> free = FindEntries(Type::Free);
    try {
        DeleteObj(index);
        return WriteData(info, value);
    } catch (const Exception&) {
        // What has been left behind, in either entry, takes up the room of the old records.
        DeleteObj(index);
        if (!free.empty()) DeleteObj(free.front());
        RestoreObj(index, entry, oldInfo, oldValue);
        throw;
    }
}

void zrProfile::RestoreObj(size_t index, const ProfileDirectoryEntry& entry, const Blob& info, const Blob& value) {
    CreateRecord(entry.infoRecord, info, CheckedRecordSize(info.size()), false);
    CreateRecord(entry.valueRecord, value, CheckedRecordSize(value.size()), entry.isPrivate != 0);
    SetDirectoryEntry(index, entry);
}

// Containers

size_t zrProfile::WriteContainer(const ContainerInfoRecord& info) {
    const Lock lock(lock_);
    const Blob record = info.Export();
    return WriteInfo(MakeDirectoryEntry(Type::Container, false, record.size()), record);
}

std::vector<size_t> zrProfile::FindContainers(size_t keyIndex) {
    const Lock lock(lock_);
    std::vector<size_t> containers = FindEntries(Type::Container, kFirstObject);
    std::erase_if(containers, [&](size_t index) { return ReadContainerInfo(index).keyIndex != keyIndex; });
    return containers;
}

void zrProfile::SetDefaultContainer(size_t index) {
    const Lock lock(lock_);
    for (const size_t container : FindEntries(Type::Container, kFirstObject)) {
        ContainerInfoRecord info = ReadContainerInfo(container);
        if ((info.isDefault != 0) == (container == index)) continue;
        info.isDefault = container == index;
        UpdateContainerInfo(container, info);
    }
}

// Deletion

void zrProfile::DeleteFiles(const ProfileDirectoryEntry& entry) {
    if (entry.type == Type::PrivateKey) {
        DeletePrivateKeyObj(entry.valueRecord);
    } else if (entry.type == Type::SecretKey) {
        DeleteSecretKeyObj(entry.valueRecord);
    } else if (entry.type == Type::PublicKey) {
        if (entry.valueRecord != kNoRecord && !FindPrivateKeyIn(entry.valueRecord)) {
            DeletePublicKeyObj(entry.valueRecord);
        }
    } else if (entry.valueRecord != kNoRecord) {
        DeleteRecord(entry.valueRecord);
    }
    if (entry.infoRecord != kNoRecord) DeleteRecord(entry.infoRecord);
}

void zrProfile::DeleteObj(size_t index) {
    const Guard guard(*this);
    const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
    if (entry.type == Type::Free || entry.type == Type::TokenInfo) return;

    RequireUnchanged(index);
    SelectRecordFile();
    // The card may be pulled at any point. A key goes while its entry still says that it is one. Records go once the
    // entry is marked, because an object without its records would fail every search.
    ProfileDirectoryEntry marker = entry;
    marker.type = Type::FailedWrite;
    if (entry.type == Type::PrivateKey || entry.type == Type::PublicKey || entry.type == Type::SecretKey) {
        DeleteFiles({entry.type, entry.isPrivate, kNoRecord, std::exchange(marker.valueRecord, kNoRecord)});
    }
    // The token lists the key for as long as its entry does, as a new reading of the card would.
    if (entry.type != Type::FailedWrite) SetDirectoryEntry(index, marker);
    if (entry.type == Type::PrivateKey || entry.type == Type::SecretKey) RemoveKey(index);
    if (entry.type == Type::Certificate) RemoveCertificate(index);
    DeleteFiles(marker);
    SetDirectoryEntry(index, {});
}

void zrProfile::DeleteAll() {
    const Guard guard(*this);
    // Keys and files that are not known here would stay on the card, without their entries.
    RequireFreeEntries(0);
    for (size_t index = 0; index < kEntryCount; ++index) {
        if (!KeepsOnDeleteAll(index)) DeleteObj(index);
    }
    // The keys whose entries are gone. Those that the card keeps, and a variant's own keys, which are in no entry,
    // stay.
    std::erase_if(keys_, [this](const auto& key) {
        try {
            const int32_t index = key->GetParam(KeyParam::DirectoryIndex);
            return index >= 1 && GetDirectoryEntry(static_cast<size_t>(index)).type == Type::Free;
        } catch (const Exception&) {
            // A key without a directory index is in no entry, and stays.
            return false;
        }
    });
}

}  // namespace tul
