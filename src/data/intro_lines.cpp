/*
 * Defines the particle text as PStrings converted from literals at compile time.
 */
#include "data/intro_lines.h"

namespace data {

// A dropped line still compiles: the later ones move down a number and the last becomes empty.
constexpr std::array<PString, kIntroLineCount> introLines = {
    "",                    // 1
    "      V.D.T.",        // 2
    "VELLUMAR DRIFTERS",   // 3
    "     TRELLIS",        // 4
    "",                    // 5
    "  THE GIFT THAT",     // 6
    " KEEPS ON GIVING",    // 7
    "THE WORLD PREMIERE",  // 8
    " PROGRAMMING AND",    // 9
    "UTILIT RELEASING",    // 10
    "      GROUP",         // 11
    "WE BRING YOU THE",    // 12
    "GOODS EVERY FUCKNG",  // 13
    "      TIME...",       // 14
    "GREETINGS GO TO...",  // 15
};

}  // namespace data
