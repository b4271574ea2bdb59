#ifndef ZELTO_LINEINDEX_H
#define ZELTO_LINEINDEX_H

#include <cstddef>

#include "base/util.h"

// The lines of a text: where each line break stands, so that the line of any
// byte is one binary search away. Zero-initialise an index before its first
// text; its array is kept for the next, and freed by freelines.
struct lineindex {
	const char *text, *end;
	const char **breaks; // the line breaks, in order
	size_t nbreaks, cap;
};

// Index the lines of the text from text to end; false if memory ran out.
[[nodiscard]] bool indexlines(lineindex *x, const char *text, const char *end);

// The same a line at a time, for a reader that looks at each line as it
// goes: start with no line break, then add each, in order (false if memory
// ran out).
inline void startlines(lineindex *x, const char *text, const char *end)
{
	x->text = text;
	x->end = end;
	x->nbreaks = 0;
}

[[nodiscard]] inline bool addbreak(lineindex *x, const char *nl)
{
	const char **b = grow(&x->breaks, &x->nbreaks, &x->cap);
	if (b == nullptr)
		return false;
	*b = nl;
	return true;
}

// The line (from 0) that holds p: a line break belongs to the line it ends.
size_t lineat(const lineindex *x, const char *p);

// The lines there are: one more than the line breaks, the last perhaps
// empty.
inline size_t nlines(const lineindex *x) { return x->nbreaks + 1; }

// Line k (from 0): its first byte, and its end (its line break, or the end
// of the text).
void linebounds(const lineindex *x, size_t k, const char **ls, const char **le);

void freelines(lineindex *x);

#endif
