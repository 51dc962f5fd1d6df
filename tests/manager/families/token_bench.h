#pragma once

#include <gmock/gmock.h>

#include "sim/core/fault.h"
#include "tests/manager/headless_manager.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"

namespace test {

/// The beginnings of the texts of items, each below the one before.
using ItemPath = std::initializer_list<std::string_view>;

// The beginnings of two questions.
inline constexpr char kRegistrationOffer[] = "Confirm: Do you wish to register";
inline constexpr char kReplacementQuestion[] = "Confirm: The private key has already one certificate.";

/// A card kind's name as the name of a test: without its dashes.
inline std::string TestNameOf(std::string_view kind) {
    std::string name(kind);
    std::erase(name, '-');
    return name;
}

/// What a user types into a profile dialog: the usual PINs, a serial number whose first byte has bit 7 set, and the
/// label "Jo's card".
std::function<void(manager::ProfileEntries&)> TypedProfile(std::string profile, std::string cardPin);

/// The manager on a card of one kind, and what a user does with the card's objects. Each gives the message boxes that
/// it has caused, unless it says otherwise.
struct TokenBench : CardBench {
    explicit TokenBench(std::string_view kind, const manager::Families& families = manager::KnownFamilies())
        : CardBench(kind), manager(families) {}

    /// Reads the card anew and logs in, without registering any certificate.
    void Reopen();
    /// Fails the test unless the card, read anew, gives the items that the tree has now.
    void ExpectTreeTrueToCard();

    /// The text of the new container.
    std::string Generate(const std::string& algorithm, const std::string& size);
    Messages ImportCertificate(const tul::Blob& certificate);
    Messages ImportPair(const OpenSslKey& key, const std::string& name);
    Messages CreateData(std::string_view label, const tul::Blob& value, bool isPrivate = false);
    Messages Update(std::string_view label, const tul::Blob& value);
    /// Without the question, which it answers with Yes.
    Messages Delete(ItemPath path);
    /// "Delete All", answering Yes, while the card fails as `fault` says at the `failing`th command (from 1) that
    /// starts with `prefix`. With the question.
    Messages DeleteAllFailingAt(std::string_view prefix, size_t failing, const sim::Fault& fault);

    /// The choices of the list in the last profile dialog, shown or not.
    std::vector<std::string> Offered(manager::ProfileField field) const;

    tul::Blob ValueOf(ItemPath path);
    /// The signature that "Check Private Key" makes of "text" with SHA-1, and verifies.
    tul::Blob Sign(ItemPath path);
    /// For a key that asks for a PIN of its own, the dialog is given that PIN first.
    tul::Blob SignSelected(const tul::Blob& keyPin = {});
    /// The certificate that "Create Self-Signed Certificate" makes for the key, once OpenSSL has verified it.
    tul::Blob SelfSign(ItemPath path);
    /// Yes to the question whether to replace the key's certificate, if it has one.
    tul::Blob SelfSignSelected(bool replacing = false);
    /// The key in the request that the wizard writes, once OpenSSL has verified that; nothing if no wizard opens.
    std::optional<OpenSslKey> Request(ItemPath path, Messages& messages);
    /// Those of the selected item, from its context menu or, if it has none, the menu bar.
    std::optional<OpenSslKey> RequestSelected(Messages& messages, bool fromMenuBar = false);

    HeadlessManager manager;
};

}  // namespace test
