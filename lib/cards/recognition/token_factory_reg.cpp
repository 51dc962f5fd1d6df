#include "lib/cards/recognition/token_factory_reg.h"

namespace tul {
namespace {

struct Registry {
    CriticalSection lock;
    std::vector<TokenFactoryRow> rows;
    std::optional<LastResortRow> lastResort;
};

/// Never destroyed: a client may still call the module from its own exit handlers.
Registry& TheRegistry() {
    static auto& registry = *new Registry;
    return registry;
}

std::vector<TokenFactoryRow> RegisteredRows() {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    return registry.rows;
}

}  // namespace

void TokenFactoryReg::Insert(std::span<const TokenFactoryRow> rows) {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    for (const TokenFactoryRow& row : rows) {
        if (!row.detect) break;
        const auto known = std::find_if(registry.rows.begin(), registry.rows.end(),
                                        [&](const TokenFactoryRow& other) { return other.detect == row.detect; });
        if (known == registry.rows.end()) {
            registry.rows.push_back(row);
        } else {
            *known = row;
        }
    }
}

void TokenFactoryReg::SetLastResort(const LastResortRow& row) {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    registry.lastResort = row;
}

std::optional<LastResortRow> TokenFactoryReg::GetLastResort() {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    return registry.lastResort;
}

void TokenFactoryReg::Clear() {
    Registry& registry = TheRegistry();
    const Lock lock(registry.lock);
    registry.rows.clear();
    registry.lastResort.reset();
}

std::unique_ptr<IToken> TokenFactoryReg::CreateToken(std::unique_ptr<ISCardOS>& os, DeviceFailureLog* failures) {
    return CreateToken(os, RegisteredRows(), failures);
}

std::unique_ptr<IToken> TokenFactoryReg::CreateToken(std::unique_ptr<ISCardOS>& os,
                                                     std::span<const TokenFactoryRow> rows,
                                                     DeviceFailureLog* failures) {
    for (const TokenFactoryRow& row : rows) {
        const bool detected = row.detect(*os);
        if (failures) failures->Rethrow();
        if (!detected) continue;
        // A row that makes no token has not recognised the card after all: the slot tells what its commands met.
        auto token = row.create(*os);
        if (!token) return token;
        if (failures) failures->Settle();
        token->AdoptCardOS(std::move(os));
        return token;
    }
    return nullptr;
}

}  // namespace tul
