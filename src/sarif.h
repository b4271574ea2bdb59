#ifndef ZELTO_SARIF_H
#define ZELTO_SARIF_H

#include <cstdio>

#include "diag.h"
#include "linemap.h"

// Diagnostics as one SARIF 2.1.0 log, for tools that read them: code
// scanning, editors' problem panels, review bots. One run of zelto01-check
// is one log; each file adds its results.

// Open the log, with the tool, its version and its rules, the warnings.
void sarifbegin(FILE *f, const char *version);

// Add the results of r, whose text m maps; *nresults counts the results
// written to the log so far (0 after sarifbegin).
void sarifresults(FILE *f, const report *r, const linemap *m, size_t *nresults);

// Close the log.
void sarifend(FILE *f);

#endif
