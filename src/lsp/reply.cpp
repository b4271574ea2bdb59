/*
 * Writes check results to a FILE as JSON, piece by piece. The functions that take any write only
 * the members of an array: the caller owns the brackets and the flag, so several calls can fill
 * one array through comma(). location, hover and definition write a whole value instead. Places go
 * out through range() and pos(), counted from 0 as the results hold them, and a place's file
 * number indexes uris directly. An entry index from entryat() leads into hover, definition and
 * related(), whose list references and highlights both print.
 */
#include "lsp/reply.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/chars.h"
#include "base/utf8.h"

namespace {

void pos(FILE *f, uint32_t l, uint32_t c)
{
	std::fprintf(f, "{\"line\":%u,\"character\":%u}", l, c);
}

void range(FILE *f, const lsloc &r)
{
	std::fputs("{\"start\":", f);
	pos(f, r.l0, r.c0);
	std::fputs(",\"end\":", f);
	pos(f, r.l1, r.c1);
	std::putc('}', f);
}

// Called just before a member is written: the first call writes nothing and sets the flag, so
// later ones put a comma between members.
void comma(FILE *f, bool *any)
{
	if (*any)
		std::putc(',', f);
	*any = true;
}

// A place in words, for a message: the file's URI as a path, the line and
// the column, each from 1.
std::string where(const lsloc &r, const std::vector<std::string> &uris, const std::string &root)
{
	std::string path, p;
	// A URI that is no local file path is shown as it stands. Otherwise fromroot cuts the
	// workspace folder off: with root "/w", path "/w/src/a.S" and place 2:0 the result is
	// "src/a.S:3:1". It appends to p, which is why p starts empty.
	if (!uripath(uris[r.file], &path))
		p = uris[r.file];
	else
		fromroot(&p, path, root);
	return p + ":" + std::to_string(r.l0 + 1) + ":" + std::to_string(r.c0 + 1);
}

// One diagnostic, at at; with prefix before its words, and appended after
// them.
void onediag(FILE *f, const lsdiag &d, const lsloc &at, const std::string &prefix,
             const std::vector<std::string> &uris, const clientcaps &caps, bool here,
             const std::string &root, const std::string &appended = "")
{
	std::fputs("{\"range\":", f);
	range(f, at);
	std::fprintf(f, ",\"severity\":%d,\"source\":\"zelto01\"", d.severity);
	if (!d.code.empty()) {
		std::fputs(",\"code\":", f);
		jstr(f, d.code);
	}
	// The whole message is put together before any of it is written, so that the notes added below
	// go through the same JSON string as the words.
	std::string msg = prefix + d.msg + appended;
	if (!caps.related) // the notes in the words, where the client shows no others
		for (const lsnote &n : d.notes)
			msg.append("\n")
			        .append(where(n.at, uris, root))
			        .append(": note: ")
			        .append(n.msg);
	std::fputs(",\"message\":", f);
	jstr(f, msg);
	if (!d.zmsg.empty()) {
		std::fputs(",\"data\":{\"zelto01\":", f);
		jstr(f, d.zmsg);
		std::putc('}', f);
	}
	// Tag 1 is the protocol's Unnecessary, which editors may show faded. At an #include line the
	// range covers the directive and not the unneeded code, so the tag is left out there.
	if (d.unnecessary && here)
		std::fputs(",\"tags\":[1]", f);
	// A diagnostic shown at the #include needs this list even without notes, since it is the link
	// to the real place.
	if (caps.related && (!d.notes.empty() || !here)) {
		std::fputs(",\"relatedInformation\":[", f);
		bool any = false;
		if (!here) { // shown at the #include: the place itself first
			comma(f, &any);
			std::fputs("{\"location\":", f);
			location(f, d.at, uris);
			std::fputs(",\"message\":\"the diagnostic is here\"}", f);
			// copydiags leaves the outermost step out of via, because that is the #include line
			// this diagnostic's range already covers.
			for (const lsloc &v : d.via) {
				comma(f, &any);
				std::fputs("{\"location\":", f);
				location(f, v, uris);
				std::fputs(",\"message\":\"the file is included here\"}", f);
			}
		}
		for (const lsnote &n : d.notes) {
			comma(f, &any);
			std::fputs("{\"location\":", f);
			location(f, n.at, uris);
			std::fputs(",\"message\":", f);
			jstr(f, n.msg);
			std::putc('}', f);
		}
		std::putc(']', f);
	}
	std::putc('}', f);
}

// The value of a hex digit in either case ('F' gives 15), or -1, so that a caller can tell a bad
// digit from 0.
int hexval(char c) { return digit(c) ? c - '0' : hexdigit(c) ? lower(c) - 'a' + 10 : -1; }

// Both ends count as inside, so ranges that merely touch do meet. With a at 4:2 to 4:6, a bare
// cursor at 4:6 meets it (6 < 6 is false), while one at 4:7 does not. This lets a cursor just
// after a word still find its fix.
bool meets(const lsloc &a, const lsloc &r)
{
	bool before = a.l1 < r.l0 || (a.l1 == r.l0 && a.c1 < r.c0);
	bool after = a.l0 > r.l1 || (a.l0 == r.l1 && a.c0 > r.c1);
	return a.file == r.file && !before && !after;
}

// Is d's quick fix offered for the range r: does r meet d, a note of it or
// a place its fix-its change?
bool offered(const lsdiag &d, const lsloc &r)
{
	if (d.fixes.empty())
		return false;
	bool m = meets(d.at, r);
	for (const lsnote &n : d.notes)
		m = m || meets(n.at, r);
	for (const lsedit &e : d.fixes)
		m = m || meets(e.at, r);
	return m;
}

} // namespace

