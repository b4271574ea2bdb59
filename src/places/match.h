#ifndef ZELTO_MATCH_H
#define ZELTO_MATCH_H

#include <cstddef>
#include <cstdint>

// Matching a line of the checked text with the line a person wrote, of
// which a C preprocessor made it: every token of the checked line gets
// where it came from, a token as written (itself, or as a macro's
// argument) or a macro's replacement, through the uses of macros on the
// written line. Pure: the lines and what is known of the macros come in,
// a mapping goes out; nothing is read from files, nothing kept.
//
// The written line's macros are expanded as the preprocessor does, where
// they are certain, and the result is held against the checked tokens; a
// macro that is not certain stands for whatever the checked line holds in
// its place, and a token gets a place wherever every way of matching gives
// it the same one. The work is linear in the lengths of the two lines and
// of the expansions, which never run past the checked line's.

// A token: its bytes [b, e) in its line.
struct span {
	uint32_t b, e;
};

// A line as the preprocessor reads it: its bytes, and for each where it
// stands in its file and whether it is the blank that stands for a comment.
struct srcline {
	const char *b;
	const char *const *from;
	const bool *comment;
	size_t n;
};

// A macro's replacement token: its bytes in the macro's body, and the
// parameter it is (-1 for none, PASTED for what "#" quotes, which stands
// for whatever the checked line holds in its place); glued, if "##" pastes
// it onto what comes before it; a parameter as its argument is written, not
// expanded, where "##" touches it.
struct mtoken {
	span s;
	int32_t param;
	bool glued = false;
	bool asis = false;
};

constexpr int32_t PASTED = -2;

// A macro as matching knows it. A certain one has a "#define" in the files
// and a replacement that can be expanded, but for what it pastes or
// quotes; any other stands for whatever its use became. A name defined a
// few times, each certain, is each definition, one after another: the
// first says how many, and matching takes the one that makes the checked
// line.
struct macro {
	const char *name;
	size_t len;
	bool certain;
	uint32_t alts; // the first of a name's definitions: how many there are; else 1
	bool fn;       // takes arguments
	bool variadic; // its last parameter is "..."
	uint32_t nparams;
	const char *body; // the replacement's tokens' bytes
	const mtoken *toks;
	size_t ntoks;
};

// The macros a line may use, sorted by name (see macroless). Where others
// may be defined that are not among them (the files could not all be
// looked through), only names that start with "__" are taken for macros,
// none certain.
struct macros {
	const macro *m;
	size_t n;
	bool complete;
};

bool macroless(const macro &a, const macro &b);

// Two names in that order: by their bytes, a name before those it starts.
bool nameless(const char *a, size_t an, const char *b, size_t bn);

// The closing quote of the string or character literal that opens at p,
// before end and on its line, or null: a lone quote is a byte like any
// other, as the preprocessor takes it in assembly.
const char *closing(const char *p, const char *end);

// Split the n bytes at b into tokens as the preprocessor does, for
// matching: names (no "$" in them), numbers, closed string and character
// literals, and every other byte alone; into *t, grown as needed. False if
// memory ran out.
[[nodiscard]] bool tokenize(const char *b, size_t n, span **t, size_t *nt, size_t *cap);

// Where a token of the checked line came from:
enum origin : uint8_t {
	WRITTEN,  // token w of the written line, itself or as an argument
	EXPANDED, // a replacement's, in the expansion frame; at use
	INUSE,    // somewhere in the use of a macro that is not certain
	UNKNOWN,  // the ways of matching disagree
};

struct ctoken {
	span s; // its bytes in the checked line
	origin how;
	uint32_t w;    // WRITTEN: the written token
	int32_t use;   // the outermost use on the written line it came from; -1 none
	int32_t frame; // EXPANDED: the innermost expansion whose replacement holds it
	uint32_t mtok; // EXPANDED: the replacement's token it is
};

// A macro's use on the written line: the written tokens from its name to
// the ")" that closes its arguments (to its name, without), and the macro
// (its index in the macros given; UINT32_MAX for one of the preprocessor's
// own, a name that starts with "__").
struct muse {
	uint32_t name, close;
	uint32_t macro;
};

// One expansion of a certain macro: which, and the expansion whose
// replacement named it (-1: a use on the written line).
struct frame {
	uint32_t macro;
	int32_t parent;
};

// Why a line does not match.
enum nomatch : uint8_t {
	MATCHES,
	DIFFERS,  // no way of matching: another text, or a macro not in the files
	UNCLOSED, // a macro's arguments go on past the written line
	NOMEMORY,
};

// A line matched: the written tokens, the checked ones with their origins,
// the uses and expansions they name; and room for the work. Zero-
// initialise it; its arrays are kept for the next line, freed by
// freematch.
struct linematch {
	span *wt;
	size_t nwt, capwt;
	ctoken *ct;
	size_t nct, capct;
	muse *uses;
	size_t nuses, capuses;
	frame *frames;
	size_t nframes, capframes;
	struct matchwork *scratch; // the expander's (match.cpp)
};

// Match the checked line (cn bytes at cb) with the written line w, whose
// macros ms may use.
[[nodiscard]] nomatch matchline(linematch *lm, const srcline *w, const char *cb, size_t cn,
                                const macros *ms);

void freematch(linematch *lm);

// The macro named by the n bytes at name, or null.
const macro *findmacro(const macros *ms, const char *name, size_t n);

#endif
