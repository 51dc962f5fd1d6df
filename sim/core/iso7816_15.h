#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "sim/core/pkcs15.h"

/// Reads the files of a PKCS#15 application as the ASN.1 of ISO 7816-15 defines them, in DER but for the leading zeros
/// of INTEGERs that cards in the field have: tests hold what a product writes against it. Every field that the
/// standard allows is accepted in its place, anything else refused.
namespace sim::iso7816_15 {

/// What is wrong, and in which part of which structure.
class Malformed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Path {
    Bytes path{};
    /// For a value in part of a file.
    std::optional<uint32_t> index{}, length{};
};

/// The fields of one directory entry; those that its kind lacks stay empty.
struct Entry {
    /// "PIN", "RSA private key", "EC private key", "RSA public key", "EC public key", "secret key", "X.509 certificate"
    /// or "opaque data".
    std::string type;
    // CommonObjectAttributes
    std::string label{};
    /// A BIT STRING's content, with its first byte of unused bits.
    Bytes flags{};
    Bytes authId{};
    // CommonKeyAttributes, CommonCertificateAttributes
    Bytes id{};
    Bytes usage{};
    bool native = true;
    Bytes accessFlags{};
    std::optional<uint32_t> keyReference{};
    bool authority = false;
    // The type attributes
    /// Where the key or value lies: empty when the entry holds it itself.
    std::optional<Path> value{};
    std::optional<uint32_t> modulusBits{};
    // CommonDataObjectAttributes
    std::string applicationName{};
    // CommonAuthenticationObjectAttributes and PinAttributes
    Bytes pinFlags{};
    uint32_t pinType = 0, minLength = 0, storedLength = 0;
    std::optional<uint32_t> maxLength{};
    uint32_t pinReference = 0;
    std::optional<uint8_t> padChar{};
};

struct TokenInfo {
    uint32_t version = 0;
    Bytes serialNumber{};
    std::string manufacturer{}, label{};
    Bytes flags{};
    /// Of supportedAlgorithms: each reference and algorithm.
    std::vector<std::pair<uint32_t, uint32_t>> algorithms{};
};

/// The directories that EF(ODF) names, each by the kind of its objects.
std::map<pkcs15::Directory, Path> DecodeOdf(ByteView odf);
/// EF(TokenInfo), which must hold nothing else.
TokenInfo DecodeTokenInfo(ByteView tokenInfo);
/// One entry of a directory of that kind, which must be all of `der`.
Entry DecodeEntry(pkcs15::Directory kind, ByteView der);
/// The entries of a transparent directory file, up to its end or to the 00 bytes that fill the rest.
std::vector<Entry> DecodeDirectory(pkcs15::Directory kind, ByteView content);

}  // namespace sim::iso7816_15
