#ifndef ZELTO_PAGE_H
#define ZELTO_PAGE_H

#include <cstdio>

#include "check/layout.h"
#include "diag/diag.h"
#include "map/linemap.h"
#include "places/places.h"

// The layout as one web page that needs nothing else: no network, no
// script, style or font from elsewhere. The picture (each block's boxes on
// a ruler of the counter's space, each frame's positions marked on it), the
// files as written with each directive's hint and the diagnostics at their
// lines, and the picture again as a table; selecting a box lights its
// directives and a directive its box. Every byte of the user's text is
// escaped (see puthtml), and the page's one script holds none of it.

// Print the page for the layout y of l, once placed, of the input name,
// whose text m maps and whose diagnostics r holds (stop: where zelto01
// stops, or null); the files as written come from s (null: none are shown
// but the checked text's).
void printhtml(FILE *f, const char *name, const listing *l, const layout *y, const linemap *m,
               const report *r, const diag *stop, sources *s);

#endif
