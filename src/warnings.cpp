/*
 * Keeps the warnings' names and turns command-line switches into a policy, where a name's index in
 * the table picks the entries to change. initpolicy must run before warnopt, which changes only
 * what a switch names, so later switches override earlier ones.
 */
#include "warnings.h"

#include <cstring>

#include "util.h"

// In the order of the enum warning, whose values index both tables.
const char *const WARNNAMES[NWARN] = {
        "removed-directive",  "missing-semicolon", "multiline-tail",       "unread-argument",
        "ignored-start",      "late-start",        "unknown-keyword",      "keyword-case",
        "blank-before-paren", "negative-position", "near-miss-in-comment",
};

const char *const WARNABOUT[NWARN] = {
        "a directive inside the text another directive removes",
        "a statement directive with no ';' after its ')'",
        "a statement directive that removes line breaks",
        "arguments beyond those a directive reads",
        "a 'zelto0(' after the first",
        "the first 'zelto0(' behind or inside another directive",
        "'zelto5(' to 'zelto9(', which are no keywords",
        "a keyword in another letter case",
        "blanks between a keyword's digit and its '('",
        "a negative 'zelto4(' position",
        "text like a keyword after a '#' on its line, in a comment",
};

void initpolicy(policy *p)
{
	for (size_t w = 0; w < NWARN; w++) {
		p->on[w] = true;
		p->aserror[w] = -1;
	}
	p->werror = false;
}

int warnopt(policy *p, const char *a)
{
	if (std::strcmp(a, "-w") == 0) {
		for (bool &on : p->on)
			on = false;
		return 1;
	}
	if (!skipprefix(&a, "-W"))
		return 0;
	// Matched whole before "no-" is stripped, or "no-error" would be looked up as a warning named
	// "error".
	if (std::strcmp(a, "error") == 0 || std::strcmp(a, "no-error") == 0) {
		p->werror = a[0] == 'e'; // -Wno-error undoes -Werror
		return 1;
	}
	// "-Wno-error=unread-argument" sets both flags and finds w = 3, so aserror[3] becomes 0.
	bool no = skipprefix(&a, "no-");
	bool err = skipprefix(&a, "error=");
	size_t w = 0;
	while (w < NWARN && std::strcmp(WARNNAMES[w], a) != 0)
		w++;
	if (w == NWARN)
		return -1;
	if (err)
		p->aserror[w] = no ? 0 : 1;
	else
		p->on[w] = !no;
	if (err && !no)
		p->on[w] = true;
	return 1;
}

bool shown(const policy *p, warning w) { return p->on[w]; }

bool aserror(const policy *p, warning w)
{
	// The warning's own setting beats werror, in whichever order the switches came.
	return p->aserror[w] == 1 || (p->aserror[w] < 0 && p->werror);
}
