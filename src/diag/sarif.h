#ifndef ZELTO_SARIF_H
#define ZELTO_SARIF_H

#include <cstddef>
#include <cstdio>

#include "diag/diag.h"
#include "map/linemap.h"

// Diagnostics as one SARIF 2.1.0 log, for tools that read them: code
// scanning, editors' problem panels, review bots. One run of zelto01-check
// is one log; each file adds its results.

// Open the log, with the tool, its version and its rules (the warnings and
// the kinds of error), and cwd, the working directory, as the base of
// relative file names.
void sarifbegin(FILE *f, const char *version, const char *cwd);

// Add the results of r, whose text m maps; *nresults counts the results
// written to the log so far (0 after sarifbegin).
void sarifresults(FILE *f, const report *r, const linemap *m, size_t *nresults);

// A file the run could not check: the message's head ("fopen error: '" and
// so on) and the file's name; the log says so in its invocation.
struct sariffail {
	const char *head;
	const char *name;
};

// Close the log, with its invocation: successful unless there are any of
// the n failures at fails.
void sarifend(FILE *f, const sariffail *fails, size_t n);

#endif