// The index into uris is not checked, so uris must have an entry for every file number the results
// use.
void location(FILE *f, const lsloc &r, const std::vector<std::string> &uris)
{
	std::fputs("{\"uri\":", f);
	jstr(f, uris[r.file]);
	std::fputs(",\"range\":", f);
	range(f, r);
	std::putc('}', f);
}

void jstr(FILE *f, const char *s, size_t n)
{
	std::putc('"', f);
	putjson(f, s, n);
	std::putc('"', f);
}

// A diagnostic in an included file can be written for two values of file: for its own file at its
// own place, and for file 0 at the #include line, with the true place put in front of its words.
// Only the first form gets appended.
void diagnostics(FILE *f, const results &res, uint32_t file, const std::vector<std::string> &uris,
                 const clientcaps &caps, bool *any, const std::string &appended)
{
	for (const lsdiag &d : res.diags) {
		if (d.at.file == file) {
			comma(f, any);
			onediag(f, d, d.at, "", uris, caps, true, res.root, appended);
		} else if (file == 0 && d.included) {
			comma(f, any);
			onediag(f, d, d.incl, "in " + where(d.at, uris, res.root) + ": ", uris,
			        caps, false, res.root);
		}
	}
}

namespace {

// The edits of es in file, as a member of a workspace edit's
// documentChanges or changes.
void fileedits(FILE *f, const results &res, uint32_t file, const std::vector<std::string> &uris,
               const clientcaps &caps, const std::vector<lsedit> &es)
{
	// The two forms nest differently: documentChanges is an array of objects, while changes is one
	// object keyed by URI. The caller opens and closes the outer part, so both must go by the same
	// caps.versioned.
	if (caps.versioned) {
		std::fputs("{\"textDocument\":{\"uri\":", f);
		jstr(f, uris[file]);
		if (file == 0)
			std::fprintf(f, ",\"version\":%lld}", static_cast<long long>(res.version));
		else
			std::fputs(",\"version\":null}", f);
		std::fputs(",\"edits\":[", f);
	} else {
		jstr(f, uris[file]);
		std::fputs(":[", f);
	}
	bool anyedit = false;
	for (const lsedit &e : es) {
		// es may hold edits for several files; the caller makes one call per file with the same
		// list.
		if (e.at.file != file)
			continue;
		comma(f, &anyedit);
		std::fputs("{\"range\":", f);
		range(f, e.at);
		std::fputs(",\"newText\":", f);
		jstr(f, e.text);
		std::putc('}', f);
	}
	std::fputs(caps.versioned ? "]}" : "]", f);
}

// The lines of text as a comment: "/* ... */" around them for a file that
// cpp reads, "# " before each for one it does not.
std::string commented(std::string_view text, bool hash)
{
	std::string c = hash ? "" : "/*\n";
	for (size_t i = 0; i < text.size();) {
		size_t e = text.find('\n', i);
		// A last line without a newline runs to the end of text, and i then passes the size and
		// ends the loop. A text that ends in a newline gives no extra empty line.
		e = e == std::string_view::npos ? text.size() : e;
		std::string line(text.substr(i, e - i));
		for (size_t k; !hash && (k = line.find("*/")) != std::string::npos;)
			line.replace(k, 2, "* /"); // it would end the comment
		c += (hash ? "# " : " * ") + line + "\n";
		i = e + 1;
	}
	return c + (hash ? "" : " */\n");
}

} // namespace

