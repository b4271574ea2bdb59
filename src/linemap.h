#ifndef ZELTO_LINEMAP_H
#define ZELTO_LINEMAP_H

#include <cstddef>
#include <cstdio>

#include "diag.h"

// Where a byte of the checked text stands for a person: its line and column,
// and, below the line markers that a C preprocessor writes ("# N "FILE"
// FLAGS" and "#line N "FILE"", each at the start of a line), the file and
// line it came from, and the chain of inclusions that led there, as as(1)
// and compilers read them. One file is mapped at a time.

// Map the text from text to end, the file name (namelen bytes), reading its
// line markers if markers. False if memory ran out.
[[nodiscard]] bool mapfile(const char *name, size_t namelen, const char *text, const char *end,
                           bool markers);

// The place of p, a byte of the text or its end.
where placeof(const char *p);

// The checked line that holds p: its first byte, and its end (its line
// break, or the end of the text).
void lineof(const char *p, const char **ls, const char **le);

// Does p stand below a line marker that names a file?
bool moved(const char *p);

// The inclusion in force at p: 0 for none; each entry into a file is a
// number of its own, so that two inclusions of one header differ.
size_t chainof(const char *p);

// Print "In file included from FILE:LINE:" for inclusion c (not 0), and a
// "from" line for each outer one, as gcc does.
void putchain(FILE *f, size_t c);

#endif
