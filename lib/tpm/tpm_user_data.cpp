// The data objects of a TPM user: a file each, the attributes in clear beside the enciphered value.

#include <algorithm>

#include "lib/core/ber_coder.h"
#include "lib/core/key.h"
#include "lib/tpm/tpm_data.h"
#include "lib/tpm/tpm_store_layout.h"
#include "lib/tpm/tpm_user.h"
#include "lib/tpm/tss_token.h"
#include "platform/accounts.h"
#include "platform/protected_files.h"

namespace tul {
namespace {

// The two elements of a data file once parsed. The ciphertext is empty when the file has no value
// element and the reader did not ask for one.
struct DataFile {
    DataInfoRecord info;
    Blob cipherText;
};

// Decides which secret enciphers the value: the user's password for a private object, the token's
// DataKeySeed for others. A missing flag or a first byte other than 1 means not private.
bool IsPrivate(const DataInfoRecord& info) {
    const Blob flag = info.attributes.GetAttribute(CKA_PRIVATE);
    return !flag.empty() && flag[0] == 1;
}

/// "Data file not found" for a missing file, "Bad file content" for one without the value.
DataFile ReadDataFile(const std::string& path, const char* where, bool needsValue = true) {
    const std::optional<std::vector<uint8_t>> content = platform::ReadProtectedFile(path);
    if (!content) throw Exception("Data file not found", where);
    // Parsing errors of the ASN.1 layer are turned into the one message that callers expect for a
    // damaged file.
    try {
        const BERCoder file = BERCoder::Decode(*content);
        if (!file.isConstructed() || file.getSize() < 1) throw Exception("Bad file content", where);
        DataFile data{.info = DataInfoRecord(file[0].Export())};
        // Elements after the second are ignored. Without a value element the attributes alone are
        // returned if the caller allows it.
        if (file.getSize() >= 2 && file[1].getTag() == MultiTag(tag::BitString)) {
            data.cipherText = file[1].getValue();
        } else if (needsValue) {
            throw Exception("Bad file content", where);
        }
        return data;
    } catch (const ASN1Exception&) {
        throw Exception("Bad file content", where);
    } catch (const BadException&) {
        throw Exception("Bad file content", where);
    }
}

Blob EncodeDataFile(const DataInfoRecord& info, const Blob& cipherText) {
    // The value element has the tag of a BIT STRING but no count of unused bits.
    return ber::Sequence(BERCoder::Decode(info.Export()), BERCoder(tag::BitString, cipherText)).Export();
}

}  // namespace

// The key depends on the secret alone, so DecipherDataValue arrives at the same one. Cipher, mode
// and derivation must stay equal in both functions, and a change of them makes the stored values
// unreadable.
Blob EncipherDataValue(const Blob& secret, const Blob& value) {
    Key key("BlockCipher");
    key.SetParam(KeyParam::Cipher, "DES");
    key.SetParam(KeyParam::Mode, "ECB");
    key.Derive(secret, Blob());
    return Algorithm(key, AlgorithmMode::Encrypt).Process(value);
}

Blob DecipherDataValue(const Blob& secret, const Blob& cipherText) {
    Key key("BlockCipher");
    key.SetParam(KeyParam::Cipher, "DES");
    key.SetParam(KeyParam::Mode, "ECB");
    key.Derive(secret, Blob());
    // Callers take an Exception from here as the sign that the value does not belong to this
    // secret.
    return Algorithm(key, AlgorithmMode::Decrypt).Process(cipherText);
}

std::string TPMUser::WriteData(const DataInfoRecord& info, const Blob& value) {
    constexpr char kWhere[] = "TPMUser::WriteData";
    // The flag in the new attributes picks the secret, just as ReadData will pick it from the
    // stored ones. A private value therefore needs the login's password in password_.
    const Blob content =
        EncodeDataFile(info, EncipherDataValue(IsPrivate(info) ? password_ : token_.DataKeySeed(), value));
    const std::string directory = GetDirectory();
    // Another process may add a data object at the same time: the lock and a look at the folder keep them apart.
    const platform::FolderLock lock(directory);
    if (!lock.Held()) throw Exception("Could not create file", kWhere);
    const std::vector<std::string> present = platform::ListFolder(directory, false);
    std::string path;
    // Takes the lowest free number: with data_1.dat and data_3.dat present, the new file is
    // data_2.dat. A path still listed here is skipped even if its file is gone, so that an old
    // entry does not come to mean a new object.
    for (int number = 1;; ++number) {
        const std::string name = tpm_store::kDataPrefix + std::to_string(number) + tpm_store::kDataSuffix;
        path = directory + name;
        if (std::find(dataFiles_.begin(), dataFiles_.end(), path) == dataFiles_.end() &&
            std::find(present.begin(), present.end(), name) == present.end()) {
            break;
        }
    }
    // Written while the lock is held, since the chosen name is free only as long as others that
    // take the lock wait.
    if (!platform::ReplaceProtectedFile(path, content, OwnerAccount().get(), IsShared())) {
        throw Exception("Could not open file", kWhere);
    }
    dataFiles_.push_back(path);
    return path;
}

void TPMUser::WriteData(const std::string& path, const DataInfoRecord& info) {
    constexpr char kWhere[] = "TPMUser::WriteData";
    // The old attributes in the file still choose the secret for this reading, so it must come
    // before the replacement. When the flag goes from 1 to 0, the value moves from the password to
    // the token's seed. A value that cannot be deciphered throws here and leaves the file
    // unchanged.
    const Blob value = ReadData(path);
    const Blob content =
        EncodeDataFile(info, EncipherDataValue(IsPrivate(info) ? password_ : token_.DataKeySeed(), value));
    if (!platform::ReplaceProtectedFile(path, content, OwnerAccount().get(), IsShared())) {
        throw Exception("Could not open file", kWhere);
    }
}

void TPMUser::WriteData(const std::string& path, const Blob& value, bool isPrivate) {
    constexpr char kWhere[] = "TPMUser::WriteData";
    // Only the attributes are read, so a missing or undecipherable old value does not prevent the
    // new one.
    const DataInfoRecord info = ReadDataInfoFile(path);
    // The caller's isPrivate must agree with the stored CKA_PRIVATE: the attributes are written
    // back unchanged, and ReadData goes by them.
    const Blob content = EncodeDataFile(info, EncipherDataValue(isPrivate ? password_ : token_.DataKeySeed(), value));
    if (!platform::ReplaceProtectedFile(path, content, OwnerAccount().get(), IsShared())) {
        throw Exception("Could not open file", kWhere);
    }
}

Blob TPMUser::ReadData(const std::string& path) const {
    constexpr char kWhere[] = "TPMUser::ReadData";
    const DataFile data = ReadDataFile(path, kWhere);
    try {
        return DecipherDataValue(IsPrivate(data.info) ? password_ : token_.DataKeySeed(), data.cipherText);
    } catch (const Exception&) {
        // Handing out the ciphertext as the value would have it written back as plain text.
        throw Exception("Bad file content", kWhere);
    }
}

DataInfoRecord TPMUser::ReadDataInfoFile(const std::string& path) const {
    // The value is not asked for and nothing is deciphered, so this works without a login, for
    // private objects too.
    return ReadDataFile(path, "TPMUser::ReadData", false).info;
}

// Moves one private value from the old password to the new one; SetPIN calls it for each data file
// in the folder. The passwords are parameters because password_ may already hold the new one by
// then, or be empty when nobody is logged in.
void TPMUser::UpdateDataFile(const std::string& path, const Blob& oldPassword, const Blob& newPassword) {
    constexpr char kWhere[] = "TPMUser::UpdateDataFile";
    const DataFile data = ReadDataFile(path, kWhere, false);
    // Other values are enciphered under the token's seed, which a change of password does not
    // touch.
    if (!IsPrivate(data.info)) return;
    if (data.cipherText.empty()) throw Exception("Bad file content", kWhere);
    Blob cipherText;
    try {
        // Both steps finish in memory before the file is replaced, so a failure in either leaves
        // the old content.
        cipherText = EncipherDataValue(newPassword, DecipherDataValue(oldPassword, data.cipherText));
    } catch (const Exception&) {
        return;  // a value that was never enciphered under the old password stays as it is
    }
    if (!platform::ReplaceProtectedFile(path, EncodeDataFile(data.info, cipherText), OwnerAccount().get(),
                                        IsShared())) {
        throw Exception("Could not open file", kWhere);
    }
}

void TPMUser::DeleteData(const std::string& path) {
    const auto listed = std::find(dataFiles_.begin(), dataFiles_.end(), path);
    // Only a path from the list is accepted, in the exact spelling that WriteData returned or
    // LoadDataList built; any other is refused before the disk is touched.
    if (listed == dataFiles_.end()) throw Exception("Filename not found in the list", "TPMUser::DeleteData");
    dataFiles_.erase(listed);
    if (!platform::RemovePath(path)) throw Exception("Could not delete cer file", "TPMUser::DeleteData");
}

}  // namespace tul