void codeactions(FILE *f, const results &res, const lsloc &r, const std::vector<std::string> &uris,
                 const clientcaps &caps, bool hashcomments, bool *any)
{
	// Counted before anything is written, because a fix is marked preferred only when it is the
	// sole one offered, and the first action written must already know that.
	size_t n = 0;
	for (const lsdiag &d : res.diags)
		n += offered(d, r);
	for (const lsdiag &d : res.diags) {
		if (!offered(d, r))
			continue;
		comma(f, any);
		std::fputs("{\"title\":", f);
		jstr(f, d.fixtitle);
		std::fputs(",\"kind\":\"quickfix\",\"diagnostics\":[", f);
		// The diagnostic goes along as its own file shows it, with no prefix and nothing appended.
		onediag(f, d, d.at, "", uris, caps, true, res.root);
		std::fprintf(f, "],\"isPreferred\":%s,\"edit\":{%s", n == 1 ? "true" : "false",
		             caps.versioned ? "\"documentChanges\":[" : "\"changes\":{");
		// the edits by file: a fix-it's place is where it goes
		bool anyfile = false;
		// A file is written at its first fix-it, with all its edits at once. For fix-its in files
		// 0, 2, 0, the first turn writes both edits of file 0, the second file 2, and the third
		// finds file 0 seen. Without this a URI would come up twice as a key of changes.
		for (size_t k = 0; k < d.fixes.size(); k++) {
			bool seen = false;
			for (size_t j = 0; j < k; j++)
				seen = seen || d.fixes[j].at.file == d.fixes[k].at.file;
			if (!seen) {
				comma(f, &anyfile);
				fileedits(f, res, d.fixes[k].at.file, uris, caps, d.fixes);
			}
		}
		// Closes, from the inside out, the array or object of files, the edit and the action,
		// matching what was opened above.
		std::fputs(caps.versioned ? "]}}" : "}}}", f);
	}
	// the layout of a frame the range meets, as a comment above its routine
	for (const lsentry &e : res.entries) {
		// Only lines are compared, so a cursor anywhere on the lines of the frame's keyword is
		// enough, whatever its column.
		if (e.kind != 3 || picture(res, e).empty() || e.at.file != 0 || r.file != 0 ||
		    e.at.l0 > r.l1 || e.at.l1 < r.l0)
			continue;
		comma(f, any);
		std::fprintf(f,
		             "{\"title\":\"Insert the layout as a comment\",\"kind\":"
		             "\"refactor.rewrite\",\"edit\":{%s",
		             caps.versioned ? "\"documentChanges\":[" : "\"changes\":{");
		// above the routine, in place of the layout inserted there before
		const lsframe *fr = frameof(res, e);
		lsloc at{0, fr->drawnat, 0, fr->routineat, 0};
		fileedits(f, res, 0, uris, caps, {{at, commented(picture(res, e), hashcomments)}});
		std::fputs(caps.versioned ? "]}}" : "}}}", f);
	}
}

