#ifndef ZELTO_LINEMAP_H
#define ZELTO_LINEMAP_H

#include <cstddef>

#include "base/lineindex.h"

// Where a byte of the checked text stands for a person: its line and column,
// and, below the line markers that a C preprocessor writes ("# N "FILE"
// FLAGS" and "#line N "FILE"", each at the start of a line), the file and
// line it came from, and the chain of inclusions that led there, as as(1)
// and compilers read them. The map gives places as data; the printers print
// them.

// A place as the printers show it: where, the line in which the range
// from at (len bytes) stands, and the inclusion its file is in. The line
// is the checked text's, or the line as written in the file a marker names
// (see places.h).
struct place {
	const char *file;
	size_t filelen;
	size_t line;
	size_t col; // from 1, in bytes of the line shown
	const char *ls, *le;
	const char *at;
	size_t len;
	size_t chain;
	bool moved;   // a line marker that names a file set the file and line
	bool written; // the line is the file's as written, not the checked text's
	bool exact;   // each byte of the range is the file's as written: a fix may go there
};

// A line marker: the checked lines from tline on (counted from 0) are lines
// pline on of file, inside inclusion chain.
struct mark {
	size_t tline;
	size_t pline;
	const char *file;
	size_t filelen;
	size_t chain;
};

// An inclusion: the file and line of the #include, and the inclusion that
// file itself is in (0: none).
struct incl {
	const char *file;
	size_t filelen;
	size_t line;
	size_t parent;
};

// The map of one text. Zero-initialise it before the first mapfile; its
// arrays are kept for the next file, and freed by freemap.
struct linemap {
	const char *text, *end;
	lineindex lines;
	mark *marks; // marks[0] is the checked file itself
	size_t nmarks, capmarks;
	incl *incls; // incls[0] is no inclusion
	size_t nincls, capincls;
	char *names; // file names from markers, unescaped: never longer than the text
	size_t namelen, capnames;
	size_t *chars; // characters before each CHARSPAN bytes of the text (see mapchars)
	size_t nchars, capchars;
};

constexpr size_t CHARSPAN = 256;

// Map the text from text to end, the file name (namelen bytes), reading its
// line markers if markers. False if memory ran out.
[[nodiscard]] bool mapfile(linemap *m, const char *name, size_t namelen, const char *text,
                           const char *end, bool markers);

void freemap(linemap *m);

// Call the file that m's markers name from (fromlen bytes) to (tolen
// bytes) instead, in its marks and inclusions: as cpp names a text it read
// from its standard input "<stdin>", whose true name its reader knows. The
// bytes at to stay the caller's, and must outlive m's use.
void renamefile(linemap *m, const char *from, size_t fromlen, const char *to, size_t tolen);

// Count the characters of the mapped text, for charcol; false if memory ran
// out.
[[nodiscard]] bool mapchars(linemap *m);

// The column of p (from 1) in characters, as SARIF counts them: each UTF-8
// character one, and each byte that is no part of one, one too.
size_t charcol(const linemap *m, const char *p);

// The place of the len bytes at p in the checked text, as it stands there.
place textplace(const linemap *m, const char *p, size_t len);

// Inclusion c, which is not 0.
const incl &inclusion(const linemap *m, size_t c);

// The steps of inclusion c's chain that the printers show: all of a short
// one, else the innermost three and the outermost, so that a chain costs
// the same at any depth.
constexpr size_t CHAINSHOWN = 4;

// The steps of the chain of inclusion c (not 0) shown, innermost first, into
// steps, which holds CHAINSHOWN; how many there are; *skipped gets how many
// stand between the last two and are not shown.
size_t shownchain(const linemap *m, size_t c, size_t *steps, size_t *skipped);

#endif
