#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/blob.h"
#include "lib/core/exceptions.h"

namespace fuzz {

using Seeds = std::vector<tul::Blob>;

struct Target {
    std::string name;
    /// It may end with an exception of the library. Any other exception is a fault.
    std::function<void(const tul::Blob& input)> run;
    /// Makes sound inputs to start from.
    std::function<Seeds()> seeds;
};

Target BerTarget();
Target CertificateTarget();
Target ContainerTarget();
Target DirectoryTarget();
Target SettingsTarget();
Target CallTarget();
/// For a kind of tests/support/card_kinds.h.
Target CardTarget(std::string_view kind);

/// Ends the program, as a sanitizer would, if a promise is broken.
void Check(bool holds, const char* promise);

/// Runs a step that may refuse its input, so that the next one is reached as well.
template <class Step>
void Attempt(const Step& step) {
    try {
        step();
    } catch (const tul::Exception&) {
        // A refusal is the right answer to most inputs.
    }
}

/// The answers, with their status words, that a card of that kind gives to the client of its target.
Seeds HonestAnswers(std::string_view kind);

/// The files of fuzz/seeds/<folder>.
Seeds StoredSeeds(std::string_view folder);

}  // namespace fuzz
