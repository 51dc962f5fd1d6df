#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/cards/card_access.h"
#include "lib/cards/os/profile_type.h"
#include "lib/cards/readers/event_handler.h"
#include "lib/core/ref.h"

namespace tul {

class ISCardOS;
class ISubsystem;
class IToken;

enum class SlotParameter : int32_t {
    PinPad = 804,  ///< Not empty: PINs are entered on the reader.
};

/// One reader. Any thread may use it.
class ISlot : public ReferenceCounter {
public:
    /// Another slot for the same reader, without monitor and parameters. It keeps the subsystem alive.
    virtual Ref<ISlot> Clone() const = 0;

    virtual std::string GetReaderName() const = 0;
    virtual ISubsystem& GetSubsystem() const = 0;

    // A reader that can't be asked counts as empty, and an empty one has no ATR.
    virtual bool IsTokenPresent() = 0;
    virtual Blob GetATR() = 0;
    virtual Blob GetHistoricalBytes();

    // Both connect anew, so they wait for ever inside the caller's own transaction on that card.

    /// Null without a card, for an unknown card, and after a failure that the card answers for. A failure of the card
    /// or the reader (IsDeviceFailure) while the card is recognised or a layout reads its token is thrown: the card
    /// may hold a layout whole.
    virtual std::unique_ptr<IToken> CreateToken() = 0;
    /// Null without a card, for an unknown card, and after a failure that the card answers for. A failure of the card
    /// or the reader (IsDeviceFailure) while the card OS is made is thrown, whatever the card OS made of it.
    virtual std::unique_ptr<ISCardOS> CreateCardOS();
    /// The profile that the card OS finds on the card; none without a card or for an unknown card. A failure of the
    /// card or the reader (IsDeviceFailure) while the card OS is made or looks is thrown, whatever the card OS made of
    /// it: a card that failed may hold any profile, and is not blank.
    virtual std::optional<TokenProfileType> ReadTokenProfileType();

    /// Reports this reader's card events from now on, in place of an earlier handler. The handler must live until the
    /// monitor is stopped or the slot destroyed.
    virtual void NotifyEvent(IEventHandler& handler) = 0;

    virtual void SetParameter(SlotParameter /*id*/, std::string_view /*value*/) {}
    /// Empty unless it was set.
    virtual std::string GetParameter(SlotParameter /*id*/) const { return {}; }

    // The PIN pad puts what is typed into the command and sends it. A refusal is thrown as by ITokenPIN. The caller
    // holds a transaction on the connection.
    virtual bool HasPinPad(CardHandle /*card*/) { return false; }
    virtual void VerifyPin(const Blob& /*command*/, CardHandle /*card*/) {}
    virtual void ChangePin(const Blob& /*command*/, CardHandle /*card*/) {}
};

/// The base of the slots that a subsystem lists.
class RefSlot : public ISlot {
public:
    /// Once it returns, the handler is not called any more and the monitor's thread has ended.
    virtual void StopMonitor() = 0;
};

}  // namespace tul
