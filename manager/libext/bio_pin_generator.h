#pragma once

#include <cstdint>

#include "lib/core/blob.h"

namespace tul {

/// A device that hands out a PIN when it recognises its owner's finger.
class BioPinGenerator {
public:
    static constexpr int32_t kRetriesUnknown = -1;

    virtual ~BioPinGenerator() = default;

    /// Forgets the last PIN and waits for a match. False if there is none, or the device fails.
    virtual bool GeneratePin() = 0;
    /// The PIN of the last GeneratePin; empty if that has failed.
    virtual Blob GetPin() const = 0;
    /// The tries that the last failed match has left, or kRetriesUnknown.
    virtual int32_t GetRetryCounter() const = 0;
};

}  // namespace tul
