#ifndef ZELTO_GETNUM_H
#define ZELTO_GETNUM_H

#include <cstddef>
#include <cstdint>

#include "base/chars.h"

// Readers for directive arguments. A cursor points into NUL-terminated text;
// each reader takes its address and leaves it behind what it read. Values are
// 32-bit and wrap around in two's complement.

// The kinds of fault, one a kind of message zelto01 prints.
enum faultkind {
	SYNTAXERR,  // getnum: error: 'C'
	STACKINDEX, // zelto1: or zelto2: error: idx=N
	STACKFULL,  // zelto1: error: stkp[N] > 65536
	STACKEMPTY, // zelto2: error: stkp[N] < 0
	FRAMEPOS,   // zelto4: error: i=N (sz=N)
	STACKLEFT,  // zelto01: error: stkp[N] != 0
	NFAULT
};

// Why a run stops: its status (1 for a stack or frame error, 2 for a syntax
// error), the message zelto01 prints, line break included, and the place in
// the text. The engine fills one and returns; only a front end prints.
struct fault {
	int status;     // 0 while there is none
	faultkind kind; // which message
	const char *at; // the refused byte, or the directive's "z"; null at the end check
	char msg[64];   // may hold a NUL byte from the text: len counts it
	size_t len;
};

// Read one term: blanks, then a truth form "((" term "!=0)&1)", a letter-hex
// number "0x" ["G"] [H-W]..., or a decimal number, then blanks. An empty term
// reads as 0. Never fails; whatever it cannot read stays under the cursor.
[[nodiscard]] int32_t getterm(const char **pp);

// Read one argument, a sum of terms joined by "+", and leave the cursor on the
// "," or ")" that ends it. Any other byte there is a syntax error: the cursor
// is left on it and the value means nothing; see argended and syntaxerr.
[[nodiscard]] int32_t getnum(const char **pp);

// Did the reading that left the cursor at p end where an argument must, on
// "," or ")"? A failed getnum leaves it on another byte, and so does any
// further argument read from there, so one test after the last covers all.
inline bool argended(const char *p) { return *p == ',' || *p == ')'; }

// Fill f with the syntax error on the byte at `at`: "getnum: error: '%c'",
// status 2.
[[gnu::cold]] void syntaxerr(fault *f, const char *at);

#endif
