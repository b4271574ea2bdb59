#ifndef ZELTO_CHECK_H
#define ZELTO_CHECK_H

#include <cstddef>
#include <cstdint>

#include "diag.h"
#include "expand.h"

// Checking a text as zelto01 would expand it, writing nothing: every error
// the run would stop on, the first exactly where it stops and the others as
// if each directive at fault had done nothing, each in plain words with
// notes on what explains it; and warnings about text that expands but almost
// surely hides a mistake. What it finds is data (see diag.h); it prints
// nothing.

// The warnings, each with a name: its -W option without "-W".
enum warning {
	WREMOVED,   // a directive inside text that a statement directive removes
	WTAILEND,   // a statement directive with no ';' after its ')'
	WTAILLINES, // a statement directive whose removed text holds line breaks
	WUNREAD,    // arguments after the last one a directive reads
	WSTART,     // a "zelto0(" after the first, removed unread
	WLATESTART, // the first "zelto0(" behind or inside another directive
	WUNKNOWN,   // "zelto5(" to "zelto9("
	WCASE,      // a keyword in the wrong letter case
	WBLANK,     // blanks between a keyword's digit and its "("
	WNEGATIVE,  // a negative "zelto4(" position
	NWARN
};
extern const char *const WARNNAMES[NWARN];

// Check text, at most TEXTMAX bytes before its NUL, with the push multiplier
// mul, reporting at most maxerrors errors (0 for no limit). Uses one static
// state: one check at a time. Diagnostics go into r, which is emptied first.
void check(const char *text, int32_t mul, size_t maxerrors, report *r);

#endif
