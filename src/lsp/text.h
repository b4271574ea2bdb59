#ifndef ZELTO_TEXT_H
#define ZELTO_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lsp/message.h"

// Positions as a client counts them: lines end at "\n" (a "\r" before it
// ends the line too), and a line's characters are UTF-8 bytes or UTF-16
// units, as initialize settled. The check counts bytes; these turn one into
// the other.

// A document's text and where each of its lines starts. Not a lineindex
// (base/lineindex.h), whose line breaks point into the text it indexes: a
// doctext is a value, copied and moved with its documents, and a moved
// string's bytes may move with it (a short one lives inside it), so its
// lines are kept as offsets, which stay true wherever the bytes are.
struct doctext {
	std::string text;
	std::vector<size_t> starts;
};

// Index the lines of d->text anew.
void indextext(doctext *d);

// The bytes of the line from ls to le, without its "\r\n" or "\n".
const char *lineend(const char *ls, const char *le);

// Line l of d (from 0): its first byte and its end, before its "\r\n" or
// "\n"; false if d has no such line.
bool docline(const doctext *d, size_t l, const char **ls, const char **le);

// The units from ls up to p, on one line.
uint32_t units(const char *ls, const char *p, bool utf8);

// The byte at units u of the line from ls to le (its end past the last).
const char *atunits(const char *ls, const char *le, int64_t u, bool utf8);

// The byte offset of p in d; false if its line is past the text's end (a
// character past its line's end stands for the end of the line).
bool offset(const doctext *d, lspos p, bool utf8, size_t *out);

// Apply one didChange change to d; false if its range is not in the text.
bool apply(doctext *d, const change &c, bool utf8);

// Apply the n changes at cs to d in turn, at a cost of the text and of
// n log n; false if one's range is not in the text as the ones before it
// left it, and d as it was.
bool applyall(doctext *d, const change *cs, size_t n, bool utf8);

#endif
