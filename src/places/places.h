#ifndef ZELTO_PLACES_H
#define ZELTO_PLACES_H

#include <cstddef>

#include "diag/diag.h"
#include "map/linemap.h"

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

// What placing needs, kept from one file checked to the next: the files
// the markers name, read once, their "#define"s, the last line matched.
struct sources;

// New sources, or null if memory ran out; free them with freesources.
sources *newsources();
void freesources(sources *s);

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

#endif
