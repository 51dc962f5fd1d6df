/*
 * Runs the registrations one after the other under a single lock, so that threads which start
 * together take turns.
 */
#include "lib/tables/library.h"

#include <mutex>

#include "lib/cards/configuration.h"
#include "lib/crypto/register_algorithms.h"
#include "lib/tables/card_tables.h"
#include "lib/x509/registration.h"

namespace tul {

void InitializeLibrary() {
    static std::mutex starting;
    const std::lock_guard lock(starting);

    RegisterAlgorithms();
    RegisterCertificates();

    const std::string tables = ReadRegistryString("CARD_TABLES").value_or("default");
    // RegisterCardTables empties the registries first, so a needless call would drop rows added
    // since.
    if (!AreCardTablesRegistered(tables)) RegisterCardTables(tables);
}

}  // namespace tul
