#include "sim/core/card.h"

#include <algorithm>
#include <numeric>

namespace sim {
namespace {

constexpr size_t kMaxHistoricalBytes = 15;

Bytes GetResponseHeader() {
    return {cla::Iso, ins::GetResponse, 0, 0};
}

/// ISO 7816-3: TS, T0, for T=1 the interface bytes that announce it, the historical bytes, and for T=1 a check byte.
Bytes MakeAtr(const Contacts& contacts) {
    constexpr uint8_t kDirectConvention = 0x3B;
    constexpr uint8_t kTd1Follows = 0x80;
    const auto count = static_cast<uint8_t>(contacts.historicalBytes.size());
    if (contacts.protocol == Protocol::T0) return Join({Bytes{kDirectConvention, count}, contacts.historicalBytes});

    const Bytes start{kDirectConvention, static_cast<uint8_t>(kTd1Follows | count)};
    Bytes atr = Join({start, Hex("81 31 fe 45"), contacts.historicalBytes});
    atr.push_back(std::accumulate(atr.begin() + 1, atr.end(), uint8_t{0}, std::bit_xor<uint8_t>()));
    return atr;
}

uint16_t WithCount(uint16_t status, size_t count) {
    return static_cast<uint16_t>(count >= kShortLeMax ? status : status | count);
}

}  // namespace

Card::Card(Contacts contacts) : contacts_(std::move(contacts)), atr_(MakeAtr(contacts_)) {}

void Card::SetHistoricalBytes(Bytes bytes) {
    Require(bytes.size() <= kMaxHistoricalBytes, sw::WrongLength);
    contacts_.historicalBytes = std::move(bytes);
}

void Card::Reset() {
    Bytes atr = MakeAtr(contacts_);
    {
        const std::lock_guard lock(atrMutex_);
        atr_ = std::move(atr);
    }
    waiting_.reset();
    EndSession();
}

std::optional<Bytes> Card::Transmit(ByteView apdu) {
    const auto execute = [&] {
        try {
            return Exchange(apdu).Encode();
        } catch (const Refusal& refusal) {
            return BigEndian16(refusal.status);
        }
    };
    const Fault fault = TakeFault(commands_.emplace_back(ToHex(apdu)));
    return fault ? fault(execute) : execute();
}

Answer Card::Exchange(ByteView apdu) {
    const std::optional<Waiting> waiting = std::exchange(waiting_, std::nullopt);
    const Command command = Parse(apdu);
    Require(!command.extended || contacts_.extendedLength, sw::WrongLength);

    // A command that is repeated with the right Le gets the first answer: it must not act twice.
    if (waiting && command.Header() == waiting->header && command.data.empty()) {
        const size_t size = waiting->answer.data.size();
        if (command.ins == ins::GetResponse || command.le == size) return Deliver(command, waiting->answer);
    }
    Require(command.Header() != GetResponseHeader(), sw::ConditionsNotMet);
    return Deliver(command, Process(command));
}

Answer Card::Deliver(const Command& command, Answer answer) {
    if (answer.data.empty()) return answer;
    const bool t0 = contacts_.protocol == Protocol::T0;
    const size_t size = answer.data.size();
    const size_t le = command.le.value_or(kShortLeMax);

    if (!command.data.empty()) return DeliverPart(std::move(answer), t0 ? 0 : le);
    const bool comesInParts = command.ins == ins::GetResponse || size > kShortLeMax;
    if ((size < le && t0) || (size > le && !comesInParts)) {
        // A short answer is whole once Le is right, so it no longer warns of the end of the file.
        if (answer.status == sw::EndOfFile) answer.status = sw::Ok;
        waiting_ = {command.Header(), std::move(answer)};
        return Answer::Status(WithCount(sw::WrongLe, size));
    }
    return DeliverPart(std::move(answer), le);
}

Answer Card::DeliverPart(Answer answer, size_t count) {
    if (answer.data.size() <= count) return answer;
    Cursor data(answer.data);
    Bytes part = data.Take(count);
    const uint16_t status = WithCount(sw::MoreData, data.Left());
    waiting_ = {GetResponseHeader(), {data.TakeRest(), answer.status}};
    return {std::move(part), status};
}

void Card::InjectAfter(size_t commandsBefore, Fault fault) {
    injections_.push_back({"", commandsBefore, 1, std::move(fault)});
}

void Card::InjectOn(std::string_view prefix, Fault fault, size_t times) {
    injections_.push_back({ToHex(Hex(prefix)), 0, times, std::move(fault)});
}

Fault Card::TakeFault(const std::string& command) {
    Fault due;
    for (Injection& injection : injections_) {
        if (injection.times == 0 || !command.starts_with(injection.prefix)) continue;
        if (injection.commandsBefore > 0) {
            --injection.commandsBefore;
        } else if (!due) {
            --injection.times;
            due = injection.fault;
        }
    }
    return due;
}

size_t Card::CountCommands(std::string_view prefix) const {
    const std::string digits = ToHex(Hex(prefix));
    const auto matches = [&](const std::string& command) { return command.starts_with(digits); };
    return static_cast<size_t>(std::count_if(commands_.begin(), commands_.end(), matches));
}

Bytes Card::Snapshot() {
    Archive archive;
    archive(contacts_);
    Persist(archive);
    return archive.Saved();
}

void Card::Restore(const Bytes& snapshot) {
    Archive archive(snapshot);
    archive(contacts_);
    Persist(archive);
    Reset();
}

}  // namespace sim
