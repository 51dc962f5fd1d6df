#pragma once

#include "lib/core/blob.h"

namespace tul {

/// Secure messaging of ISO 7816-4 with DES: a short command of case 3 or 4 wrapped with a MAC (SIG), enciphered (ENC)
/// or both (ENC_SIG), and the card's answer unwrapped and checked. It keeps no state; keys and their algorithm codes
/// come with every call. With neither key in use, commands and answers pass unchanged.
///
/// A MAC key is A, B, C and an IV of 8 bytes each, as far as its length goes: a retail MAC key of 16 bytes uses A for
/// C, and without the IV it is zero. An encryption key is read the same way.
class SMTranslator {
public:
    /// MAC codes: single DES CBC-MAC, or the retail MAC of ISO 9797-1 (algorithm 3), with the blocks padded with zeros
    /// or by method 2.
    static constexpr int kCbcMacZeroPadding = 128;
    static constexpr int kCbcMacIsoPadding = 129;
    static constexpr int kRetailMacZeroPadding = 130;
    static constexpr int kRetailMacIsoPadding = 131;
    /// Encryption codes.
    static constexpr int kDesEcb = 0;
    static constexpr int kDesCbc = 1;
    static constexpr int kTripleDesCbc = 3;
    /// Either kind: not in use, with an empty key.
    static constexpr int kNone = 255;

    /// Throws "Invalid APDU" for anything but a short command of case 3 or 4, and "Bad Signature key." or "Bad
    /// Encryption key." for a key that its code does not take.
    Blob translateToSM(const Blob& command, const Blob& encKey, int encCode, const Blob& macKey, int macCode) const;
    /// The plain data of an answer to `command`. A wrong or missing MAC is "Authentication failed.", an answer that is
    /// not built as its form requires "Invalid Data.", one that is shorter than its first object OutOfRangeException.
    Blob translateFromSM(const Blob& response, const Blob& command, const Blob& encKey, int encCode, const Blob& macKey,
                         int macCode) const;

    Blob translateToSM_SIG(const Blob& command, const Blob& macKey, int macCode) const;
    Blob translateToSM_ENC(const Blob& command, const Blob& encKey, int encCode) const;
    Blob translateToSM_ENC_SIG(const Blob& command, const Blob& encKey, int encCode, const Blob& macKey,
                               int macCode) const;
    Blob translateFromSM_SIG(const Blob& response, const Blob& command, const Blob& macKey, int macCode) const;
    Blob translateFromSM_ENC(const Blob& response, const Blob& command, const Blob& encKey, int encCode) const;
    Blob translateFromSM_ENC_SIG(const Blob& response, const Blob& command, const Blob& encKey, int encCode,
                                 const Blob& macKey, int macCode) const;

    static bool isValidAPDU(const Blob& command);
    /// For a command of at least 5 bytes.
    static bool hasLe(const Blob& command);
    static bool isValidMACKey(const Blob& key, int code);
    static bool isValidEncKey(const Blob& key, int code);

    Blob getMACKeyA(const Blob& key, int code) const;
    Blob getMACKeyB(const Blob& key, int code) const;
    Blob getMACKeyC(const Blob& key, int code) const;
    Blob getMACKeyIV(const Blob& key, int code) const;
    Blob getDESKeyA(const Blob& key, int code) const;
    Blob getDESKeyB(const Blob& key, int code) const;
    Blob getDESKeyC(const Blob& key, int code) const;
    Blob getDESKeyIV(const Blob& key, int code) const;

    /// Eight bytes. A last block that is not whole is completed with zeros.
    Blob calculateMAC(const Blob& input, const Blob& key, int code) const;
    /// Whole blocks in, as many out; deciphering leaves the padding.
    Blob encipherData(const Blob& plain, const Blob& key, int code) const;
    Blob decryptData(const Blob& cryptogram, const Blob& key, int code) const;

    /// The command's header with the secure-messaging bits in its class, padded by the MAC code's rule.
    static Blob buildMACHeader(const Blob& command, int macCode);

    /// Whether an answer carries secure-messaging data objects at all.
    static bool IsSecured(const Blob& response);
};

}  // namespace tul
