#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "lib/core/blob.h"
#include "platform/libraries.h"
#include "platform/process.h"

namespace test {

/// Stands in for the biometric plug-in and its device while it lives.
struct Sensor : platform::Libraries {
    struct PlugIn : platform::Library {
        void* FindSymbol(const char* name) override {
            if (name == std::string_view("DoEnrollTemplate")) return reinterpret_cast<void*>(&Enroll);
            return name == std::string_view("DoVerifyTemplate") ? reinterpret_cast<void*>(&Verify) : nullptr;
        }
    };

    static int32_t Enroll(uint8_t* buffer) {
        std::copy(finger.begin(), finger.end(), buffer);
        return result;
    }
    static int32_t Verify(uint8_t* stored) {
        if (result != 0) return result;
        return std::equal(finger.begin(), finger.end(), stored) ? 0 : -9;
    }

    std::unique_ptr<platform::Library> Load(const std::string& path) override {
        return path == installedAt ? std::make_unique<PlugIn>() : nullptr;
    }

    /// The template that the device reads, its length first, and what the plug-in answers.
    static inline tul::Blob finger = {0x05, 0x00, 'a', 'b', 'c'};
    static inline int32_t result = 0;
    std::string installedAt = platform::InstalledLibrary("ZezAzorPlugIn");
    platform::Replacement<platform::Libraries> installed{*this};
};

}  // namespace test
