#pragma once

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "lib/core/allocation.h"

namespace tul {

/// Maps names to the factories of one kind of object, and back. It is filled at start-up and only read afterwards, from
/// any thread. Names match exactly. Of several rows with one name, or with one factory, the first counts.
template <class Interface>
class NameRegistry {
public:
    struct Row {
        const char* name;  ///< A literal.
        Factory<Interface> create;
    };

    static void Insert(std::span<const Row> table) { Rows().insert(Rows().end(), table.begin(), table.end()); }

    /// Null for an unknown name.
    static Factory<Interface> GetCreatePointer(std::string_view name) {
        for (const Row& row : Rows()) {
            if (row.name == name) return row.create;
        }
        return nullptr;
    }

    /// Null for an unknown factory.
    static const char* GetName(Factory<Interface> create) {
        for (const Row& row : Rows()) {
            if (row.create == create) return row.name;
        }
        return nullptr;
    }

protected:
    static std::unique_ptr<Interface> CreateByName(std::string_view name, const char* where,
                                                   const char* what = "Algorithm not found") {
        const Factory<Interface> create = GetCreatePointer(name);
        if (!create) throw NoSuchAlgorithmException(what, where);
        return create();
    }

private:
    /// Never destroyed: a client may still call the module from its own exit handlers.
    static std::vector<Row>& Rows() {
        static auto& rows = *new std::vector<Row>;
        return rows;
    }
};

}  // namespace tul
