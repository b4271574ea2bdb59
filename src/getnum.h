#ifndef ZELTO_GETNUM_H
#define ZELTO_GETNUM_H

#include <cstdint>

// Readers for directive arguments. A cursor points into NUL-terminated text;
// each reader takes its address and leaves it behind what it read. Values are
// 32-bit and wrap around in two's complement.

// Read one term: blanks, then a truth form "((" term "!=0)&1)", a letter-hex
// number "0x" ["G"] [H-W]..., or a decimal number, then blanks. An empty term
// reads as 0. Never fails; whatever it cannot read stays under the cursor.
[[nodiscard]] int32_t getterm(const char **pp);

// Read one argument, a sum of terms joined by "+", and leave the cursor on the
// "," or ")" that ends it. Any other byte there is a syntax error: print
// "getnum: error: '%c'" with that byte and exit with status 2.
[[nodiscard]] int32_t getnum(const char **pp);

#endif
