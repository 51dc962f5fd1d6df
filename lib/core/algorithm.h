#pragma once

#include <memory>
#include <string_view>

#include "lib/core/blob.h"

namespace tul {

class IKey;

enum class AlgorithmMode : int32_t { Encrypt = 100, Decrypt = 101, Sign = 102, Verify = 103, MAC = 104 };

enum class AlgorithmStatus : int32_t {
    Open = 0,          ///< It takes input.
    Verified = 1,      ///< A verification has ended, and the signature is good.
    Finalized = 2,     ///< Any other algorithm has ended.
    BadSignature = 6,  ///< A verification has not ended, or the signature is bad.
};

/// A streaming algorithm: write the input in any pieces, finalise, and read each byte of the output once.
/// One thread uses an object at a time.
class IAlgorithm {
public:
    virtual ~IAlgorithm() = default;

    virtual void Write(ByteView input) = 0;
    virtual void Finalize() = 0;
    /// The number of output bytes that are ready and unread.
    virtual size_t GetAvailableSize() const = 0;
    /// Copies at most `count` bytes and returns how many it copied.
    virtual size_t Read(uint8_t* out, size_t count) = 0;
    /// The same, after which `out` holds exactly the bytes read. A count of 0 asks for all that is ready.
    virtual size_t Read(Blob& out, size_t count);
    virtual AlgorithmStatus GetStatus() const = 0;

    /// Writes the last input, finalises, and returns all unread output.
    Blob Process(ByteView input);
};

/// Owns an algorithm and forwards to it. Once moved from, it throws NoSuchAlgorithmException.
class Algorithm {
public:
    Algorithm(const IKey& key, AlgorithmMode mode);
    /// The parameter of a verification is the signature.
    Algorithm(const IKey& key, AlgorithmMode mode, const Blob& parameter);
    explicit Algorithm(std::string_view hashName);

    void Write(ByteView input) { Object("Algorithm::Write").Write(input); }
    void Write(const uint8_t* input, size_t count) { Write({input, count}); }
    void Finalize() { Object("Algorithm::Finalize").Finalize(); }
    size_t GetAvailableSize() const { return Object("Algorithm::GetAvailableSize").GetAvailableSize(); }
    size_t Read(uint8_t* out, size_t count) { return Object("Algorithm::Read").Read(out, count); }
    size_t Read(Blob& out, size_t count = 0) { return Object("Algorithm::Read").Read(out, count); }
    AlgorithmStatus GetStatus() const { return Object("Algorithm::GetStatus").GetStatus(); }
    Blob Process(ByteView input) { return Object("Algorithm::Write").Process(input); }

    operator IAlgorithm&() { return Object("Algorithm::Algorithm"); }

private:
    explicit Algorithm(std::unique_ptr<IAlgorithm> object);
    IAlgorithm& Object(const char* where) const;

    std::unique_ptr<IAlgorithm> object_;
};

}  // namespace tul
