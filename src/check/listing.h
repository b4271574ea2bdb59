#ifndef ZELTO_LISTING_H
#define ZELTO_LISTING_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "diag/diag.h"
#include "engine/expand.h"
#include "map/linemap.h"
#include "places/places.h"

// The listing: what every directive resolved to, in text order, up to
// where zelto01 stops; the check fills it (see check.h) and the printers
// here print it for a person or as JSON Lines.

// What the listing keeps of a directive's step record (see steprec): a 1
// MiB text has tens of thousands.
struct liststep {
	const char *z, *close, *end;
	uint32_t kind;
	int32_t args[MAXREADS]; // the values read
	int32_t ofs, stack, pushes, value, fbase, sz;
};

liststep keepstep(const steprec &r);

struct listentry {
	liststep r;           // what it read and did; for a removed one, what it reads
	bool removed;         // removed unread, inside the tail of...
	const char *by;       // ...this directive
	const char *pushedat; // for a pop, the "zelto1(" that pushed the value
	char text[12];        // what it leaves in the output
	size_t textlen;
	// past where zelto01 stops, as the check goes on: as if each directive
	// at fault had done nothing; unknown: why what it resolves to depends on
	// what an error made unknown (null: it does not)
	bool past;
	const char *unknown;
	const char *cause; // ...and the failed directive that made it so, where one did
	// at fault: its error's words, in the report's (none for one held
	// back, which only repeats an error before it)
	bool failed;
	uint32_t errat, errlen;
	// its places, once asked for (see askplaces): indexes in the listing's
	// requests, of the directive as written, and of by, pushedat and cause
	size_t pl, bypl, pushpl, causepl;
};

struct listing {
	const report *rep; // the check's, whose words the entries at fault name
	const char *text;  // the checked text, whose labels name the routines
	listentry *e;
	size_t n, cap;
	placereq *reqs; // the places the printers need, placed with the diagnostics
	size_t nreqs, capreqs;
	int32_t counter; // the counter where the listing ends
	bool left[NSTK]; // the stacks the check reports left with values at the end
	bool stopped;    // zelto01 stops at an error: the listing ends there
	bool full;       // memory ran out: entries are missing
	// the positions refused for lying outside their frame (the check's
	// errors), for the layout: each as it would have read, in text order
	listentry *outside;
	size_t nout, capout;
};

// Ask for the places the printers need, in l->reqs, for placeall to place
// (see places.h); false if memory ran out.
[[nodiscard]] bool askplaces(listing *l);

// The first "zelto0(" carried out in l, whose value counts; null if none.
const char *firstzero(const listing *l);

// The counter's value at the last position of a frame at fbase of sz
// positions, wrapping around as the counter does.
inline int32_t framelast(int32_t fbase, int32_t sz)
{
	return static_cast<int32_t>(static_cast<uint32_t>(fbase) + static_cast<uint32_t>(sz) - 1u);
}

// A frame at base of size positions, short: "frame 16..31" or "frame 4,
// empty", into buf of cap bytes.
void framehead(int32_t base, int32_t size, char *buf, size_t cap);

// What the entry x did, short, as an editor's hint beside it shows it
// ("= 24", "8 ×2 → stack 0", "frame 16..47"), or "removed" where it was
// removed unread: into buf of cap bytes.
void label(const listentry &x, bool removed, char *buf, size_t cap);

// What the entry x of l did, in words, into buf of cap bytes; first is
// firstzero(l). Its places must have been placed.
void describe(const listing *l, const listentry &x, const char *first, char *buf, size_t cap);

// The directive as written, pl: from its keyword up to the ")" that ends
// it (the first, for one removed unread), on its line, or the use of the
// macro that produced it; at most most bytes, *cut says whether it goes
// on.
constexpr size_t SHOWN = 32;       // the widest directive a column shows, in bytes
constexpr size_t WRITTENMAX = 256; // and JSON or a page's data, where it has no column to fit
const char *aswritten(const place &pl, size_t *len, bool *cut, size_t most = SHOWN);

// A place, "FILE:LINE:COLUMN", into buf of cap bytes (cut if longer).
size_t fmtplace(const place &w, char *buf, size_t cap);

// Where zelto01 stops, at the error stop of r, and its message, in words
// into buf of cap bytes (its length returned); as a line, which what
// follows is as the check goes on past it. A stack left with values stops
// it at the text's end.
size_t stopwords(const listing *l, const report *r, const diag *stop, char *buf, size_t cap);
void stopline(FILE *f, const listing *l, const report *r, const diag *stop);

// Print l, of the text m maps, once placed, in columns: the place, the
// directive as written, and what it did, with the inclusions as the
// diagnostics show them where they change; then the counter at the end,
// or, where zelto01 stops at the error stop of r (placed; null if it has
// none), where and why.
void printlisting(FILE *f, const listing *l, const linemap *m, const report *r, const diag *stop);

// Print l as JSON Lines: an object a directive, and one of kind "end"
// with the checked input's name, the counter there, and where and why
// zelto01 stops (at the error stop of r), if it does.
void printjsonl(FILE *f, const listing *l, const linemap *m, const report *r, const diag *stop);

#endif
