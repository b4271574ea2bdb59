#ifndef ZELTO_POLICY_H
#define ZELTO_POLICY_H

#include "diag/diag.h"
#include "diag/warnings.h"

// The policy the -W switches set: which warnings are shown, and which are
// made errors; and the filter that applies it to a report.

struct policy {
	bool on[NWARN];
	int aserror[NWARN]; // -Werror=NAME 1, -Wno-error=NAME 0, neither -1
	bool werror;        // -Werror: every warning is an error
};

// Every warning on, none an error.
void initpolicy(policy *p);

// Read the switch a into p if it is a -W option: -WNAME, -Wno-NAME,
// -Werror, -Wno-error, -Werror=NAME, -Wno-error=NAME, or -w. Return 1 if it
// was one, 0 if it is none, -1 if it names no warning.
int warnopt(policy *p, const char *a);

// Is the warning w shown, and is it made an error?
bool shown(const policy *p, warning w);
bool aserror(const policy *p, warning w);

// Keep in r what p lets through: drop a warning that is off, with its
// notes; mark one that p makes an error as promoted. A warning that also
// follows a second one's switches (diag::also) is shown only where both
// are on, and made an error where either is.
void filter(report *r, const policy *p);

#endif
