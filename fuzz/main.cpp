// One libFuzzer program for all targets, so that the product is linked once.
//
//     fuzzer                                 lists the targets
//     fuzzer --target=NAME --seeds=FOLDER    writes the target's seeds
//     fuzzer --target=NAME [OPTION...]       fuzzes, or runs the given files

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>

#include "fuzz/prepared_card.h"
#include "fuzz/target.h"
#include "lib/core/conversions.h"
#include "lib/tables/library.h"

namespace fuzz {
namespace {

// Set by Start before the first input. An empty `run` means that no target had the given name.
Target chosen;

std::vector<Target> Targets() {
    std::vector targets{BerTarget(),       CertificateTarget(), ContainerTarget(),
                        DirectoryTarget(), SettingsTarget(),    CallTarget()};
    for (const std::string_view kind : kFamilies) targets.push_back(CardTarget(kind));
    return targets;
}

// The rest of the first argument that begins with the prefix: "--seeds=out" gives "out", and
// "--seeds=" gives an empty string, which still counts as given.
std::optional<std::string> Option(std::span<char*> arguments, std::string_view prefix) {
    for (const std::string_view argument : arguments) {
        if (argument.starts_with(prefix)) return std::string(argument.substr(prefix.size()));
    }
    return std::nullopt;
}

void WriteSeeds(const std::string& folder) {
    std::filesystem::create_directories(folder);
    size_t number = 0;
    for (const tul::Blob& seed : chosen.seeds()) {
        std::ofstream file(folder + "/" + std::to_string(++number), std::ios::binary);
        Check((file << tul::AsText(seed)).good(), "the seeds can be written");
    }
}

void Start(std::span<char*> arguments) {
    const auto name = Option(arguments, "--target=");
    for (const Target& target : Targets()) {
        if (!name) std::puts(target.name.c_str());
        // Without --target `name` is empty and equals no target's name, so the loop just lists.
        if (name == target.name) chosen = target;
    }
    if (!name) std::exit(EXIT_SUCCESS);
    if (!chosen.run) {
        std::fprintf(stderr, "there is no target \"%s\"\n", name->c_str());
        std::exit(EXIT_FAILURE);
    }

    // Static, because fuzzing goes on after Start returns, and because std::exit below destroys
    // static objects but not automatic ones.
    static const test::Sandbox sandbox;
    tul::InitializeLibrary();
    if (const auto folder = Option(arguments, "--seeds=")) {
        WriteSeeds(*folder);
        std::exit(EXIT_SUCCESS);
    }
}

}  // namespace

// Aborts rather than throws, so that no handler on the way can swallow it and libFuzzer records
// the input as a crash.
void Check(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// The order of the files is unspecified, so the numbers that WriteSeeds gives them may differ
// between machines. A missing folder throws.
Seeds StoredSeeds(std::string_view folder) {
    Seeds seeds;
    for (const auto& file : std::filesystem::directory_iterator(std::filesystem::path(KELVARIN_SEEDS_DIR) / folder)) {
        Check(tul::file2blob(file.path().string(), seeds.emplace_back()), "the stored seeds can be read");
    }
    return seeds;
}

}  // namespace fuzz

// libFuzzer calls this once before any input. It ignores flags that begin with "--", so ours can
// stay among the arguments.
extern "C" int LLVMFuzzerInitialize(int* count, char*** arguments) {
    fuzz::Start({*arguments, static_cast<size_t>(*count)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Attempt([&] { fuzz::chosen.run(tul::Blob(tul::ByteView(data, size))); });
    return 0;
}
