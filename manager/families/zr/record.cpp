/*
 * Ties a directory index to the application it belongs to, and returns the token to that
 * application before the index is used on the card.
 */
#include "manager/families/zr/record.h"

#include "manager/families/zr/token.h"

namespace manager {

RecordHandle::RecordHandle(qvToken& token, size_t index)
    : token_(&token), application_(token.GetSelectedApplication()), index_(index) {}

bool RecordHandle::IsInSelectedApplication() const {
    return token_->GetSelectedApplication() == application_;
}

tul::zrProfile& RecordHandle::Open() const {
    token_->SelectApplication(application_);
    return *token_->GetProfile();
}

tul::zrProfile& RecordHandle::OpenForWriting() const {
    tul::zrProfile& profile = Open();
    // Open() presents no PIN if the application was already selected, so writing asks for it
    // explicitly.
    token_->RequireCachedPin();
    return profile;
}

tul::IKey* RecordHandle::FindCardKey() const {
    Open();
    return token_->FindCardKey(index_);
}

}  // namespace manager
