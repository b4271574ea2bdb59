#ifndef ZELTO_CHECK_H
#define ZELTO_CHECK_H

#include <cstddef>
#include <cstdint>

#include "base/hash.h"
#include "check/listing.h"
#include "diag/diag.h"
#include "engine/expand.h"

// Checking a text as zelto01 would expand it, writing nothing: every error
// the run would stop on, the first exactly where it stops and the others as
// if each directive at fault had done nothing, each in plain words with
// notes on what explains it; and warnings about text that expands but almost
// surely hides a mistake (see warnings.h). What it finds is data (see
// diag.h); it prints nothing.

// One check's state: the engine's, what the diagnostics need to know of
// who pushed and who took each value, and the report they go into. About
// 3 MiB: give it static storage or allocate it, zero-initialised.
struct checker {
	state st;
	const char *pusher[NSTK][STKLEN]; // the "zelto1(" that pushed each value
	const char *taker[NSTK];          // the last "zelto2(" that popped each stack
	const char *rmpush[NSTK];         // the last removed "zelto1(" of each stack
	const char *rmpop[NSTK];          // the last removed "zelto2(" of each stack
	const char *rmframe;              // the last removed "zelto3("
	const char *frame;                // the "zelto3(" of the frame in force
	report *rep;
	size_t errors, maxerrors;

	// What a failed directive makes unknown, and no later error may be
	// about; only what it could have changed. A failed "zelto1(" could
	// have pushed onto the stack it names, so that stack's depth is lost
	// (every stack's, when its index did not read); an overflow loses its
	// stack too. A failed "zelto2(" could only have taken a value: its
	// stack may hold fewer than counted (every stack, when its index did
	// not read), so a later pop that finds it empty is still certain, but
	// an overflow of it or a balance left at the end is not. A failed
	// "zelto3(" loses the frame until one is set, and the text's end
	// inside a directive loses the end-of-text balance.
	bool lost[NSTK];
	bool fewer[NSTK];
	bool framelost;
	bool ended;
	// ...and for the listing past the stop, the failed directive that made
	// each unknown: the counter (a failed "zelto1(" or "zelto3(" could have
	// moved it, a first "zelto0(" that did not read set it), from where on
	// (the text's start, for the start value), each stack, the frame in
	// force; and the start value's error, in the report (SIZE_MAX: none).
	const char *counterby;
	const char *countersince;
	const char *stackby[NSTK];
	const char *frameby;
	size_t starterr;
	// Uses that only repeat an error: pops of a stack found empty until it
	// is pushed onto again, positions in no frame until one is set, and a
	// position past the frame, the same value again in the same frame. The
	// first is reported, with a note (note, its index in the report)
	// that names how many more there were and where the last one is.
	struct repeats {
		bool on;
		size_t note;
		size_t more;
		const char *last;
	} pops[NSTK], noframe;
	// positions past the frame in force, once per value: each value's
	// repeats, found by the value's hash
	hashset past;
	repeats *pastreps;
	size_t npast, cappast;
	hashset notes; // the causes noted so far, each once, stack indexes out
	               // of range among them

	// What explains a mistake's words: the near miss that would have pushed
	// onto each stack had it been a keyword; each stack's last "zelto1(",
	// how many it pushed and how many pops came since; and the last values
	// handed out by "zelto1(", to name the one a position lands on.
	const char *misspush[NSTK];
	struct lastpush {
		const char *z;
		int32_t pushes;
		size_t pops;
	} last[NSTK];
	struct handout {
		const char *z;
		int32_t value;
		int32_t stack;
	} handouts[64];
	size_t nhandouts;
	struct pop {
		const char *taker, *pusher;
		int32_t stack;
	} * poplog; // every pop carried out, for a stack left with values
	size_t npops, cappops;

	listing *list; // if not null, gets what each directive did, up to the first error

	// How far the text has been looked at for comments, and the first '#'
	// on that byte's line, if any: a near miss after it is in a comment.
	const char *seen, *hash;
};

// Check text, at most TEXTMAX bytes before its NUL, with the push multiplier
// mul, reporting at most maxerrors errors (0 for no limit), with c. The
// diagnostics go into r, which is emptied first.
void check(checker *c, const char *text, int32_t mul, size_t maxerrors, report *r);

// Free what c has grown (it is kept from one check to the next).
void freecheck(checker *c);

#endif
