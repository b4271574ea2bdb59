#ifndef ZELTO_EXPAND_H
#define ZELTO_EXPAND_H

#include <cstddef>
#include <cstdint>

// The directive expander: one pass over NUL-terminated text that copies every
// byte outside a directive and carries out "zelto0(" to "zelto4(" on a
// running counter, four stacks and one frame. A stack or frame error prints
// one line on stderr and exits with status 1; a syntax error in an argument
// exits with status 2 (see getnum.h).

constexpr size_t NSTK = 4;       // number of stacks
constexpr size_t STKLEN = 65536; // values per stack

// Longest text the pass accepts, its terminating NUL not counted.
constexpr size_t TEXTMAX = 1048573;

// Output capacity for any text of up to TEXTMAX bytes. Only "zelto2(" and
// "zelto4(" append anything; each takes at least the 8 bytes "zelto2()" and
// appends at most 11 ("-2147483648"), so the output grows by at most 3 bytes
// per 8 of input.
constexpr size_t OUTLEN = TEXTMAX + TEXTMAX / 8 * 3;

// The expansion state; all values wrap around in 32 bits.
struct state {
	int32_t ofs;               // running counter
	bool hasofs;               // has ofs its start value yet?
	int32_t stkp[NSTK];        // depth of each stack
	int32_t fbase;             // counter value where the current frame begins
	int32_t sz;                // size of the current frame
	int32_t mul;               // push multiplier
	int32_t stk[NSTK][STKLEN]; // the stacks; stk[i][stkp[i] - 1] is the top
};

// Empty the stacks, clear the frame and set the multiplier. The counter's
// start value is left to the pass, which reads it when it meets the first
// directive, unless setstart gives it before.
void initstate(state *st, int32_t mul);

// The counter's start value: the argument of the first "zelto0(" anywhere in
// the text, or 0 if there is none.
[[nodiscard]] int32_t startval(const char *text);

// Start the counter at ofs.
void setstart(state *st, int32_t ofs);

// Expand text into out, which holds at least OUTLEN bytes; text is at most
// TEXTMAX bytes before its NUL. Returns the number of bytes appended.
size_t expand(state *st, const char *text, char *out);

// Fail unless every stack is empty at the end of the text.
void endcheck(const state *st);

// Step to the first ")" or NUL; step over the ")".
void skipparen(const char **pp);

// skipparen, then step to the first ";" or NUL; step over the ";".
void skipsemi(const char **pp);

#endif
