#pragma once

#include <string>
#include <vector>

namespace manager {

/// What the CryptoAPI provider for the card in a reader says about itself.
class CSPInfo {
public:
    struct Algorithm {
        std::string name;
        std::string algorithmClass;
        std::string bits;
        std::string id;
        bool operator==(const Algorithm&) const = default;
    };

    /// Looks up the name alone, which needs no provider. False leaves an error text.
    bool FindCspName(const std::string& readerName);
    /// The name and all else. A provider that is not installed is no failure: it leaves the rest empty.
    bool Fill(const std::string& readerName);

    const std::string& GetProviderName() const { return providerName_; }
    const std::string& GetProviderType() const { return providerType_; }
    const std::string& GetProviderVersion() const { return providerVersion_; }
    const std::vector<Algorithm>& GetAlgorithms() const { return algorithms_; }
    /// Translated.
    const std::string& GetErrorText() const { return errorText_; }

private:
    template <class Step>
    bool Attempt(const char* otherFailure, Step step);

    std::string providerName_;
    std::string providerType_;
    std::string providerVersion_;
    std::vector<Algorithm> algorithms_;
    std::string errorText_;
};

}  // namespace manager