void inlayhints(FILE *f, const results &res, uint32_t file, uint32_t from, uint32_t to,
                const std::vector<std::string> &uris, bool *any)
{
	for (const lsentry &e : res.entries) {
		// The hint stands at the end of the entry, so it is the end line that must lie within from
		// and to, both included.
		if (e.at.file != file || e.at.l1 < from || e.at.l1 > to || e.failed)
			continue; // one at fault has its diagnostic
		comma(f, any);
		std::fputs("{\"position\":", f);
		pos(f, e.at.l1, e.at.c1);
		std::fputs(",\"label\":[{\"value\":", f);
		jstr(f, str(res, e.label));
		std::putc('}', f);
		// push is an index into res.entries, or negative where the entry has no push.
		if (e.push >= 0) { // a link to the push the value came from
			const lsentry &p = res.entries[static_cast<size_t>(e.push)];
			std::string there = p.at.file == file
			                            ? "line " + std::to_string(p.at.l0 + 1)
			                            : where(p.at, uris, res.root);
			std::fputs(",{\"value\":", f);
			jstr(f, " from " + there);
			std::fputs(",\"location\":", f);
			location(f, p.at, uris);
			std::fputs(",\"tooltip\":", f);
			jstr(f, str(res, p.words));
			std::putc('}', f);
		}
		std::fputs("],\"paddingLeft\":true,\"tooltip\":", f);
		jstr(f, str(res, e.words));
		std::putc('}', f);
	}
}

int64_t entryat(const results &res, uint32_t file, uint32_t line, uint32_t c)
{
	for (size_t i = 0; i < res.entries.size(); i++) {
		const lsloc &a = res.entries[i].at;
		// The end column counts, so a cursor just after the entry still finds it. Where two
		// entries touch, the earlier in the list wins.
		if (a.file == file && a.l0 == line && c >= a.c0 && c <= a.c1)
			return static_cast<int32_t>(i);
	}
	return -1;
}

// i must be a real index: the -1 that entryat gives for no entry has to be caught by the caller,
// here and in definition.
void hover(FILE *f, const results &res, int64_t i, const clientcaps &caps)
{
	const lsentry &e = res.entries[static_cast<size_t>(i)];
	std::string v = std::string(str(res, e.words)) + "\n\n";
	v += "stacks after it: ";
	for (size_t k = 0; k < NSTK; k++)
		v += (k > 0 ? ", " : "") + std::to_string(e.depth[k]);
	if (e.sz > 0)
		v += "; frame " + std::to_string(e.fbase) + " to " +
		     std::to_string(framelast(e.fbase, e.sz));
	else
		v += "; no frame positions";
	// The closing fence follows the picture directly, so the picture must end in a newline for the
	// fence to start a line.
	if (!picture(res, e).empty()) // the frame's layout, drawn
		v += (caps.markdown ? "\n\n```text\n" : "\n\n") + std::string(picture(res, e)) +
		     (caps.markdown ? "```" : "");
	std::fprintf(f, "{\"contents\":{\"kind\":\"%s\",\"value\":",
	             caps.markdown ? "markdown" : "plaintext");
	jstr(f, v);
	std::fputs("},\"range\":", f);
	range(f, e.at);
	std::putc('}', f);
}

void definition(FILE *f, const results &res, int64_t i, const std::vector<std::string> &uris)
{
	const lsentry &e = res.entries[static_cast<size_t>(i)];
	// copylisting sets at most one of the two: push for a pop, frame for a position read. A push
	// or a "zelto3(" has neither and answers null.
	int64_t to = e.push >= 0 ? e.push : e.frame;
	if (to < 0) {
		std::fputs("null", f);
		return;
	}
	location(f, res.entries[static_cast<size_t>(to)].at, uris);
}

