#pragma once

#include <string>

// The card PIN of ABACOS cards as they are delivered. It is a setting, so that an issuer whose cards come with another
// can use them; the default is that of the cards as we know them. It is never logged.
namespace tul::abacos {

/// ABACOS_DELIVERY_CARD_PIN: 6 to 8 digits; only the first 8 count on the card.
std::string DeliveryCardPin();

}  // namespace tul::abacos
