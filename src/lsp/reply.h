#ifndef ZELTO_REPLY_H
#define ZELTO_REPLY_H

#include <cstdio>
#include <string>
#include <vector>

#include "lsp/results.h"

// The server's answers as JSON, written with the project's own escaping
// (see putjson): diagnostics, quick fixes, inlay hints, hovers, definitions
// and symbols, from a document's results. uris holds the URI of each file
// of the results, by index.

// What the client takes, as initialize said.
struct clientcaps {
	bool utf8, related, refresh, hierarchical, markdown, versioned;
};

// A JSON string: the n bytes at s, quoted.
void jstr(FILE *f, const char *s, size_t n);
inline void jstr(FILE *f, std::string_view s) { jstr(f, s.data(), s.size()); }

// The diagnostics of res that show on the file index file as the members of
// a JSON array (each but the first after a comma, *any says whether one
// came before): those in it, and, on the document (file 0), those in files
// it includes, at the #include line that leads there; with what is appended
// to the words of each on file, for a header checked in an includer.
void diagnostics(FILE *f, const results &res, uint32_t file, const std::vector<std::string> &uris,
                 const clientcaps &caps, bool *any, const std::string &appended = "");

// The quick fixes of res's diagnostics for range, as members of an array
// of code actions: those whose range, a note's, or a place a fix-it changes
// meets it; and for a frame the range meets, one that inserts its layout
// above its routine as a comment ("# " lines with hashcomments, else
// "/* */"). For a client that takes them, the document's edits are for the
// version checked; a header's, read from disk by cpp, for none.
void codeactions(FILE *f, const results &res, const lsloc &range,
                 const std::vector<std::string> &uris, const clientcaps &caps, bool hashcomments,
                 bool *any);

// The inlay hints of res's entries on file between the lines from and to, as
// members of an array.
void inlayhints(FILE *f, const results &res, uint32_t file, uint32_t from, uint32_t to,
                const std::vector<std::string> &uris, bool *any);

// r as a JSON Location, its file one of uris.
void location(FILE *f, const lsloc &r, const std::vector<std::string> &uris);

// The entry of res on file at line and unit c; -1 if none.
int64_t entryat(const results &res, uint32_t file, uint32_t line, uint32_t c);

// A hover for entry i of res, as a JSON object.
void hover(FILE *f, const results &res, int64_t i, const clientcaps &caps);

// Where entry i leads: its push, or its frame's "zelto3("; as a JSON
// Location, or null.
void definition(FILE *f, const results &res, int64_t i, const std::vector<std::string> &uris);

// The name at pos of d (a run of name bytes that holds it or ends there),
// or empty.
std::string_view nameat(const doctext &d, lspos pos, bool utf8);

// The "#define"s of name that res knows.
std::pair<const lsmacro *, const lsmacro *> macrosnamed(const results &res, std::string_view name);

// Does res know a "#define" of name in the files cpp read?
bool isdefined(const results &res, std::string_view name);

// Those "#define"s, each the place of its name, as JSON Locations, members
// of an array.
void defines(FILE *f, const results &res, std::string_view name,
             const std::vector<std::string> &uris, bool *any);

// The entries that go with entry i, in text order: a push and the pops that
// took its values, or a frame's "zelto3(" and the positions read in it,
// whichever of them i is; with the push or the "zelto3(" itself first
// (withdecl), or not. Empty for any other entry.
std::vector<size_t> related(const results &res, int64_t i, bool withdecl);

// Those entries as JSON Locations, members of an array.
void references(FILE *f, const results &res, int64_t i, bool withdecl,
                const std::vector<std::string> &uris, bool *any);

// Those on file as document highlights, members of an array: the push or
// the "zelto3(" written, the pops and the positions read.
void highlights(FILE *f, const results &res, int64_t i, uint32_t file, bool *any);

// The frames of res on file as document symbols, members of an array.
void symbols(FILE *f, const results &res, uint32_t file, const std::vector<std::string> &uris,
             const clientcaps &caps, bool *any);

// A file URI for an absolute path, with the bytes that are not unreserved
// percent-encoded; and the path of a file URI of this machine (false for
// another scheme or host, or a path no file can have: a NUL in it, or
// longer than the system takes).
std::string fileuri(const std::string &path);
bool uripath(const std::string &uri, std::string *path);

#endif
