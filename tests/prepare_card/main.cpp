/*
 * Sets up a folder with a simulated card of the chosen kind, or lists the kinds. Returns 2 for
 * wrong arguments, 1 for a caught exception and 0 otherwise.
 */
#include <iostream>
#include <string_view>

#include "sim/models.h"
#include "tests/support/card_kinds.h"
#include "tests/support/sandbox.h"

// The first step of scripts/with-card, and of scripts/trace-cards with --trace.
int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--kinds") {
        for (const test::CardKind& kind : test::CardKinds()) std::cout << kind.name << '\n';
        return 0;
    }
    const bool trace = argc > 1 && std::string_view(argv[1]) == "--trace";
    // trace counts as 1: with the flag argc must be 4 and the kind is argv[2], without it 3 and
    // argv[1].
    if (argc != 3 + trace) {
        std::cerr << "usage: prepare-card [--trace] KIND FOLDER | --kinds\n"
                     "Makes FOLDER a KELVARIN_ROOT for a card of that kind, whose state goes to FOLDER/card.\n"
                     "--trace prints each command that the card received while it was personalised, and its answer.\n"
                     "--kinds lists the kinds, a line each.\n";
        return 2;
    }
    try {
        const test::CardKind& kind = test::FindCardKind(argv[1 + trace]);
        const std::string root = argv[2 + trace];
        // Must stay alive through the next statement, which prepares the card under this root and
        // then writes its state.
        const test::ScopedEnvironment inForce("KELVARIN_ROOT", root);
        sim::CardFile::Write(root + "/card", kind.model, *test::PrepareCard(kind, root, trace ? &std::cout : nullptr));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "prepare-card: " << error.what() << '\n';
        return 1;
    }
}
