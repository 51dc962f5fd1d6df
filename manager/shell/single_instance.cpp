/*
 * Asks a running instance over a local channel to raise its window, and otherwise starts the
 * server that answers later instances.
 */
#include "manager/shell/single_instance.h"

namespace manager {
namespace {

using platform::LocalMessage;

constexpr LocalMessage kRise = {"rise"};
constexpr LocalMessage kRaised = {"raised"};
constexpr LocalMessage kFailed = {"failed"};

}  // namespace

bool SingleInstanceRaiser::Raise() {
    // No answer and a "failed" one both lead to starting the server.
    if (platform::CallLocalServer(instanceName_, kRise) == kRaised) return false;
    server_ = platform::LocalServer::Start(instanceName_, [this](const LocalMessage& request) {
        return request == kRise && callback_->Raise() ? kRaised : kFailed;
    });
    return true;
}

}  // namespace manager
