/*
 * Presents a container record on the card as a node with up to two key pairs, and keeps the
 * record, the node and the certificate entries in step. The position of a pair in GetPairs()
 * selects its row in kPairs, which tells where the record keeps the pair's indexes. Update carries
 * changes to those indexes to the card first and to info_ afterwards. A certificate is stored
 * before the record names it, and the record drops it before it is deleted. DeleteCertificate
 * leaves the old certificate in displaced_, from which the next WriteCertificate can restore it.
 */
#include "manager/families/zr/container.h"

#include <utility>

#include "lib/core/certificate.h"
#include "manager/families/zr/token.h"

namespace manager {
namespace {

using tul::ContainerInfoRecord;
using Type = tul::ProfileObjectType;

/// Where the record keeps the indexes of a pair. 0 stands for none.
struct PairFields {
    // Pointers to members, applied to a record with .*: for the second pair,
    // info_.*kPairs[1].certificate reads reserved2.
    uint32_t ContainerInfoRecord::*key;
    uint32_t ContainerInfoRecord::*certificate;
};

// The order matters, as the row number is the pair number; the number of rows also sets how many
// pairs the node has.
constexpr PairFields kPairs[] = {
    {&ContainerInfoRecord::keyIndex, &ContainerInfoRecord::certificateIndex},
    {&ContainerInfoRecord::reserved1, &ContainerInfoRecord::reserved2},
};

}  // namespace

qvContainer::qvContainer(qvToken& token, size_t index)
    : ContainerNode(token, {}, std::size(kPairs)), record_(token, index) {
    Adopt(token.GetProfile()->ReadContainerInfo(index));
    SetMenus(token.GetNodeShape().containerMenu);
    EnableIf({Command::SetDefaultContainer}, [this] { return IsLoggedIn() && !IsDefault(); });
    Enable({Command::ChangeContainerLabel, Command::Delete}, When::LoggedIn);
}

void qvContainer::Adopt(ContainerInfoRecord info) {
    info_ = std::move(info);
    SetLabel(record_.GetToken().GetNodeShape().namedByRecord ? info_.name : "Container: " + info_.name);
}

// Starts from a fresh read, so that fields changed on the card since info_ was filled are not
// overwritten with old values. If a step throws, info_ and the label stay as they were.
void qvContainer::Update(const std::function<void(ContainerInfoRecord&)>& change) {
    tul::zrProfile& profile = record_.OpenForWriting();
    ContainerInfoRecord info = profile.ReadContainerInfo(record_.GetIndex());
    change(info);
    profile.UpdateContainerInfo(record_.GetIndex(), info);
    Adopt(std::move(info));
}

void qvContainer::CreatePublicNodes(const std::optional<StoredCertificate>& written) {
    record_.Open();
    // Each object is tried on its own, so one that can't be read leaves its node empty and the
    // others still appear.
    for (KeyPair& pair : GetPairs()) {
        const PairFields& fields = kPairs[NumberOf(pair)];
        if (const size_t key = info_.*fields.key) {
            Attempt([&] { pair.publicKey = record_.GetToken().MakePublicKeyNode(key); });
        }
        const size_t certificate = info_.*fields.certificate;
        // Applies to the first pair only: if both pairs name a certificate, the first is taken
        // from written and the second is read from the card.
        if (certificate != 0 && written && NumberOf(pair) == 0) {
            pair.certificate = std::make_unique<qvCertificate>(record_.GetToken(), certificate, true, *written);
        } else if (certificate != 0) {
            TryToCreate<qvCertificate>(pair.certificate, record_.GetToken(), certificate, true);
        }
    }
}

void qvContainer::CreatePrivateKeyNodes() {
    record_.Open();
    for (KeyPair& pair : GetPairs()) {
        const size_t key = info_.*kPairs[NumberOf(pair)].key;
        // Nodes that exist are kept, so a repeated call makes only the missing ones.
        if (key != 0 && !pair.privateKey) {
            Attempt([&] { pair.privateKey = record_.GetToken().MakePrivateKeyNode(key); });
        }
    }
}

bool qvContainer::HoldsCertificate(size_t index) const {
    // Index 0 would match every empty field, and an index means something only within its own
    // application.
    return index != 0 && record_.IsInSelectedApplication() &&
           std::any_of(std::begin(kPairs), std::end(kPairs),
                       [&](const PairFields& fields) { return info_.*fields.certificate == index; });
}

bool qvContainer::SetDefault() {
    return Attempt([this] {
        // The card comes first: if it refuses, the exception skips the loop and the nodes keep
        // their flags. Otherwise the loop also clears the flag of the previous default.
        record_.OpenForWriting().SetDefaultContainer(record_.GetIndex());
        for (const auto& node : GetToken()->GetContainers()) {
            if (auto* container = dynamic_cast<qvContainer*>(node.get()))
                container->info_.isDefault = container == this;
        }
    });
}

bool qvContainer::ChangeLabel(const Blob& label) {
    return Attempt([&] { Update([&](ContainerInfoRecord& info) { info.name = tul::AsText(label); }); });
}

bool qvContainer::DeleteCertificate(KeyPair& pair) {
    // Forgets an earlier deletion, so that a failure here can't lead to an outdated certificate
    // being restored.
    displaced_.reset();
    auto* node = dynamic_cast<qvCertificate*>(pair.certificate.get());
    if (!node) return Fail("No certificate object.");
    return Attempt([&] {
        std::optional<StoredCertificate> old;
        // Label, identifier and value must be fetched while the entry still exists.
        if (const RecordHandle* record = node->GetRecord()) {
            old = {record->Open().ReadCertificateInfo(record->GetIndex()), node->GetValue()};
        }
        // This comes first: a container that names a free entry would own whatever is stored there next.
        Update([&](ContainerInfoRecord& info) { info.*kPairs[NumberOf(pair)].certificate = 0; });
        node->DeleteObject();
        pair.certificate.reset();
        displaced_ = std::move(old);
    });
}

bool qvContainer::WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) {
    // Emptied even if the next check refuses, so a displaced certificate serves one write at most.
    const std::optional<StoredCertificate> old = std::exchange(displaced_, std::nullopt);
    const auto* key = dynamic_cast<const qvPrivateKey*>(pair.privateKey.get());
    if (!key || pair.certificate) return false;

    StoredCertificate fresh{{}, certificate};
    fresh.info.label =
        Translate(origin == CertificateOrigin::SelfSigned ? "Self signed Certificate" : "user certificate");
    // The certificate takes the identifier of its private key, which is why the private-key node
    // must exist by now.
    fresh.info.id = key->GetIdentifier();
    const bool written = Attempt([&] {
        // Parsed before anything is written: if this throws, the new certificate has not touched
        // the card.
        tul::Certificate("X509").Import(certificate);
        AttachCertificate(pair, fresh);
    });
    if (written || !old) return written;

    // Saved because the restore below may set an error text of its own; the caller gets the reason
    // the new certificate failed, even if the old one is back.
    const std::string reason = GetErrorText();
    Attempt([&] {
        // What the failed write has left behind takes up the room of the old certificate.
        tul::zrProfile& profile = record_.OpenForWriting();
        for (const size_t index : profile.FindEntries(Type::FailedWrite)) profile.DeleteObj(index);
        AttachCertificate(pair, *old);
    });
    return Fail(reason);
}

