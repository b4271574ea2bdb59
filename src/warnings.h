#ifndef ZELTO_WARNINGS_H
#define ZELTO_WARNINGS_H

#include <cstddef>

// The check's warnings: their names, and the policy the switches set (on,
// off, as errors), for the check, its printers and its command line.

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
	WCOMMENT,   // a near miss after a '#' on its line: in a comment
	NWARN       // none: an error or a note
};

// Each warning's name: its -W option without "-W"; and what it is about,
// in a few words.
extern const char *const WARNNAMES[NWARN];
extern const char *const WARNABOUT[NWARN];

// What the switches ask of each warning.
struct policy {
	bool on[NWARN];
	int aserror[NWARN]; // -Werror=NAME 1, -Wno-error=NAME 0, neither -1
	bool werror;        // -Werror: every warning is an error
};

// Every warning on, none an error.
void initpolicy(policy *p);

// Read the switch a into p if it is a -W option: -WNAME, -Wno-NAME,
// -Werror, -Wno-error, -Werror=NAME, -Wno-error=NAME, or -w. Return 1 if it was one, 0
// if it is none, -1 if it names no warning.
int warnopt(policy *p, const char *a);

// Is the warning w shown, and is it made an error?
bool shown(const policy *p, warning w);
bool aserror(const policy *p, warning w);

#endif
