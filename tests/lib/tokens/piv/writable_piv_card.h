#pragma once

#include "lib/tokens/piv/piv_token.h"
#include "tests/lib/tokens/writable_card.h"

namespace test {

std::vector<CardFamily> PIVFamilies();

/// Its keys can only be generated, and nothing can be deleted.
class PIVCard : public WritableCard {
public:
    explicit PIVCard(const CardFamily& family) : WritableCard(family) { PIVCard::Reopen(); }

    tul::PIVToken& Reopen() override;
    std::vector<std::string> Inventory() override;
    void Fill() override;
    std::vector<Write> GrowingWrites() override;
    std::vector<Write> OtherWrites() override;
    void WriteKey(size_t number) override { Generate(std::to_string(number)); }

    tul::PIVToken& Token() { return *token_; }
    /// In the slot whose words the label has, or in the first free one.
    void Generate(const std::string& label);

private:
    tul::Blob AdministrationKey();
    void WriteFacialImage(size_t size);

    std::unique_ptr<tul::PIVToken> token_;
};

}  // namespace test
