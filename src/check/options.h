#ifndef ZELTO_OPTIONS_H
#define ZELTO_OPTIONS_H

#include <cstddef>
#include <cstdint>

#include "diag/policy.h"

// The options of a check, as zelto01-check's command line and the record of
// a build's check command (which the editor's server reads) give them,
// read by one reader, so that both front ends take and refuse the same.

enum listform { NOLIST, TEXTLIST, JSONLIST, FRAMESLIST, HTMLLIST };

struct checkopts {
	int32_t mul;      // the push multiplier, read as zelto01 reads its own
	size_t maxerrors; // the most errors a text reports; 0 for no limit
	bool markers;     // places where the line markers say, or the text's own
	policy pol;       // the -W switches
	listform listing; // what --listing asks for
};

// No option given: mul 1, 20 errors, line markers followed, every warning
// on, no listing.
void initopts(checkopts *o);

// Read the option at args[*i] of the n there, and the value after it that
// it takes (*i then steps over it), into o. Return 1 if it is one of the
// check's, 0 if it is none, and -1 if it is wrong, with gcc's words for
// what is wrong (a name no warning has, a value missing or out of range)
// in the cap bytes at why. An unknown -Wno-NAME is no mistake, as for gcc.
int checkoption(checkopts *o, const char *const *args, int n, int *i, char *why, size_t cap);

// Why the option a (a "-" and more), which is none of zelto01-check's, is
// refused, in getopt's words, into the cap bytes at why.
void unknownoption(const char *a, char *why, size_t cap);

#endif
