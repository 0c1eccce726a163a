#include "editions/editions.h"

namespace rimo {

// clang-format off
const EditionSettings kVukerimoSettings = {
    .titleLine     = "                      RIMO    VUKE-versio",
    .titleColour   = 13,
    .introColour   = 11,
    .headerColour  = 10,
    .timeLines     = {"   Aikaa sinulla näiden nappuloiden painelemiseen on tasan ",
                      " kaksi minuuttia eli 120 sekuntia. "},
    .timeLimit     = 120.9f,
    .pitchExponent = 1.3f,
    .scoreFileName = "vukerimo.dat",
    .windowTitle   = "RIMO VUKE-versio",
};

const EditionSettings kRimoSettings = {
    .titleLine     = "                      RIMO   versio 1.0",
    .titleColour   = 14,
    .introColour   = 10,
    .headerColour  = 12,
    .timeLines     = {"   Aikaa sinulla näiden nappuloiden painelemiseen on tasan 20 sekuntia",
                      " eli noin kolmasosa minuutista. "},
    .timeLimit     = 20.9f,
    .pitchExponent = 1.5f,
    .scoreFileName = "rimo.dat",
    .windowTitle   = "RIMO versio 1.0",
};
// clang-format on

}  // namespace rimo
