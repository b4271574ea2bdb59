#ifndef ZELTO_DIAG_H
#define ZELTO_DIAG_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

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
// kind NOTE, and after it too the notes that placing gave it, kept apart
// because several diagnostics share them (see nextdiag). An error also
// keeps zelto01's message (line break included) and status; a warning has
// its warning, anything else NWARN. Its words, zelto01's message and its
// fix-its are kept in the report's arrays, where offsets find them, so
// that a diagnostic is small and the report's memory grows with what the
// diagnostics say.
struct diag {
	diagkind kind;
	warning w;
	warning also;    // a second warning whose switches it follows too, or NWARN
	faultkind fault; // an error's kind of zelto01 message
	const char *at;  // a byte of the text, or its end
	size_t len;      // the range from at, in bytes; 1 or more
	place pl;        // where it is shown, once placed (see places.h)
	int status;
	bool promoted;           // a warning made an error by -Werror
	uint32_t msgat, msglen;  // its words: see words()
	uint32_t zat, zlen;      // an error's zelto01 message: see zwords()
	uint32_t fixat, nfix;    // its fix-its: see fixesof()
	uint32_t noteat, nnotes; // placing's notes: r->notes[r->refs[noteat + k]]
};

// A file's diagnostics, in the order they print, and its status: that of
// its first error, or 0. The arrays grow as needed and are kept for the
// next file; zero-initialise a report before its first.
struct report {
	diag *diags;
	size_t ndiags;
	size_t cap;
	char *words; // every diagnostic's words, one after the other
	size_t nwords, capwords;
	fixit *fixes;
	size_t nfixes, capfixes;
	diag *notes; // the notes placing gives, each once however many share it
	size_t nnotes, capnotes;
	uint32_t *refs; // the diagnostics' notes, as indexes into notes
	size_t nrefs, caprefs;
	int status;
	bool stopped; // the check stopped at the most errors it may report
	bool full;    // memory for the diagnostics ran out
};

// Make room in r for n diagnostics and the bytes of their words, as the
// arrays would grow to hold them; false if memory ran out.
[[nodiscard]] bool reservereport(report *r, size_t n, size_t bytes);

// Empty r for the next file, keeping its memory; free it.
void clearreport(report *r);
void freereport(report *r);

// Keep only the first error and its notes, and give back the memory of the
// other diagnostics for what must come after them (the map that places the
// first error); r->full then says some are missing. False if there is no
// error, or nothing but it.
bool trimreport(report *r);

inline std::string_view words(const report *r, const diag &d)
{
	return {r->words + d.msgat, d.msglen};
}

// zelto01's message for the error d, with its line break or without.
inline std::string_view zwords(const report *r, const diag &d, bool linebreak)
{
	std::string_view z{r->words + d.zat, d.zlen};
	if (!linebreak && !z.empty() && z.back() == '\n')
		z.remove_suffix(1);
	return z;
}

inline const fixit *fixesof(const report *r, const diag &d) { return r->fixes + d.fixat; }

// The diagnostics of r in the order they print: each of r->diags, then
// the notes placing gave it. Zero-initialise w before the first; null
// after the last.
struct diagwalk {
	size_t i, k;
};
const diag *nextdiag(const report *r, diagwalk *w);

// A new diagnostic of this kind at `at` with a range of len bytes, or null
// when no memory is left (then r->full is set).
diag *newdiag(report *r, diagkind kind, const char *at, size_t len);

// Set the words of d, a diagnostic of r, to those fmt makes of ap, cut to
// fit 200 bytes; no words if memory ran out (then r->full is set).
void vwords(report *r, diag *d, const char *fmt, va_list ap);

// Set the words of d, of r, to the n bytes at s; and zelto01's message of
// the error d. No words if memory ran out (then r->full is set).
void setwords(report *r, diag *d, const char *s, size_t n);
void setzwords(report *r, diag *d, const char *s, size_t n);

// A new note at `at`, one of r->notes, or null when no memory is left.
diag *sharednote(report *r, const char *at);

// Add a fix-it to d, the diagnostic of r that fix-its were last added to
// or one with none yet: replace len bytes at `at` with the textlen bytes at
// text. A diagnostic holds two at most; one that does not fit, or for
// which memory ran out, is left out.
void addfix(report *r, diag *d, const char *at, size_t len, const char *text, size_t textlen);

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
