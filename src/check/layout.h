#ifndef ZELTO_LAYOUT_H
#define ZELTO_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "check/listing.h"

// The layout: the listing as a picture of the counter's space. Every
// reservation (a "zelto1(": the counter's bytes from the value it pushes
// on, its amount of them) and every frame (a "zelto3(": its bytes) is a
// box at its offsets; each pop is counted on the push it took its value
// from, and each position read is marked on its frame, with the positions
// refused for lying outside it. Boxes go in blocks, one a routine: the
// reservations and frames of the directives from a routine's label (one
// at a line's start, or after a ";", not a local one as "1:" or ".L1:") to
// the next routine's; those above the first label are a block of their
// own.

// Indexes are 32 bits: a text of at most 1 MiB has fewer directives, and a
// 1 MiB text's layout is drawn in an editor's memory too.
constexpr uint32_t NONE = UINT32_MAX;

struct lbox {
	uint32_t entry;        // the listing entry of its push or its "zelto3("
	int32_t at, size;      // its first byte, and how many bytes
	uint32_t pushes, pops; // a push's values, and how many were popped
	uint32_t block : 30;
	uint32_t frame : 1;   // a "zelto3("; else a push
	uint32_t unknown : 1; // past the stop, where an error made its offsets unknown (at is 0)
};

struct lmark {
	uint32_t entry; // a position's listing entry, or with outside its index in l->outside
	uint32_t box;   // its frame's box
	int32_t pos;    // its position in the frame
	bool outside;   // refused: outside the frame
};

// A block's routine: its label's name in the checked text, empty for
// none.
struct lblock {
	const char *name;
	uint32_t len;
};

struct layout {
	lbox *boxes;
	size_t nboxes, capboxes;
	lblock *blocks;
	size_t capblocks;
	lmark *marks; // each frame's, in the order of its positions
	size_t nmarks, capmarks;
	// the positions used where no frame is set (the check's errors), each
	// in its routine's block: box is the block's index
	lmark *loose;
	size_t nloose, caploose;
	size_t nblocks;
	// for each listing entry, its box (a push's, a pop's push's, a
	// frame's, a position's frame's) and its position's first mark (the
	// first read of it), or NONE
	uint32_t *ebox, *emark;
	size_t cape;
};

// The layout of the listing l, into *y (its arrays reused); false if
// memory ran out.
[[nodiscard]] bool makelayout(const listing *l, layout *y);
void freelayout(layout *y);

// The heading of block b: its routine's name, its first frame ("f: frame
// 16..31") or "reservations", and where the frame is set if places; into
// buf of cap bytes, its length returned.
size_t blockhead(const listing *l, const layout *y, size_t b, bool places, char *buf, size_t cap);

// The boxes of block b: [*b0, *b1).
void blockboxes(const layout *y, size_t b, size_t *b0, size_t *b1);

// The marks on the boxes [b0, b1): from the one returned to *end.
const lmark *marksof(const layout *y, size_t b0, size_t b1, const lmark **end);

// Past the reads of the position of mark k, which it starts, before end:
// the next position's first mark.
const lmark *readsend(const lmark *k, const lmark *end);

// The offset a mark stands at: its frame's base plus its position,
// wrapping around as the counter does.
int32_t markat(const listing *l, const layout *y, const lmark &k);

// What box b is, in words ("stack 0, 8 bytes, popped 2 of 2"; "frame, 32
// bytes"), into buf of cap bytes. Values are said never popped only where
// the check reports their stack left with values; else the pops not
// counted are not known (an error before them made the stack unknown).
void boxwords(const listing *l, const lbox &b, char *buf, size_t cap);

// Does box b hold values that are never popped, as the check reports?
bool neverpopped(const listing *l, const lbox &b);

// The positions in no frame of block b: [*k0, *k1) of y->loose.
void blockloose(const layout *y, size_t b, const lmark **k0, const lmark **k1);

// Is mark k outside its frame: refused by the check, or a position below
// the frame's first (which the check warns of)?
bool outsideframe(const layout *y, const lmark &k);

// Print block b of y, as printframes draws it, with places or without
// (for a comment, which stays true as lines move); false if memory ran out.
bool printblock(FILE *f, const listing *l, const layout *y, size_t b, bool places);

// Print the layout y of l, once placed, as text: a block of boxes drawn
// with "+---+" lines a frame, each row its offset at the left, the
// directive as written and what it is inside, its place at the right;
// then the counter at the end, or where zelto01 stops at the error stop
// of r (null if it has none).
void printframes(FILE *f, const listing *l, const layout *y, const report *r, const diag *stop);

#endif
