#ifndef ZELTO_ZELTO01_H
#define ZELTO_ZELTO01_H

#include <cstdint>

// The command line: zelto01 infile outfile [mul [flags]]. mul and flags are
// the code of their argument's first byte minus '0'; mul defaults to 1 and
// flags to 0. Status 0 on success, 1 for usage, file, stack and frame
// errors, 2 for an argument syntax error.

constexpr int32_t FPRINT = 1; // flags: print the settings line before the pass
constexpr int32_t FKEEP = 2;  // flags: keep an existing outfile; allow infile == outfile

#endif
