#ifndef ZELTO_RUN_H
#define ZELTO_RUN_H

#include <cstddef>

#include "check/check.h"
#include "check/listing.h"
#include "check/options.h"
#include "diag/diag.h"
#include "map/linemap.h"
#include "places/places.h"

// One check of a text, from its options to its places, as both front ends
// run it: the check, the policy applied to its report, the text's line map,
// and the places of the diagnostics and the listing in the files as
// written. The front ends only read their input and print or publish.

// What a run holds, kept from one text to the next: give it static storage
// or allocate it zero-initialised (the checker is about 3 MiB), and free it
// with freerun.
struct checkrun {
	checker chk;
	report rep;
	linemap map;
	sources *src; // the files placing reads, made when first needed
	listing lst;
	bool wantlist; // a listing was asked for
	bool mapped;   // the text is mapped: its places can be found
	bool placed;   // the places are the files', where markers name them
	bool listed;   // the listing is whole, its places found
};

// Check the text from text to end (a NUL there), named name, as o asks, with
// a listing if o asks for one, and map it, with SARIF's characters where
// chars. Nothing is placed yet: the caller may rename the text's files and
// lend their bytes to r->src first. False where memory for the map ran out
// (then r->mapped is false).
bool runcheck(checkrun *r, const checkopts *o, const char *name, const char *text, const char *end,
              bool chars);

// Place the diagnostics, and with listing the listing too, reading the files
// the markers name in the directory dir (AT_FDCWD: the working one). Where
// placing cannot be done the places are the checked text's.
void runplace(checkrun *r, int dir, bool listing);

// Then place the listing, with the files the diagnostics' placing read.
void runlisting(checkrun *r, int dir);

// What memory that ran out cut short of the last run, as a line says it,
// or null.
const char *runcut(const checkrun *r);

// The error zelto01 stops at: the first of r's report, if it has one.
const diag *firsterror(const report *r);

void freerun(checkrun *r);

#endif
