/*
 * Wraps a card connection and hands each call with its arguments unchanged to the wrapped one, so
 * that a subclass need write only the calls it cares about.
 */
#pragma once

#include <memory>

#include "platform/readers.h"

namespace test {

/// Passes every call on to another connection. A test overrides the calls that it watches or changes.
class ForwardingConnection : public platform::CardConnection {
public:
    // Takes sole ownership. The pointer must not be null, because every call dereferences it
    // unchecked.
    explicit ForwardingConnection(std::unique_ptr<platform::CardConnection> inner) : inner_(std::move(inner)) {}

    platform::CardProtocol Protocol() const override { return inner_->Protocol(); }
    platform::ReaderResult Reconnect(platform::CardDisposition disposition) override {
        return inner_->Reconnect(disposition);
    }
    platform::ReaderResult BeginTransaction() override { return inner_->BeginTransaction(); }
    platform::ReaderResult EndTransaction(platform::CardDisposition disposition) override {
        return inner_->EndTransaction(disposition);
    }
    // The inner connection gets the caller's own buffer, so an override that inspects or changes
    // the answer does so after the forwarded call has returned.
    platform::ReaderAnswer<size_t> Transmit(std::span<const uint8_t> command, std::span<uint8_t> answer) override {
        return inner_->Transmit(command, answer);
    }
    platform::ReaderAnswer<size_t> GetFeatures(std::span<uint8_t> answer) override {
        return inner_->GetFeatures(answer);
    }
    platform::ReaderAnswer<size_t> Control(uint32_t code, std::span<const uint8_t> input,
                                           std::span<uint8_t> answer) override {
        return inner_->Control(code, input, answer);
    }

protected:
    // Open to subclasses so that an override can still reach the real connection, before or after
    // its own work.
    std::unique_ptr<platform::CardConnection> inner_;
};

}  // namespace test
