#pragma once

#include <gtest/gtest.h>

#include "sim/acos/acos_card.h"
#include "sim/core/der.h"
#include "tests/support/openssl.h"

// Speaks to a simulated ACOS card as a reader under T=0 does, and replays the commands that personalise one.

namespace sim::acos::test {

/// Sends a command in hexadecimal, fetches what waits behind 61xx and repeats it after 6Cxx. Expects the status and
/// returns the data.
inline Bytes Exchange(Card& card, std::string_view command, std::string_view status = "9000") {
    Bytes apdu = Hex(command);
    Bytes answer = card.Transmit(apdu).value_or(Bytes{});
    if (answer.size() == 2 && answer[0] == 0x6C) {
        apdu.back() = answer[1];
        answer = card.Transmit(apdu).value_or(Bytes{});
    }
    Bytes data;
    while (answer.size() >= 2 && answer[answer.size() - 2] == 0x61) {
        Append(data, ByteView(answer).first(answer.size() - 2));
        answer = card.Transmit(Join({Hex("00c00000"), Bytes{answer.back()}})).value_or(Bytes{});
    }
    EXPECT_GE(answer.size(), 2U) << command;
    if (answer.size() < 2) return data;
    Append(data, ByteView(answer).first(answer.size() - 2));
    EXPECT_EQ(ToHex(ByteView(answer).last(2)), status) << command;
    return data;
}

/// A command with its Lc.
inline std::string With(std::string_view header, const Bytes& data) {
    return std::string(header) + ToHex(Bytes{static_cast<uint8_t>(data.size())}) + ToHex(data);
}

inline constexpr std::string_view kMainAid = "d276000098a00000";
inline constexpr std::string_view kEcAid = "d276000098a00001";
inline const Bytes kUserField = Hex("313233343536ffff");
inline const Bytes kSoField = Hex("3132333435363738");

/// What the corporate installer sends (`extended` false), or the installer of the profile with an EC application,
/// with the user PIN 123456, the PUK 12345678 and three tries each.
inline void Personalise(Card& card, bool extended) {
    Exchange(card, With("00200001", Hex(kTransportPin)));
    const auto application = [&](std::string_view aid, std::string_view df, std::string_view create,
                                 std::string_view userHeader, bool withFiles) {
        const std::string select = With("00a4040c", Hex(aid));
        Exchange(card, With("8052ffff", Join({Hex(df), Hex("08"), Hex(aid)})));
        Exchange(card, std::string("80e00100") + std::string(create));
        Exchange(card, select);
        Exchange(card, With("80f40000", Hex(userHeader)));
        Exchange(card, With("80f40100", Join({Hex("c20981"), kUserField})));
        if (withFiles) Exchange(card, select);
        Exchange(card, With("80f40000", Hex("c10d82000860810f40168200035ac3")));
        Exchange(card, With("80f40100", Join({Hex("c20982"), kSoField})));
        Exchange(card, select);
        Exchange(card, "80e0030011 0001 0101 01e0 0000 60 81818181818181 69");
        Exchange(card, With("00d60000", Join({Hex("06000002"), Bytes(236)})));
        Exchange(card, With("00d600f0", Bytes(240)));
        if (withFiles) {
            Exchange(card, select);
            Exchange(card, "80e0030011 0002 0201 0080 0000 60 81818181818181 69");
            Exchange(card, With("00d60000", Hex("300a 0400 0400 040108 040104")));
        }
        Exchange(card, "00a4000002 3f00");
        Exchange(card, With("80e00200", Hex(df)));
    };
    const std::string_view userHeader = "c10d8100086081008016810003 5ac3";
    if (!extended) return application(kMainAid, "2000", "0d 2000 a08181a08181 0000ffff69", userHeader, true);
    application(kMainAid, "2000", "0e 41 2000 818181818181 0000ffff69", userHeader, true);
    application(kEcAid, "2001", "0e 51 2001 818181818181 0000ffff69", "c10d81000860c10880168100035ac3", false);
}

/// A minimal INTEGER of ASN.1 for an unsigned number.
inline Bytes Integer(ByteView number) {
    while (number.size() > 1 && number.front() == 0) number = number.subspan(1);
    const Bytes sign = number.front() & 0x80 ? Bytes{0} : Bytes{};
    return Tlv(der::kInteger, {sign, number});
}

/// The DER form of a signature that the card gives as r and s.
inline Bytes DerSignature(ByteView plain) {
    return Tlv(der::kSequence, {Integer(plain.first(plain.size() / 2)), Integer(plain.last(plain.size() / 2))});
}

/// An EC public key from X and Y, on a curve named by the content of its object identifier.
inline ::test::OpenSslKey EcPublicKey(std::string_view curveOid, ByteView xy) {
    const Bytes algorithm = Tlv(der::kSequence, {Tlv(0x06, Hex("2a8648ce3d0201")), Tlv(0x06, Hex(curveOid))});
    return ::test::OpenSslKey::FromPublicKeyInfo(
        Tlv(der::kSequence, {algorithm, Tlv(der::kBitString, {Hex("0004"), xy})}));
}

inline constexpr std::string_view kPrime256v1 = "2a8648ce3d030107";

}  // namespace sim::acos::test
