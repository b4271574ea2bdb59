#ifndef ZELTO_EXPAND_H
#define ZELTO_EXPAND_H

#include <cstddef>
#include <cstdint>

#include "base/util.h"
#include "engine/getnum.h"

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

// What each directive is, by its digit: statements ("zelto0(", "zelto1(",
// "zelto3(") leave nothing and their tail runs to the ';' after their ')';
// expressions ("zelto2(", "zelto4(") leave a number and their tail ends at
// the ')'. NREADS is how many arguments the pass reads of each; "zelto0("
// reads its one only as the start value (see startval).
constexpr size_t NKIND = 5;
constexpr bool STMT[NKIND] = {true, true, false, true, false};
constexpr size_t NREADS[NKIND] = {0, 3, 2, 1, 1};
constexpr size_t MAXREADS = 3;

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

// One argument as a directive read it: its value and its bytes. One that
// is not in the text (the directive's ")" came first) reads as 0 and has no
// bytes: at and end are both where the reading stopped.
struct arg {
	int32_t value;
	const char *at, *end;
};

// The step record: what one directive read and did, filled by step (and,
// as far as it goes, by startval and peek) for the check and the front ends
// that show a directive's work. A refused directive has its fault, and its
// tail as if it had done nothing.
struct steprec {
	const char *z;      // its keyword
	size_t kind;        // the keyword's digit, 0 to 4
	size_t nargs;       // arguments read from the text, one at fault included
	arg args[MAXREADS]; // the NREADS[kind] arguments
	const char *stop;   // where the reading stopped: the tail starts here
	const char *close;  // behind the ")" the tail steps over, or on the NUL
	const char *end;    // behind the tail: the directive replaces z to end
	const char *out;    // the text it leaves: outlen bytes
	size_t outlen;      // 0 for a statement
	int32_t ofs;        // the counter after
	int32_t stack;      // the stack "zelto1(" or "zelto2(" names, else -1
	int32_t pushes;     // reps times mul: the values "zelto1(" pushes if above 0
	int32_t value;      // the value pushed or popped
	int32_t fbase, sz;  // the frame after the step
	fault f;            // f.status is 0 when the step succeeded
};

// Empty the stacks, clear the frame and set the multiplier. The counter's
// start value is left to the pass, which reads it when it meets the first
// directive, unless startval gives it before.
void initstate(state *st, int32_t mul);

// Give st its start value, the argument of the first "zelto0(" anywhere in
// text, or 0 if there is none or it does not read. If r is not null, it gets
// what that "zelto0(" read (its z null when there is none), without any
// effect.
[[nodiscard]] bool startval(state *st, const char *text, steprec *r, fault *f);

// Expand text into out, which holds at least OUTLEN bytes; text is at most
// TEXTMAX bytes before its NUL. *len gets the number of bytes appended.
[[nodiscard]] bool expand(state *st, const char *text, char *out, size_t *len, fault *f);

// Carry out the one directive whose keyword starts at *pp, as the pass does,
// and fill r: *pp goes behind its tail (r->end, even when it is refused),
// *op behind the number it appends (at most 11 bytes). The counter must have
// its start value.
[[nodiscard]] bool step(state *st, const char **pp, char **op, steprec *r);

// Read the directive at z as step would, without carrying it out: its
// arguments, where the reading stops and a syntax error, but no tail (close
// and end are null), no effect and no stack or frame error. For a directive
// that is removed unread: reading it costs what its arguments take.
void peek(const char *z, steprec *r);

// Fail if stack idx is not empty at the end of the text, with the message
// the end check gives; the fault has no place.
[[nodiscard]] bool balanced(const state *st, size_t idx, fault *f);

// Fail unless every stack is empty at the end of the text; the fault names
// the lowest stack that is not, and has no place.
[[nodiscard]] bool endcheck(const state *st, fault *f);

// Step to the first ")" or NUL; step over the ")".
void skipparen(const char **pp);

// skipparen, then step to the first ";" or NUL; step over the ";".
void skipsemi(const char **pp);

// The first ")", line break or NUL from p on.
inline const char *parenorline(const char *p)
{
	while (*p != ')' && *p != '\n' && *p != '\0')
		p++;
	return p;
}

// The bytes of the directive at z as it stands on its line: up to close,
// behind the ")" its tail steps over, or, with close null, up to and
// including the first ")" after its keyword; never past a line break.
inline size_t dirlen(const char *z, const char *close)
{
	if (close != nullptr)
		return online(z, close);
	const char *p = parenorline(z + KEYLEN);
	return static_cast<size_t>(p - z) + (*p == ')');
}

#endif
