/*
 * Gives the card operating systems short names for the table rows: each constant holds the address
 * of the function that makes one. The card and family tables of card_tables.cpp put these
 * constants in their rows, and RegisterCardTables hands the rows to CardOSReg. Naming a constant
 * makes no card OS, since a row carries just the function that can make it.
 */
#pragma once

#include "lib/cards/recognition/card_os_reg.h"
#include "lib/os/abacos/abacos_os.h"
#include "lib/os/acos/acos_os.h"
#include "lib/os/aios/aios.h"
#include "lib/os/cardos/cardos_m4_ecc.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/fineid/fineid_os.h"
#include "lib/os/java/gem_cns_os.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/micardo/micardo_ec.h"
#include "lib/os/micardo/micardos.h"
#include "lib/os/piv/piv_os.h"
#include "lib/os/plusid/plusid60_os.h"
#include "lib/os/starcos/starcos20.h"
#include "lib/os/starcos/starcos30.h"
#include "lib/os/tcos/tcos2.h"
#include "lib/os/timecos/timecos.h"

/// The card operating systems that the tables refer to. Rows of one that is null are listed, but not registered.
namespace tul::card_os {

// The addresses are compile-time constants, which lets card_tables.cpp declare its rows constexpr;
// inline gives all files that include this header the same object.
inline constexpr CardOSFactory ABACOS = &CreateABACOS;
inline constexpr CardOSFactory ACOS = &CreateACOS;
inline constexpr CardOSFactory ActivIdentity = &CreateAIOS;
inline constexpr CardOSFactory CardOSM4 = &CreateCardOS_M4;
inline constexpr CardOSFactory CardOSM4ECC = &CreateCardOS_M4_ECC;
inline constexpr CardOSFactory CardOSV4 = &CreateCardOS_V4;
inline constexpr CardOSFactory Feitian = &CreateFeitianCOS;
inline constexpr CardOSFactory FinEID = &CreateFinEIDOS;
inline constexpr CardOSFactory GemaltoCNS = &CreateGemCNSOS;
// Five family rows of the full table lead here, from JCOP to the general Java Card name.
inline constexpr CardOSFactory JavaCard = &CreateJavaCardOS;
inline constexpr CardOSFactory Micardo = &CreateMicardOS;
inline constexpr CardOSFactory MicardoEC20 = &CreateMicardo20E;
inline constexpr CardOSFactory MicardoEC23 = &CreateMicardo23E;
inline constexpr CardOSFactory PIV = &CreatePivOS;
inline constexpr CardOSFactory PlusID = &CreatePlusID60OS;
inline constexpr CardOSFactory StarCOS2 = &CreateStarCOS20;
inline constexpr CardOSFactory StarCOS3 = &CreateStarCOS30;
inline constexpr CardOSFactory TCOS = &CreateTCOS2;
inline constexpr CardOSFactory TimeCOS = &CreateTimeCOS;

}  // namespace tul::card_os
