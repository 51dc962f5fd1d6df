#pragma once

#include "lib/os/plusid/plusid60_os.h"
#include "manager/libext/bio_pin_generator.h"

namespace tul {

/// The PIN that a plusID device gives for a matching finger: in two-factor mode it is the user PIN, in three-factor
/// mode the match must come before the typed PIN counts.
class PlusIDBioPinGenerator : public BioPinGenerator {
public:
    /// Without a device every match fails. The device must outlive the generator.
    explicit PlusIDBioPinGenerator(PlusID60OS* device) : device_(device) {}

    bool GeneratePin() override;
    Blob GetPin() const override { return pin_; }
    int32_t GetRetryCounter() const override { return retryCounter_; }

private:
    PlusID60OS* device_;
    Blob pin_;
    int32_t retryCounter_ = kRetriesUnknown;
};

}  // namespace tul
