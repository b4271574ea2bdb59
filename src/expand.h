#ifndef ZELTO_EXPAND_H
#define ZELTO_EXPAND_H

#include <cstddef>
#include <cstdint>

#include "getnum.h"

// The directive expander: one pass over NUL-terminated text that copies every
// byte outside a directive and carries out "zelto0(" to "zelto4(" on a
// running counter, four stacks and one frame. A function that can fail
// returns false and fills a fault (see getnum.h): status 1 for a stack or
// frame error, 2 for a syntax error in an argument.

constexpr size_t KEYLEN = 7;     // "zelto", a digit 0 to 4, "("
constexpr size_t NSTK = 4;       // number of stacks
constexpr size_t STKLEN = 65536; // values per stack

// Longest text the pass accepts, its terminating NUL not counted.
constexpr size_t TEXTMAX = 1048573;

// Output capacity for any text of up to TEXTMAX bytes. Only "zelto2(" and
// "zelto4(" append anything; each takes at least the 8 bytes "zelto2()" and
// appends at most 11 ("-2147483648"), so the output grows by at most 3 bytes
// per 8 of input.
constexpr size_t OUTLEN = TEXTMAX + TEXTMAX / 8 * 3;

// The output may also be written into the buffer that holds the text, below
// it, over what the pass has read: for a text of n bytes, out at least
// sharegap(n) bytes before it. The output cursor gains at most 3 bytes on
// the text's per directive, and a copy reads at most 16 bytes past the
// first byte it stores, so a gap of 32 bytes more never closes on text that
// is still to be read.
constexpr size_t sharegap(size_t n) { return n / 8 * 3 + 32; }

// Does a directive keyword start at p? The first mismatch stops the match,
// so the NUL is never passed.
inline bool iskey(const char *p)
{
	return p[0] == 'z' && p[1] == 'e' && p[2] == 'l' && p[3] == 't' && p[4] == 'o' &&
	       p[5] >= '0' && p[5] <= '4' && p[6] == '(';
}

// The expansion state; all values wrap around in 32 bits.
struct state {
	int32_t ofs;               // running counter
	bool hasofs;               // has ofs its start value yet?
	int32_t stkp[NSTK];        // depth of each stack
	int32_t fbase;             // counter value where the current frame begins
	const char *base;          // fbase as the pass appended it last, or null
	size_t baselen;            // and its length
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
[[nodiscard]] bool startval(const char *text, int32_t *ofs, fault *f);

// Start the counter at ofs.
void setstart(state *st, int32_t ofs);

// Expand text into out, which holds at least OUTLEN bytes; text is at most
// TEXTMAX bytes before its NUL. *len gets the number of bytes appended.
[[nodiscard]] bool expand(state *st, const char *text, char *out, size_t *len, fault *f);

// What one directive read: where the reading of its arguments stopped, which
// is where its tail begins, and its first argument (the stack index, the
// amount or the position; 0 for "zelto0(", which reads none).
struct reading {
	const char *stop;
	int32_t first;
};

// Carry out the one directive whose keyword starts at *pp, as the pass does:
// *pp goes behind its tail, *op behind the number it appends (at most 11
// bytes). The counter must have its start value.
[[nodiscard]] bool step(state *st, const char **pp, char **op, reading *r, fault *f);

// Fail unless every stack is empty at the end of the text; the fault names
// the lowest stack that is not, and has no place.
[[nodiscard]] bool endcheck(const state *st, fault *f);

// Step to the first ")" or NUL; step over the ")".
void skipparen(const char **pp);

// skipparen, then step to the first ";" or NUL; step over the ";".
void skipsemi(const char **pp);

#endif
