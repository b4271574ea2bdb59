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
// refused for lying outside it. Boxes go in blocks, one a frame: the
// reservations made since the frame before, the frame, and, for the last,
// those made after it.

struct lbox {
	size_t entry;          // the listing entry of its push or its "zelto3("
	int32_t at, size;      // its first byte, and how many bytes
	bool frame;            // a "zelto3("; else a push
	uint32_t pushes, pops; // a push's values, and how many were popped
	size_t block;
};

struct lmark {
	size_t entry; // a position's listing entry, or with outside its index in l->outside
	size_t box;   // its frame's box
	int32_t pos;  // its position in the frame
	bool outside; // refused: outside the frame
};

struct layout {
	lbox *boxes;
	size_t nboxes, capboxes;
	lmark *marks; // each frame's, in the order of its positions
	size_t nmarks, capmarks;
	size_t nblocks;
	// for each listing entry, its box (a push's, a pop's push's, a
	// frame's, a position's frame's) and its position's first mark (the
	// first read of it), or SIZE_MAX
	size_t *ebox, *emark;
	size_t cape;
};

// The layout of the listing l, into *y (its arrays reused); false if
// memory ran out.
[[nodiscard]] bool makelayout(const listing *l, layout *y);
void freelayout(layout *y);

// The offset a mark stands at: its frame's base plus its position,
// wrapping around as the counter does.
int32_t markat(const listing *l, const layout *y, const lmark &k);

// What box b is, in words ("stack 0, 8 bytes, popped 2 of 2"; "frame, 32
// bytes"), into buf of cap bytes.
void boxwords(const listing *l, const lbox &b, char *buf, size_t cap);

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
