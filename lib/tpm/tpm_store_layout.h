#pragma once

// The files of the TPM's store: a folder for each user, named by the account's SID text, and one for the machine's
// user. Each holds the personal file with the key blobs, and beside it a file for each key's attributes, each
// certificate and each data object.

namespace tul::tpm_store {

/// The folder of the machine's user, and its user and domain names.
inline constexpr char kPlatformUser[] = "Platform";
inline constexpr char kPersonalFile[] = "PERSONAL.SKF";
/// The machine's user's personal file.
inline constexpr char kPlatformFile[] = "PLATFORM.SKF";

/// After the key's name.
inline constexpr char kKeyInfoSuffix[] = ".p11";
/// After the certificate's escaped name.
inline constexpr char kCertificateSuffix[] = ".cer";
/// A data object's file is kDataPrefix, a number from 1, and kDataSuffix.
inline constexpr char kDataPrefix[] = "data_";
inline constexpr char kDataSuffix[] = ".dat";

constexpr const char* PersonalFileOf(bool platformUser) {
    return platformUser ? kPlatformFile : kPersonalFile;
}

}  // namespace tul::tpm_store
