// The PKCS#11 module against a bare replay of the commands that it sends, both through pcscd, on every kind of card of
// `scripts/with-card` that shows a token. The card takes 5 ms for a command (`--delay 5`), so that the ratio shows what
// the module does between commands.

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "bench/comparison.h"
#include "platform/readers.h"
#include "tests/support/card_kinds.h"
#include "tests/support/personalisation.h"
#include "tests/support/pkcs11_client.h"

namespace bench {
namespace {

using platform::CardConnection;
using platform::CardDisposition;
using platform::ReaderAnswer;
using platform::ReaderResult;
using platform::ReaderService;
using test::RequireOk;

/// A writable token is filled with notes up to this number of objects.
constexpr size_t kListedObjects = 20;

/// A kind of card, and how the key of its first certificate, or of the certificate with that label, signs.
struct Card {
    const char* kind;
    CK_MECHANISM_TYPE mechanism = CKM_SHA256_RSA_PKCS;
    const char* certificate = nullptr;
    /// Whether the token takes data objects.
    bool writable = true;
};

// Those that sign with a plain CKM_RSA_PKCS offer no hashing with RSA; the generic token and some others only SHA-1.
const Card kCards[] = {
    {"pkcs15"},
    {"zr"},
    {.kind = "fineid", .writable = false},
    {"ias"},
    {.kind = "piv", .writable = false},
    {.kind = "piv-standard", .writable = false},
    {.kind = "gdo", .writable = false},
    {"cardos-v4-zr"},
    {"cardos-v4-hipath"},
    {"cardos-m4-zr"},
    {"cardos-m4-ec-zr"},
    {"klvd"},
    {"acos-zr"},
    {"acos-zr-ecc"},
    {"acos-klvd"},
    {.kind = "acos-edu", .mechanism = CKM_SHA1_RSA_PKCS, .writable = false},
    {"cardos-v4-cns"},
    {.kind = "cns-siemens", .writable = false},
    {"gemalto-cns"},
    {"tarn-cns"},
    {.kind = "abacos", .mechanism = CKM_RSA_PKCS},
    {"timecos-pkcs15"},
    {"feitian-pkcs15"},
    {.kind = "plusid", .mechanism = CKM_RSA_PKCS},
    {.kind = "plusid-pkcs15", .mechanism = CKM_RSA_PKCS},
    {.kind = "netkey-old", .mechanism = CKM_SHA1_RSA_PKCS, .writable = false},
    {.kind = "netkey-pks", .mechanism = CKM_SHA1_RSA_PKCS, .writable = false},
    {.kind = "netkey-2000", .mechanism = CKM_SHA1_RSA_PKCS, .writable = false},
    {.kind = "netkey-e4", .mechanism = CKM_SHA1_RSA_PKCS, .writable = false},
    {.kind = "etrust", .mechanism = CKM_SHA1_RSA_PKCS, .writable = false},
    {.kind = "sigg", .mechanism = CKM_SHA1_RSA_PKCS, .writable = false},
    {.kind = "micardo-ec", .mechanism = CKM_ECDSA_SHA1, .writable = false},
    {.kind = "raak", .writable = false},
    {.kind = "gemsafe", .mechanism = CKM_SHA1_RSA_PKCS, .writable = false},
    {.kind = "activ-identity", .mechanism = CKM_RSA_PKCS, .writable = false},
    {"starcos3"},
    {"starcos3-zr"},
    {"starcos2-zr"},
    {"starcos3-aet"},
    {"starcos2-aet"},
    {"java-aet"},
    {"java-aet-records"},
};

struct Recording {
    struct Exchange {
        tul::Blob command;
        tul::Blob answer;
    };

    std::string reader;
    std::vector<Exchange> exchanges;
};

class RecordedConnection : public CardConnection {
public:
    RecordedConnection(std::unique_ptr<CardConnection> card, Recording& recording)
        : card_(std::move(card)), recording_(recording) {}

    platform::CardProtocol Protocol() const override { return card_->Protocol(); }
    ReaderResult Reconnect(CardDisposition disposition) override { return card_->Reconnect(disposition); }
    ReaderResult BeginTransaction() override { return card_->BeginTransaction(); }
    ReaderResult EndTransaction(CardDisposition disposition) override { return card_->EndTransaction(disposition); }
    ReaderAnswer<size_t> GetFeatures(std::span<uint8_t> answer) override { return card_->GetFeatures(answer); }
    ReaderAnswer<size_t> Control(uint32_t code, tul::ByteView input, std::span<uint8_t> answer) override {
        return card_->Control(code, input, answer);
    }
    ReaderAnswer<size_t> Transmit(tul::ByteView command, std::span<uint8_t> answer) override {
        const auto size = card_->Transmit(command, answer);
        if (size) recording_.exchanges.push_back({tul::Blob(command), tul::Blob(answer.first(size.value))});
        return size;
    }

private:
    const std::unique_ptr<CardConnection> card_;
    Recording& recording_;
};

/// Notes what the connections that are made while it lives send and receive.
struct Recorder : ReaderService {
    ReaderAnswer<std::unique_ptr<platform::ReaderContext>> EstablishContext() override {
        return Native().EstablishContext();
    }
    ReaderAnswer<std::unique_ptr<CardConnection>> Connect(const std::string& reader) override {
        auto card = Native().Connect(reader);
        if (card) card.value = std::make_unique<RecordedConnection>(std::move(card.value), recording);
        recording.reader = reader;
        return card;
    }

    template <class Job>
    Recording Record(const Job& job) {
        recording.exchanges.clear();
        job();
        return recording;
    }

