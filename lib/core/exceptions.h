#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tul {

/// The root of every failure of the library. The hierarchy is closed: nothing outside this file derives from it.
/// Both texts may be logged and shown, so neither ever holds a secret.
class Exception : public std::exception {
public:
    Exception(std::string_view what, std::string_view where) : what_(what), where_(where) {}
    Exception(const char* what, const char* where) : what_(what ? what : ""), where_(where ? where : "") {}

    /// What went wrong.
    const char* what() const noexcept override { return what_.c_str(); }
    /// Where it was thrown, as "Class::Method".
    const char* where() const noexcept { return where_.c_str(); }

private:
    std::string what_;
    std::string where_;
};

// clang-format off

/// An invalid argument or an inconsistency inside the library.
struct BadException : Exception { using Exception::Exception; };
struct OutOfRangeException : BadException { using BadException::BadException; };
struct NullPointerException : BadException { using BadException::BadException; };

struct RuntimeException : Exception { using Exception::Exception; };
struct BadAllocException : RuntimeException {
    using RuntimeException::RuntimeException;
    BadAllocException() : RuntimeException("bad allocate", "tulnew") {}
};

/// Wrong data, a wrong format or a wrong state.
struct LogicalException : Exception { using Exception::Exception; };
struct AlgorithmException : LogicalException { using LogicalException::LogicalException; };
struct InvalidAlgorithmParameterException : AlgorithmException { using AlgorithmException::AlgorithmException; };
struct NoSuchAlgorithmException : AlgorithmException { using AlgorithmException::AlgorithmException; };
struct PaddingException : LogicalException { using LogicalException::LogicalException; };
struct KeyException : LogicalException { using LogicalException::LogicalException; };
struct InvalidKeyException : KeyException { using KeyException::KeyException; };
struct NoSuchDLLException : LogicalException { using LogicalException::LogicalException; };
struct PasswordException : LogicalException { using LogicalException::LogicalException; };
struct CertificateException : LogicalException { using LogicalException::LogicalException; };
struct ASN1Exception : LogicalException { using LogicalException::LogicalException; };

// clang-format on

/// A failure of a card, a token, a slot or a reader.
class SmartcardException : public LogicalException {
public:
    /// Marks an error that the reader or its driver caused rather than the card's answer.
    struct OfReader {};

    SmartcardException(std::string_view what, std::string_view where, uint32_t code = 0)
        : LogicalException(what, where), code_(code) {}
    SmartcardException(std::string_view what, std::string_view where, uint32_t code, OfReader)
        : LogicalException(what, where), code_(code), ofReader_(true) {}

    /// The card's status word or the reader service's result; 0 when there is none.
    uint32_t code() const noexcept { return code_; }
    /// Whether it was thrown as the reader's. The code can't tell: a reader driver's own results are as small as status
    /// words, and some failures of the reader have no code.
    bool ofReader() const noexcept { return ofReader_; }

private:
    uint32_t code_;
    bool ofReader_ = false;
};

// clang-format off

/// A wrong PIN. A code of 63Cx tells that x tries are left.
struct InvalidPinException : SmartcardException { using SmartcardException::SmartcardException; };
struct PinLockedException : SmartcardException { using SmartcardException::SmartcardException; };
struct PinLenRangeException : SmartcardException { using SmartcardException::SmartcardException; };
struct MiniDriverException : SmartcardException { using SmartcardException::SmartcardException; };
struct CardOutOfMemoryException : SmartcardException { using SmartcardException::SmartcardException; };

// clang-format on

}  // namespace tul
