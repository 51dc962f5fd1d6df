#include <iostream>

#include "sim/models.h"
#include "tests/support/card_kinds.h"
#include "tests/support/sandbox.h"

// The first step of scripts/with-card.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: prepare-card KIND FOLDER\n"
                     "Makes FOLDER a KELVARIN_ROOT for a card of that kind, whose state goes to FOLDER/card.\n";
        return 2;
    }
    try {
        const test::CardKind& kind = test::FindCardKind(argv[1]);
        const std::string root = argv[2];
        const test::ScopedEnvironment inForce("KELVARIN_ROOT", root);
        sim::CardFile::Write(root + "/card", kind.model, *test::PrepareCard(kind, root));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "prepare-card: " << error.what() << '\n';
        return 1;
    }
}
