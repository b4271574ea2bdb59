#ifndef ZELTO_WARNINGS_H
#define ZELTO_WARNINGS_H

#include <cstddef>

#include "engine/getnum.h"

// The check's warnings and their names, for the check, its printers and the
// policy the switches set (see policy.h).

enum warning {
	WREMOVED,   // a directive inside text that a statement directive removes
	WTAILEND,   // a statement directive with no ';' after its ')', or probably missing it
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

// The rules of zelto01's errors, one a kind of its message: its id, and
// what it is about.
extern const char *const FAULTRULES[NFAULT][2];

#endif
