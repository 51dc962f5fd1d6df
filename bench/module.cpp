// The PKCS#11 module against a bare replay of the commands that it sends, both through pcscd. The card is that of
// `scripts/with-card --delay 5 pkcs15`.

#include <cstdio>
#include <cstdlib>

#include "bench/comparison.h"
#include "platform/readers.h"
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

constexpr size_t kListedObjects = 20;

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
        recording_.exchanges.push_back({tul::Blob(command), tul::Blob(answer.first(size.value))});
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
    Recording Record(const char* name, const Job& job) {
        recording.exchanges.clear();
        job();
        std::fprintf(stderr, "%s: %zu commands\n", name, recording.exchanges.size());
        return recording;
    }

    Recording recording;
    platform::Replacement<ReaderService> installed{*this};
};

void Replay(CardConnection& card, const Recording& recording) {
    uint8_t answer[512];
    for (const auto& exchange : recording.exchanges) {
        if (card.Transmit(exchange.command, answer).value != exchange.answer.size()) {
            throw std::runtime_error("the card answers the replay differently");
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
    Signer() {
        session_.Login(test::kUserPin);
        key_ = session_.Find({{CKA_CLASS, CKO_PRIVATE_KEY}});
        Sign();
    }
    void Sign() const { session_.Sign({CKM_SHA256_RSA_PKCS}, key_, tul::AsBytes("message")); }

private:
    const Module module_;
    const test::Pkcs11Session session_{*module_.functions};
    CK_OBJECT_HANDLE key_;
};

void Sign(benchmark::State& state) {
    const Signer signer;
    for (auto _ : state) signer.Sign();
}

void ReplaySign(benchmark::State& state) {
    static const Recording recording = [] {
        Recorder recorder;
        const Signer signer;
        return recorder.Record("module-sign", [&] { signer.Sign(); });
    }();
    const Signer leavesTheCardAsItWasRecorded;
    const auto card = ReaderService::Get().Connect(recording.reader).value;
    for (auto _ : state) Replay(*card, recording);
}

void FillCard() {
    const Module module;
    const test::Pkcs11Session session(*module.functions);
    size_t count = session.FindAll({}).size();
    session.Login(test::kUserPin);
    for (; count < kListedObjects; ++count) {
        const std::string text = "Note " + std::to_string(count);
        session.Create(
            {{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, false}, {CKA_LABEL, text}, {CKA_VALUE, text}});
    }
}

void OpenAndList() {
    const Module module;
    const test::Pkcs11Session session(*module.functions);
    const auto objects = session.FindAll({});
    if (objects.size() != kListedObjects) throw std::runtime_error("objects are missing");
    for (const CK_OBJECT_HANDLE object : objects) {
        session.Get(object, CKA_CLASS);
        session.Get(object, CKA_LABEL);
    }
}

void Open(benchmark::State& state) {
    FillCard();
    for (auto _ : state) OpenAndList();
}

void ReplayOpen(benchmark::State& state) {
    static const Recording recording = Recorder().Record("module-open", OpenAndList);
    for (auto _ : state) Replay(*ReaderService::Get().Connect(recording.reader).value, recording);
}

const Case kSign({.name = "module-sign", .ours = Sign, .peer = ReplaySign, .clock = Clock::Wall});
const Case kOpen({.name = "module-open", .ours = Open, .peer = ReplayOpen, .clock = Clock::Wall});

}  // namespace
}  // namespace bench
