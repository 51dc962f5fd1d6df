#include <algorithm>
#include <iostream>
#include <thread>

#include "platform/readers.h"
#include "sim/cardsim/vpcd_link.h"
#include "sim/models.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

constexpr char kUsage[] = R"(usage:
  cardsim new MODEL FILE
      Writes the state of a new card to FILE.
  cardsim run FILE [--port PORT] [--delay MILLISECONDS] [--trace]
      Keeps the card of FILE in pcscd's vpcd reader until it is stopped, and FILE up to date. --delay slows down each
      command; --trace prints commands and answers, PINs and keys included.
  cardsim await card|empty
      Waits until pcscd has a reader, and sees a card in one or in none.
)";
constexpr int kUsageError = 2;

struct RunOptions {
    uint16_t port = VpcdLink::kDefaultPort;
    std::chrono::milliseconds delay{0};
    bool trace = false;
};

std::optional<RunOptions> ParseRunOptions(const Arguments& words) {
    RunOptions options;
    for (size_t i = 0; i < words.size(); ++i) {
        const bool hasValue = i + 1 < words.size();
        if (words[i] == "--trace") {
            options.trace = true;
        } else if (words[i] == "--port" && hasValue) {
            options.port = static_cast<uint16_t>(std::stoul(words[++i]));
        } else if (words[i] == "--delay" && hasValue) {
            options.delay = std::chrono::milliseconds(std::stoul(words[++i]));
        } else {
            return std::nullopt;
        }
    }
    return options;
}

/// Serves one daemon until it goes.
void Serve(CardFile& file, const RunOptions& options) {
    const Bytes getAtr{0x04};
    Card& card = file.Get();
    card.Reset();
    VpcdLink link(options.port);
    while (const auto message = link.Receive()) {
        if (*message == getAtr) {
            link.Send(card.Atr());
        } else if (message->size() == 1) {
            card.Reset();  // power off, power on or reset
        } else {
            std::this_thread::sleep_for(options.delay);
            const Bytes answer = card.Transmit(*message).value();
            card.ForgetCommands();
            file.Flush();
            if (options.trace) std::cerr << "> " + ToHex(*message) + "\n< " + ToHex(answer) + "\n";
            link.Send(answer);
        }
    }
}

/// Nothing while there is no daemon or no reader.
std::optional<bool> SeesCard() {
    const auto context = platform::ReaderService::Get().EstablishContext();
    const auto readers = context ? context.value->ListReaders().value : std::vector<std::string>{};
    if (readers.empty()) return std::nullopt;
    return std::any_of(readers.begin(), readers.end(),
                       [&](const std::string& reader) { return context.value->GetStatus(reader).value.cardPresent; });
}

void Await(bool card) {
    // A machine busy with other work may keep the daemon a while.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (SeesCard() != card) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("pcscd did not get there in time");
        std::this_thread::sleep_for(10ms);
    }
}

int Main(const Arguments& words) {
    if (words.size() == 3 && words[0] == "new") {
        CardFile::Write(words[2], words[1], *MakeModel(words[1]));
        return 0;
    }
    if (words.size() == 2 && words[0] == "await" && (words[1] == "card" || words[1] == "empty")) {
        Await(words[1] == "card");
        return 0;
    }
    if (words.size() >= 2 && words[0] == "run") {
        if (const auto options = ParseRunOptions({words.begin() + 2, words.end()})) {
            for (CardFile file(words[1]);;) Serve(file, *options);
        }
    }
    std::cerr << kUsage;
    return kUsageError;
}

}  // namespace
}  // namespace sim

int main(int argc, char** argv) {
    try {
        return sim::Main({argv + 1, argv + argc});
    } catch (const std::exception& error) {
        std::cerr << "cardsim: " << error.what() << '\n';
        return 1;
    }
}