std::string_view nameat(const doctext &d, lspos pos, bool utf8)
{
	const char *ls, *le;
	if (!pos.ok || !docline(&d, static_cast<size_t>(pos.line), &ls, &le))
		return {};
	// The name is grown both ways from the cursor. With the cursor just after "foo" in "add foo,
	// 1", a walks back to the f and e stays, giving "foo".
	const char *p = atunits(ls, le, pos.character, utf8), *a = p, *e = p;
	while (a > ls && namechar(a[-1]))
		a--;
	while (e < le && namechar(*e))
		e++;
	// Rejects an empty run and one whose first byte cannot start a name, such as "12ab".
	if (a == e || !namestart(*a))
		return {};
	// Nothing is copied: the view lasts no longer than the line's bytes do.
	return std::string_view(a, static_cast<size_t>(e - a));
}

// The binary search relies on copymacros having sorted res.macros by name. The pair is a half-open
// range of pointers into that vector, equal when the name is unknown, and it dies when the vector
// changes. The comparison is needed in both argument orders, as the search puts the name on either
// side.
std::pair<const lsmacro *, const lsmacro *> macrosnamed(const results &res, std::string_view name)
{
	struct byname {
		bool operator()(const lsmacro &x, std::string_view y) const { return x.name < y; }
		bool operator()(std::string_view x, const lsmacro &y) const { return x < y.name; }
	};
	auto r = std::equal_range(res.macros.data(), res.macros.data() + res.macros.size(), name,
	                          byname{});
	return {r.first, r.second};
}

bool isdefined(const results &res, std::string_view name)
{
	auto r = macrosnamed(res, name);
	return !name.empty() && r.first != r.second;
}

// copymacros keeps at most DEFINESMAX places per name, so no more than that are written.
void defines(FILE *f, const results &res, std::string_view name,
             const std::vector<std::string> &uris, bool *any)
{
	auto r = macrosnamed(res, name);
	for (const lsmacro *k = r.first; k != r.second; ++k) {
		comma(f, any);
		location(f, k->at, uris);
	}
}

std::vector<size_t> related(const results &res, int64_t i, bool withdecl)
{
	std::vector<size_t> v;
	if (i < 0)
		return v;
	const lsentry &e = res.entries[static_cast<size_t>(i)];
	// the push or the "zelto3(" they go with
	int64_t head = e.kind == 2                                  ? e.push
	               : e.kind == 4                                ? e.frame
	               : (e.kind == 1 || e.kind == 3) && !e.removed ? i
	                                                            : -1;
	// Also the way out for a pop whose push was not found and for a position with no frame before
	// it, as both hold -1.
	if (head < 0)
		return v;
	bool pops = res.entries[static_cast<size_t>(head)].kind == 1;
	if (withdecl)
		v.push_back(static_cast<size_t>(head));
	// Starting after head loses nothing, since a pop or a position read points back to an earlier
	// entry. With entries push, "zelto3(", pop of 0, position in 1, asking about entry 3 gives
	// head 1: entry 2 compares as -1, entry 3 matches, and the list is 1, 3.
	for (size_t k = static_cast<size_t>(head) + 1; k < res.entries.size(); k++) {
		const lsentry &x = res.entries[k];
		if ((pops ? x.push : x.kind == 4 ? x.frame : -1) == head)
			v.push_back(k);
	}
	return v;
}

void references(FILE *f, const results &res, int64_t i, bool withdecl,
                const std::vector<std::string> &uris, bool *any)
{
	for (size_t k : related(res, i, withdecl)) {
		comma(f, any);
		location(f, res.entries[k].at, uris);
	}
}

