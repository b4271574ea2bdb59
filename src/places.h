#ifndef ZELTO_PLACES_H
#define ZELTO_PLACES_H

#include <cstddef>
#include <cstdint>

#include "diag.h"
#include "linemap.h"

// Places in the files a person wrote. Below a line marker, a line of the
// checked text is a C preprocessor's version of a line of the file the
// marker names: blanks collapsed, comments gone, lines joined where a
// backslash or a comment continues them, and every macro replaced by its
// expansion. To point at what the person wrote, that line of the file is
// read and its tokens are matched with the checked line's: a byte of a
// token that both share is that byte of the file, and a byte that a macro
// produced is the macro's use, its name and its arguments. Where the file
// cannot be read or its line does not match, the places stay those of the
// checked text, and a note says so once for the file.

constexpr size_t LINEMAX = 4096; // the longest line matched, in bytes
constexpr size_t TOKMAX = 256;   // the most tokens of a line matched

// A line of a file as the preprocessor reads it: its bytes with the
// backslash-newlines and the CR before the line's end taken out, each
// comment one blank, and for each byte where it stands in the file.
struct logline {
	char b[LINEMAX];
	const char *from[LINEMAX];
	bool comment[LINEMAX]; // the blank stands for a comment
	size_t n;
};

// A token: its bytes in a line, and, for a name that is no token of the
// other line, how many tokens its use takes with its arguments (0 if a
// "(" after it does not close on the line).
struct token {
	uint32_t b, e;
	uint32_t group;
	bool name;
	bool param; // a macro's parameter in its replacement: never matched as it is
	bool fixed; // a name whose expansion is certain: the xn tokens from xtok[xb]
	uint32_t xb, xn;
};

// A file a marker names, read once.
struct srcfile {
	const char *name;
	size_t namelen;
	char *data;
	size_t size;
	const char **lines; // the start of each line
	size_t nlines, caplines;
	bool read;     // tried
	bool ok;       // and read
	bool borrowed; // its data is lent (see lend)
	bool noted;    // the note that its places are the checked text's was given
	bool chained;  // chain is known:
	size_t chain;  // the inclusion the first marker that names it enters
};

// A "#define NAME" line, and how many there are in the files named.
struct macrodef {
	const char *name;
	size_t len;
	size_t file;
	size_t line;
	size_t count;
};

// A checked line matched with its line in a file: for each token of the
// checked line, the token of the file's it is, or the use of a macro
// (in a use[] that spans file tokens [sb, se)) that produced it.
struct matched {
	const char *ls, *le; // the checked line
	int why;             // 0 if it matched; else why not (see places.cpp)
	size_t file;
	logline src;
	token ct[TOKMAX], st[TOKMAX];
	size_t nct, nst;
	int32_t to[TOKMAX]; // >= 0: the file's token; < 0: -1 - the use
	struct use {
		uint32_t sb, se; // the file tokens of the name and its arguments
		uint32_t cb, ce; // the checked tokens it produced
	} uses[TOKMAX];
	size_t nuses;
};

// What placing needs, kept from one file checked to the next; zero-
// initialise it, and free it with freesources.
struct sources {
	srcfile *files;
	size_t nfiles, capfiles;
	size_t *slots; // an open hash of the files by name: index + 1, or 0
	size_t nslots;
	macrodef *defs;
	size_t ndefs, capdefs;
	bool walked;          // every named file looked through for "#define"s,
	bool known;           // and they could all be
	matched cur;          // the last checked line matched
	matched body;         // a macro's replacement, while it is matched (src; no checked line)
	logline scratch;      // a definition read for its expansion,
	token xdef[TOKMAX];   // its tokens
	token xtok[TOKMAX];   // the fixed expansions of a line's names (see token)
	char xbytes[LINEMAX]; // and their bytes
	size_t nxtok, nxbytes;
	uint8_t *count, *more; // the matcher's tables
	report out;
	struct {
		const char *name;
		size_t namelen;
		const char *data;
		size_t size;
	} lent;
};

// Give every diagnostic of r, whose text m maps, its place (d.pl) and each
// fix-it its own; drop a fix-it that is not certain in the file as
// written; and add the notes that places inside macros and places that
// stay the checked text's call for. With markers off (nothing moved) the
// places are the text's. False if memory ran out.
[[nodiscard]] bool placeall(report *r, const linemap *m, sources *s);

// The place of the len bytes at p of the text m maps (len 0: the point
// before p), in the file as written where that is known; after placeall
// for the same text.
place placeat(sources *s, const linemap *m, const char *p, size_t len);

// From now on, read a file named name (NUL-terminated) from the size bytes
// at data, which stay the caller's and must outlive the placing, as if it
// held them; null: none. For tests and fuzzing, which have no files.
void lend(sources *s, const char *name, const char *data, size_t size);

void freesources(sources *s);

#endif