void qvContainer::AttachCertificate(KeyPair& pair, const StoredCertificate& certificate) {
    // The index is known only once the certificate is stored, so the record is updated second.
    const size_t index = record_.OpenForWriting().WriteCertificate(certificate.info, certificate.value);
    Update([&](ContainerInfoRecord& info) { info.*kPairs[NumberOf(pair)].certificate = static_cast<uint32_t>(index); });
    // Not read back: once the record names it, the card holds the certificate, also if it then fails its reading.
    pair.certificate = std::make_unique<qvCertificate>(record_.GetToken(), index, true, certificate);
}

void qvContainer::DeleteObject() {
    // Stands outside the try block: if it throws, nothing has been deleted and there is nothing to
    // tidy up.
    record_.Open().RequireUnchanged(record_.GetIndex());
    try {
        DeleteChildObjects();
        record_.Delete();
    } catch (const tul::Exception&) {
        // Wrapped in Attempt so that a failing cleanup does not replace the exception that is
        // rethrown.
        Attempt([this] { ForgetDeletedObjects(); });
        throw;
    }
}

/// Takes the free entries out of the record, lest the container own whatever is stored there next.
void qvContainer::ForgetDeletedObjects() {
    const tul::zrProfile& profile = record_.Open();
    Update([&](ContainerInfoRecord& info) {
        for (const PairFields& fields : kPairs) {
            // With key 5 and certificate 7, if only entry 5 has been freed, the key field becomes
            // 0 and the certificate field stays 7.
            for (const auto field : {fields.key, fields.certificate}) {
                const Type type = profile.GetDirectoryEntry(info.*field).type;
                if (type == Type::Free || type == Type::FailedWrite) info.*field = 0;
            }
        }
    });
}

}  // namespace manager
