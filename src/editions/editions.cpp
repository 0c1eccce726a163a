#include "editions/editions.h"

namespace rimo {

// The remaining seconds are floor(timeLimit - elapsed) and a game goes on
// while they are above 0, so while elapsed <= timeLimit - 1: with the .9 the
// field shows 120 (20) for the first 0.9 s and a game lasts 119.9 s (19.9 s).
// clang-format off
const EditionSettings kVukerimoSettings = {
    .titleLine     = "                      RIMO    VUKE-versio",
    .titleColour   = kLightMagenta,
    .introColour   = kLightCyan,
    .headerColour  = kLightGreen,
    .timeLines     = {"   Aikaa sinulla näiden nappuloiden painelemiseen on tasan ",
                      " kaksi minuuttia eli 120 sekuntia. "},
    .timeLimit     = 120.9f,
    .pitchExponent = 1.3f,
    .scoreFileName = "vukerimo.dat",
    .windowTitle   = "RIMO VUKE-versio",
    .shortName     = "VUKE-RIMO",
};

const EditionSettings kRimoSettings = {
    .titleLine     = "                      RIMO   versio 1.0",
    .titleColour   = kYellow,
    .introColour   = kLightGreen,
    .headerColour  = kLightRed,
    .timeLines     = {"   Aikaa sinulla näiden nappuloiden painelemiseen on tasan 20 sekuntia",
                      " eli noin kolmasosa minuutista. "},
    .timeLimit     = 20.9f,
    .pitchExponent = 1.5f,
    .scoreFileName = "rimo.dat",
    .windowTitle   = "RIMO versio 1.0",
    .shortName     = "RIMO",
};
// clang-format on

}  // namespace rimo