    Recording recording;
    platform::Replacement<ReaderService> installed{*this};
};

/// Sends the recorded commands, and checks that each ends as it did: signatures and challenges may differ. Gives the
/// number of the first that does not, as a command under secure messaging does, whose keys are the module's session's.
std::optional<size_t> Replay(CardConnection& card, const Recording& recording) {
    // That of an extended command: 65536 bytes and the status word.
    static uint8_t answer[65536 + 2];
    const auto status = [](tul::ByteView answer) { return answer.size() < 2 ? answer : answer.last(2); };
    for (size_t i = 0; i < recording.exchanges.size(); ++i) {
        const auto& [command, recorded] = recording.exchanges[i];
        const auto size = card.Transmit(command, answer);
        if (!size || !std::ranges::equal(status(std::span(answer).first(size.value)), status(recorded))) return i + 1;
    }
    return std::nullopt;
}

/// Replays the recording in each run, over the connection that `connect` gives for it.
template <class Connect>
void ReplayRuns(benchmark::State& state, const Recording& recording, const Connect& connect) {
    state.counters[kCommands] = static_cast<double>(recording.exchanges.size());
    for (auto _ : state) {
        const auto connection = connect();
        if (const auto refused = Replay(*connection, recording)) {
            const std::string why = "of its " + std::to_string(recording.exchanges.size()) +
                                    " commands, the card does not take number " + std::to_string(*refused) + " again";
            return state.SkipWithError(why.c_str());
        }
    }
}

/// The module, from C_Initialize to C_Finalize.
struct Module {
    Module() {
        // A wrong PIN, or objects of ours, must not reach a real card.
        if (!std::getenv("KELVARIN_MODULE")) throw std::runtime_error("the module's cases need scripts/with-card");
        RequireOk(C_GetFunctionList(&functions));
        RequireOk(C_Initialize(nullptr));
    }
    ~Module() { C_Finalize(nullptr); }

    CK_FUNCTION_LIST* functions = nullptr;
};

class Signer {
public:
    explicit Signer(const Card& card) : mechanism_(card.mechanism) {
        session_.Login(test::UserPinOf(card.kind));
        const CK_OBJECT_HANDLE certificate =
            card.certificate ? session_.Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_LABEL, card.certificate}})
                             : session_.Find({{CKA_CLASS, CKO_CERTIFICATE}});
        key_ = session_.Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, session_.Get(certificate, CKA_ID)}});
        Sign();
    }
    void Sign() const { session_.Sign({mechanism_}, key_, tul::AsBytes("message")); }

private:
    const Module module_;
    const test::Pkcs11Session session_{*module_.functions};
    const CK_MECHANISM_TYPE mechanism_;
    CK_OBJECT_HANDLE key_;
};

void Sign(benchmark::State& state, const Card& card) {
    const Signer signer(card);
    for (auto _ : state) signer.Sign();
}

void ReplaySign(benchmark::State& state, const Card& card, Recording& recording) {
    if (recording.exchanges.empty()) {
        Recorder recorder;
        const Signer signer(card);
        recording = recorder.Record([&] { signer.Sign(); });
    }
    const Signer leavesTheCardAsItWasRecorded(card);
    const auto connection = ReaderService::Get().Connect(recording.reader).value;
    ReplayRuns(state, recording, [&] { return connection.get(); });
}

/// Fills a writable token with notes, and gives the number of objects that the token then lists.
size_t FillCard(const Card& card) {
    const Module module;
    const test::Pkcs11Session session(*module.functions);
    size_t count = session.FindAll({}).size();
    if (!card.writable) return count;
    session.Login(test::UserPinOf(card.kind));
    for (; count < kListedObjects; ++count) {
        const std::string text = "Note " + std::to_string(count);
        session.Create(
            {{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, false}, {CKA_LABEL, text}, {CKA_VALUE, text}});
    }
    return count;
}

void OpenAndList(size_t objects) {
    const Module module;
    const test::Pkcs11Session session(*module.functions);
    const auto found = session.FindAll({});
    if (found.size() != objects) throw std::runtime_error("objects are missing");
    for (const CK_OBJECT_HANDLE object : found) {
        session.Get(object, CKA_CLASS);
        session.Get(object, CKA_LABEL);
    }
}

void Open(benchmark::State& state, const Card& card) {
    const size_t objects = FillCard(card);
    for (auto _ : state) OpenAndList(objects);
}

void ReplayOpen(benchmark::State& state, const Card& card, Recording& recording) {
    if (recording.exchanges.empty()) {
        const size_t objects = FillCard(card);
        recording = Recorder().Record([&] { OpenAndList(objects); });
    }
    ReplayRuns(state, recording, [&] { return ReaderService::Get().Connect(recording.reader).value; });
}

using Job = void (*)(benchmark::State&, const Card&);
using Replayer = void (*)(benchmark::State&, const Card&, Recording&);

void AddCase(const std::string& name, const Card& card, Job ours, Replayer bare) {
    const Case added({.name = name + "/" + card.kind,
                      .ours = [&card, ours](benchmark::State& state) { ours(state, card); },
                      .peer = [&card, bare, recording = std::make_shared<Recording>()](
                                  benchmark::State& state) { bare(state, card, *recording); },
                      .clock = Clock::Wall,
                      .card = card.kind});
}

const bool kAdded = [] {
    for (const Card& card : kCards) {
        AddCase("module-open", card, Open, ReplayOpen);
        AddCase("module-sign", card, Sign, ReplaySign);
    }
    return true;
}();

}  // namespace
}  // namespace bench
