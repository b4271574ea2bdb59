#ifndef ZELTO_RESULTS_H
#define ZELTO_RESULTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/listing.h"
#include "check/options.h"
#include "engine/expand.h"
#include "lsp/text.h"

// What the check found in a document, as the editor is shown it: the
// diagnostics, their notes and fix-its, and what every directive resolved
// to, each with a range in the client's units (see text.h). The check's own
// data points into buffers that the next run reuses; this is a copy the
// server keeps until the next run of the document.

// A range in file: 0 for the document, else an index in results::files.
struct lsloc {
	uint32_t file;
	uint32_t l0, c0, l1, c1;
};

struct lsnote {
	lsloc at;
	std::string msg;
};

struct lsedit {
	lsloc at;
	std::string text;
};

struct lsdiag {
	lsloc at;
	int severity; // 1 an error, 2 a warning
	std::string code, msg;
	std::string zmsg; // an error's message as zelto01 writes it, without its line break
	bool unnecessary; // its range is removed unread
	std::vector<lsnote> notes;
	std::vector<lsedit> fixes; // the fix-its, each certain in the file as written
	std::string fixtitle;
	bool included;          // in a file the document includes, or one its own line marker
	                        // names: also shown at...
	lsloc incl;             // ...the document's #include or marker line that leads there,
	std::vector<lsloc> via; // with the #include lines in headers on the way, innermost first
};

// Bytes of results::strings.
struct lsspan {
	uint32_t at, len;
};

// One directive of the listing, in text order; a 1 MiB text has tens of
// thousands, so their words are kept together in results::strings.
struct lsentry {
	lsloc at;     // the directive as written, or the macro use it came from
	uint8_t kind; // its digit
	bool removed; // removed unread
	bool failed;  // at fault: its diagnostic says what it did
	lsspan label, words;
	int32_t push;        // for a pop, the entry that pushed the value; else -1
	int32_t frame;       // for a position, the "zelto3(" of its frame; else -1
	int32_t drawn;       // for a "zelto3(", its lsframe in results::frames; else -1
	int32_t depth[NSTK]; // the stacks' depths after it
	int32_t fbase, sz;   // the frame after it
};

// A "#define" of a macro the document names, in the files cpp read for
// it: where its name is written and, for one whose replacement makes a
// directive, its signature: "NAME(p, q)", what it expands to, each
// parameter's bytes in the label and what it is in the directives.
struct lsmacro {
	std::string name;
	lsloc at;
	std::string label, doc;
	std::vector<std::pair<uint32_t, uint32_t>> params;
	std::vector<std::string> paramdocs;
	bool variadic;
};

// What the outline and the layout know of a frame, for its "zelto3(".
struct lsframe {
	lsspan routine;     // in the document: the label it follows, if any,
	uint32_t routineat; // on this line (from 0), else the "zelto3("'s own
	uint32_t picture;   // its layout, drawn: in results::pictures, plus 1; 0 for none
	uint32_t drawnat;   // the first line of its layout inserted above it before, else routineat
};

// The most diagnostics a document shows, so that what a change sends stays
// bounded, whatever the text.
constexpr size_t DIAGMAX = 1000;

struct results {
	int64_t version = -1;           // of the document checked; -1: none yet
	std::vector<std::string> files; // [0]: the document's path; others absolute
	std::vector<lsdiag> diags;
	std::vector<lsentry> entries;
	std::string strings; // the entries' labels and words
	std::string root;    // the workspace folder: paths in words are given from it
	// the document's own #include lines: each line (from 0), and the index
	// in files of the file cpp included there
	std::vector<std::pair<uint32_t, uint32_t>> includes;
	std::vector<lsmacro> macros;       // by name, each name's in the order of its files
	std::vector<lsframe> frames;       // of the "zelto3("s
	std::vector<std::string> pictures; // the frames' layouts, drawn as zelto01-check's frames
};

// The bytes of s in res.
inline std::string_view str(const results &res, lsspan s)
{
	return std::string_view(res.strings).substr(s.at, s.len);
}

// What res knows of the frame of e, a "zelto3(", or null.
inline const lsframe *frameof(const results &res, const lsentry &e)
{
	return e.drawn >= 0 ? &res.frames[static_cast<size_t>(e.drawn)] : nullptr;
}

// The layout entry e draws, or empty.
inline std::string_view picture(const results &res, const lsentry &e)
{
	const lsframe *f = frameof(res, e);
	return f != nullptr && f->picture > 0 ? std::string_view(res.pictures[f->picture - 1])
	                                      : std::string_view();
}

// Append s to out, each path in it under the workspace folder root given
// from there ("src/a.S:3:1").
void fromroot(std::string *out, std::string_view s, std::string_view root);

// The settings of one check, from the compile command's record: its
// options as zelto01-check reads them (the most errors and the line
// markers are the editor's own: every diagnostic up to DIAGMAX, through the
// markers cpp writes), and what in them is wrong.
struct checkset {
	checkopts opts;
	std::string root;               // the workspace folder the file is in; empty: none
	std::vector<std::string> wrong; // each option refused, in gcc's words
	std::string cmdline;            // the command's macros, as "#define" lines (see flags.h)
};

// The state of the server's checks, kept from one to the next: the check's
// (about 3 MiB), its map and the files placing read, the listing's. The
// caller's: made by newbufchecks (null if memory ran out), freed by
// freebufchecks.
struct bufchecks;
bufchecks *newbufchecks();
void freebufchecks(bufchecks *b);

// Check, with b, the n bytes at text (at most TEXTMAX, a NUL behind them),
// which cpp made of the document d at path, read from its standard input in
// dir, and fill res with the diagnostics: cpp's "<stdin>" is d, lent to the
// check as it stands in the editor. The text stays the caller's until
// listbuffer. False if memory ran out.
bool checkbuffer(bufchecks *b, const char *text, size_t n, const doctext &d,
                 const std::string &path, const std::string &dir, const checkset &set, bool utf8,
                 results *res);

// Then, once the diagnostics are on their way, the listing of that check
// into res, its places found in the files the diagnostics' placing read:
// what placing each directive costs is not in their time.
void listbuffer(bufchecks *b, const doctext &d, const std::string &dir, bool utf8, results *res);

// Diagnostics for a document that cannot be checked: one error at its start
// with msg, and the lines of cpp's own errors (gcc's "FILE:LINE:COL: error:"
// form) at their places in the document; with repeats, msg only says what
// those say, and goes where one of them stands on the document.
void failed(const std::string &msg, const std::string &cpperr, const doctext &d, bool utf8,
            results *res, bool repeats = false);

#endif
