#ifndef ZELTO_DIAG_H
#define ZELTO_DIAG_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "diag/warnings.h"
#include "engine/getnum.h"
#include "map/linemap.h"

// Diagnostics as data: what the check found, each with its kind, its place
// and range in the text, its words, its notes and its fix-its; and the
// printers that turn a file's diagnostics into text for a person.

enum diagkind { NOTE, WARNING, ERROR };

// A fix: replace the len bytes at `at` with text (an insertion if len is 0,
// a deletion if text is empty).
struct fixit {
	const char *at;
	size_t len;
	place pl; // where it goes, once placed (see places.h)
	char text[24];
	size_t textlen;
};

// One diagnostic. Its notes follow it in the report, each a diagnostic of
// kind NOTE. An error also keeps zelto01's message (line break included)
// and status; a warning has its warning, anything else NWARN.
struct diag {
	diagkind kind;
	const char *at; // a byte of the text, or its end
	size_t len;     // the range from at, in bytes; 1 or more
	place pl;       // where it is shown, once placed (see places.h)
	warning w;
	warning also;    // a second warning whose switches it follows too, or NWARN
	faultkind fault; // an error's kind of zelto01 message
	bool promoted;   // a warning made an error by -Werror
	int status;
	char msg[200];
	size_t msglen;
	char zmsg[64];
	size_t zlen;
	fixit fix[2];
	size_t nfix;
};

// A file's diagnostics, in the order they print, and its status: that of
// its first error, or 0. The array grows as needed and is kept for the next
// file; zero-initialise a report before its first.
struct report {
	diag *diags;
	size_t ndiags;
	size_t cap;
	int status;
	bool stopped; // the check stopped at the most errors it may report
	bool full;    // memory for the diagnostics ran out
};

// A new diagnostic of this kind at `at` with a range of len bytes, or null
// when no memory is left (then r->full is set).
diag *newdiag(report *r, diagkind kind, const char *at, size_t len);

// Set d's words to those fmt makes of ap, cut to fit.
void vwords(diag *d, const char *fmt, va_list ap);

// Add a fix-it to d: replace len bytes at `at` with the textlen bytes at text.
void addfix(diag *d, const char *at, size_t len, const char *text, size_t textlen);

// Write n spaces to f, as a printer pads its columns.
void spaces(FILE *f, size_t n);

// The colours of the text printer, as gcc names them in GCC_COLORS: each
// kind's (its word, and the caret and range under a diagnostic of it), the
// locus, and a fix-it's inserted and deleted text.
enum colour { CNOTE, CWARNING, CERROR, CLOCUS, CINSERT, CDELETE, NCOLOUR };

// How the text printer prints: in colour (each an SGR sequence, as
// "01;31"), and with each fix-it also as a "fix-it:" line.
struct textopts {
	bool color;
	bool parseable;
	char colours[NCOLOUR][16];
};

// gcc's colours, changed by spec as gcc reads GCC_COLORS: "name=SGR"
// entries joined by ':' for the names error, warning, note, locus,
// fixit-insert and fixit-delete; an empty spec turns colour off, and an
// entry that is not digits and ';' is passed over. spec may be null.
void readcolours(textopts *o, const char *spec);

// Print "In file included from FILE:LINE:" for inclusion c (not 0), with a
// "from" line for each outer one shown (see shownchain), as gcc does.
void printchain(FILE *f, const linemap *m, size_t c);

// Print the diagnostics of r, placed (see places.h), as gcc does:
// "FILE:LINE:COLUMN: KIND: TEXT", the source line in a gutter with the line
// number, a caret line with the range, a line for each fix-it, and, with
// parseable, each fix-it as a "fix-it:" line. Before a diagnostic inside an
// inclusion other than *chain, that of the last one printed, the chain of
// inclusions (in m) is shown.
void printtext(FILE *f, const report *r, const linemap *m, const textopts *o, size_t *chain);

#endif
