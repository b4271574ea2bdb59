#ifndef ZELTO_PLACES_H
#define ZELTO_PLACES_H

#include <cstddef>
#include <cstdint>

#include "diag/diag.h"
#include "map/linemap.h"

// Places in the files a person wrote. Below a line marker, a line of the
// checked text is a C preprocessor's version of a line of the file the
// marker names: blanks collapsed, comments gone, lines joined where a
// backslash, a comment or a macro's arguments continue them, and every
// macro replaced by its expansion. To point at what the person wrote, that
// line of the file is read and matched with the checked one (see match.h):
// a byte as written is that byte of the file, a byte of a macro's argument
// is where the argument is written, and a byte of a macro's replacement is
// the macro's use. Where the file cannot be read or its line does not
// match, the places stay those of the checked text, and a note says so
// once for the file.

// What placing needs, kept from one file checked to the next: the files
// the markers name, read once, and their "#define"s.
struct sources;

// New sources, or null if memory ran out; free them with freesources.
sources *newsources();
void freesources(sources *s);

// A place asked for besides the diagnostics' (the listing's): the len
// bytes at `at` of the checked text (len 0: the point before at), placed
// into pl.
struct placereq {
	const char *at;
	size_t len;
	place pl;
};

// Give every diagnostic of r, whose text m maps, its place (d.pl) and each
// fix-it its own; drop a fix-it that is not certain in the file as
// written; add the notes that places inside macros and places that stay
// the checked text's call for; and place the n requests at reqs. Each
// checked line is matched once. With markers off (nothing moved) the
// places are the text's. False if memory ran out, or s is null (there was
// no memory for sources): then every place is the text's, with no note and
// no fix-it.
[[nodiscard]] bool placeall(report *r, const linemap *m, sources *s, placereq *reqs, size_t n);

// Then place n more requests in the same text, with the files placeall
// read: each file of a text is read once. False as placeall.
[[nodiscard]] bool placerequests(const linemap *m, sources *s, placereq *reqs, size_t n);

// From now on, open the files the markers name relative to the directory
// dir (AT_FDCWD, as at first: the working directory), which stays the
// caller's and open while placing reads.
void placedir(sources *s, int dir);

// The notes that say a file's places stay the checked text's, for the
// files that only the requests of the last placeall or placerequests
// placed: once a file, as the diagnostics have them.
const report *reqnotes(const sources *s);

// From now on, read a file named name (NUL-terminated) from the size bytes
// at data, which stay the caller's and must outlive the placing, as if it
// held them; a name lent before takes the new bytes, and null lends none
// any more. For an editor's unsaved text, the definitions of a command
// line (under cpp's name "<command-line>"), tests and fuzzing. False if
// LENTMAX files are lent already.
// The "#define"s of the macro named (len bytes) in the files that m's
// markers name, for an editor: how many, in the order of the files and
// their lines, the first's index at *first; 0 where there are none or the
// files could not all be looked through. After placeall, with the same m.
size_t definesof(sources *s, const linemap *m, const char *name, size_t len, size_t *first);

// Define i of those: the place of its name, and its line as the
// preprocessor reads it (continued lines joined, each comment a blank), n
// bytes at *text, which stay until the next call; false if it cannot be
// read.
bool defineline(sources *s, size_t i, place *pl, const char **text, size_t *n);

// The bytes of the file named (n bytes, a name placing put in a place) as
// placing read them, for a page that shows the files as written: false if
// it could not be read.
bool sourcetext(sources *s, const char *name, size_t n, const char **data, size_t *size);

constexpr size_t LENTMAX = 4;
bool lend(sources *s, const char *name, const char *data, size_t size);

#endif