void highlights(FILE *f, const results &res, int64_t i, uint32_t file, bool *any)
{
	for (size_t k : related(res, i, true)) {
		const lsentry &x = res.entries[k];
		// A highlight carries no URI, so entries in other files have to be left out.
		if (x.at.file != file)
			continue;
		comma(f, any);
		std::fputs("{\"range\":", f);
		range(f, x.at);
		std::fprintf(f, ",\"kind\":%d}",
		             x.kind == 1 || x.kind == 3 ? 3 : 2); // written, read
	}
}

void symbols(FILE *f, const results &res, uint32_t file, const std::vector<std::string> &uris,
             const clientcaps &caps, bool *any)
{
	// each frame runs to its last position in the file, found in one pass
	std::vector<lsloc> spans(res.entries.size());
	for (size_t i = 0; i < res.entries.size(); i++)
		spans[i] = res.entries[i].at;
	// A span starts as the keyword's own range and only its end moves, and only forward, so it
	// still contains the keyword, as selectionRange requires. For a keyword ending at 10:20 and
	// positions ending at 12:30 and 11:50, the span ends at 12:30.
	for (const lsentry &p : res.entries) {
		if (p.frame < 0 || p.at.file != file)
			continue;
		lsloc &span = spans[static_cast<size_t>(p.frame)];
		if (p.at.l1 > span.l1 || (p.at.l1 == span.l1 && p.at.c1 > span.c1)) {
			span.l1 = p.at.l1;
			span.c1 = p.at.c1;
		}
	}
	for (size_t i = 0; i < res.entries.size(); i++) {
		const lsentry &e = res.entries[i];
		if (e.at.file != file || e.kind != 3 || e.removed)
			continue;
		const lsloc &span = spans[i];
		comma(f, any);
		std::fputs("{\"name\":", f);
		std::string_view routine = frameof(res, e) != nullptr
		                                   ? str(res, frameof(res, e)->routine)
		                                   : ""; // "fold1: frame 32..39"
		jstr(f, (routine.empty() ? "" : std::string(routine) + ": ") +
		                std::string(str(res, e.label)));
		std::fputs(",\"kind\":23", f); // a struct: the frame's positions are its members
		// The flat form has room for one location only, so the description and the keyword's own
		// range are dropped there.
		if (caps.hierarchical) {
			std::fputs(",\"detail\":", f);
			jstr(f, str(res, e.words));
			std::fputs(",\"range\":", f);
			range(f, span);
			std::fputs(",\"selectionRange\":", f);
			range(f, e.at);
		} else {
			std::fputs(",\"location\":", f);
			location(f, span, uris);
		}
		std::putc('}', f);
	}
}

std::string fileuri(const std::string &path)
{
	std::string u = "file://";
	char esc[3];
	for (char c : path)
		u.append(esc, static_cast<size_t>(uribyte(c, esc)));
	return u;
}

// On false, *path may be left untouched or hold only part of a path, so it is to be used only on
// true.
bool uripath(const std::string &uri, std::string *path)
{
	if (uri.compare(0, 7, "file://") != 0)
		return false;
	size_t i = uri.find('/', 7); // past an authority: none, or this machine
	if (i == std::string::npos || (i != 7 && uri.compare(7, i - 7, "localhost") != 0))
		return false;
	path->clear();
	for (; i < uri.size(); i++) {
		int h, l;
		// "%2F" gives 2 * 16 + 15 = 47, a slash. A "%" without two hex digits after it is kept as
		// an ordinary byte.
		if (uri[i] == '%' && i + 2 < uri.size() && (h = hexval(uri[i + 1])) >= 0 &&
		    (l = hexval(uri[i + 2])) >= 0) {
			*path += static_cast<char>(h * 16 + l);
			// Passes the two digits; the loop's own step passes the "%".
			i += 2;
		} else {
			*path += uri[i];
		}
		// Tested after decoding, so that "%00" is caught as well. PATH_MAX counts the closing NUL,
		// so the longest path accepted has PATH_MAX - 1 bytes.
		if (path->back() == '\0' || path->size() >= PATH_MAX)
			return false; // no file has such a name
	}
	return true;
}
