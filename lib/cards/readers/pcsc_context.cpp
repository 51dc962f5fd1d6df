#include "lib/cards/readers/pcsc_context.h"

namespace tul {

bool PCSCContext::Renew() {
    const Lock lock(lock_);
    context_ = platform::ReaderService::Get().EstablishContext().value;
    return context_ != nullptr;
}

template <class Question>
auto PCSCContext::Ask(const Question& question) {
    const Lock lock(lock_);
    decltype(question()) answer{platform::ReaderResult::NoService};
    if (context_) answer = question();
    if (IsServiceGone(answer.result) && Renew()) answer = question();
    return answer;
}

platform::ReaderAnswer<std::vector<std::string>> PCSCContext::ListReaders() {
    return Ask([&] { return context_->ListReaders(); });
}

platform::ReaderAnswer<platform::ReaderStatus> PCSCContext::GetStatus(const std::string& reader) {
    return Ask([&] { return context_->GetStatus(reader); });
}

}  // namespace tul
