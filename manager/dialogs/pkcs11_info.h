#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace manager {

/// What a PKCS#11 module of this installation says about itself and about one reader's slot.
class Pkcs11Info {
public:
    /// An English name and its value.
    using Property = std::pair<std::string, std::string>;

    struct Mechanism {
        /// Empty for a type that we have no name for.
        std::string name;
        uint64_t minKeySize;
        uint64_t maxKeySize;
        /// The names of the flags, each with a blank after it.
        std::string flags;
        bool operator==(const Mechanism&) const = default;
    };

    /// The name as platform::InstalledLibrary takes it. Nothing is loaded yet.
    explicit Pkcs11Info(std::string libraryName = "qvP1164") : libraryName_(std::move(libraryName)) {}

    /// Loads the module, asks it and unloads it. False leaves an error text. The module connects to the cards anew, so
    /// the caller must not be inside a transaction.
    bool Query(const std::string& readerName);

    /// The name of the module's file.
    std::string GetModuleName() const;
    const std::vector<Property>& GetProperties() const { return properties_; }
    const std::vector<Mechanism>& GetMechanisms() const { return mechanisms_; }
    /// Translated.
    const std::string& GetErrorText() const { return errorText_; }

private:
    std::string libraryName_;
    std::vector<Property> properties_;
    std::vector<Mechanism> mechanisms_;
    std::string errorText_;
};

}  // namespace manager
