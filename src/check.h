#ifndef ZELTO_CHECK_H
#define ZELTO_CHECK_H

#include <cstddef>
#include <cstdint>

#include "expand.h"

// Checking a text as zelto01 would expand it, writing nothing: the fault the
// run stops on, put at the place that caused it, and warnings about text that
// expands but almost surely hides a mistake, each with notes that point at a
// related place.

enum diagkind { WARNING, NOTE, ERROR };

// One diagnostic at a place in the text. An error's message is zelto01's own
// without its line break; it may hold a line break or a NUL from the text.
struct diag {
	diagkind kind;
	const char *at;
	char msg[128];
	size_t len;
};

// The outcome of a check: the fault zelto01 would stop on (status 0 when
// none), and the diagnostics in the order they print: each warning followed
// by its notes, then the error, if any, followed by its notes. The array
// grows as needed and is kept for the next check; zero-initialise a report
// before its first.
struct report {
	fault f;
	size_t warnings;
	diag *diags;
	size_t ndiags;
	size_t cap;
};

// Check text, at most TEXTMAX bytes before its NUL, with the push multiplier
// mul. False if memory for the diagnostics ran out. Uses one static state:
// one check at a time.
[[nodiscard]] bool check(const char *text, int32_t mul, report *r);

#endif
