#pragma once

#include <initializer_list>

#include "lib/core/cryptoki.h"

namespace PKCS11 {

/// What the call frame knows about one argument of an exported function.
struct Argument {
    /// A handle with a role tells the frame what the work is done on, and whose sessions to close if the card has gone.
    enum class Role {
        None,
        Slot,
        Session,
        Operation,  ///< A session whose operation is dropped if the frame itself fails.
        Step,       ///< The same, for a call on the operation: it also ends on bad arguments.
    };
    using Writer = void (*)(const Argument&);

    const char* name = "";
    const void* pointer = nullptr;
    CK_ULONG number = 0;
    const void* entries = nullptr;  ///< For a count: the list that it counts.
    Role role = Role::None;
    bool bad = false;  ///< The call ends with CKR_ARGUMENTS_BAD.
    Writer logArgument = nullptr;
    Writer logResult = nullptr;
    CK_RV resultAlsoAfter = CKR_OK;  ///< The one failure after which the result is logged as well.

    constexpr Argument As(Role newRole) const {
        Argument changed = *this;
        changed.role = newRole;
        return changed;
    }
    constexpr Argument BadIf(bool condition) const {
        Argument changed = *this;
        changed.bad |= condition;
        return changed;
    }
    constexpr Argument Required() const { return BadIf(!pointer); }
    constexpr Argument Result(Writer writer, CK_RV alsoAfter = CKR_OK) const {
        Argument changed = *this;
        changed.logResult = writer;
        changed.resultAlsoAfter = alsoAfter;
        return changed;
    }
    constexpr Argument Counting(const void* list) const {
        Argument changed = *this;
        changed.entries = list;
        return changed;
    }
};

/// One call of an exported function, with its arguments in the order of the log.
struct Call {
    const char* name;
    std::initializer_list<Argument> arguments;

    /// The argument that has a role; one without a role if there is none.
    constexpr Argument Subject() const {
        for (const Argument& argument : arguments) {
            if (argument.role != Argument::Role::None) return argument;
        }
        return {};
    }
};

}  // namespace PKCS11
