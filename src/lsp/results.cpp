#include "lsp/results.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "base/chars.h"
#include "check/layout.h"
#include "check/run.h"
#include "lsp/flags.h"
#include "lsp/signature.h"
#include "map/linemap.h"
#include "places/places.h"

// The check's state, about 3 MiB, kept from one run to the next; and what
// the listing's step needs of the last check: the files read, by the name
// cpp gave each, the document's name in the map and in placing, and the
// document lent.
struct bufchecks {
	checkrun run;
	std::unordered_map<std::string, uint32_t> named;
	std::string docname;
	const doctext *lent;
};

namespace {

// cpp's names for its standard input, which is the document, and for the
// definitions of its command line, which placing reads from what the
// server lends it
constexpr char STDIN[] = "<stdin>";
constexpr char CMDLINE[] = "<command-line>";

// The index in res->files of the file named (len bytes) as cpp named it
// from dir: 0 for the document and for cpp's own "<built-in>" and
// "<command-line>".
uint32_t fileof(bufchecks *b, results *res, const char *file, size_t len, const std::string &dir)
{
	std::string name(file, len);
	if (auto k = b->named.find(name); k != b->named.end())
		return k->second;
	uint32_t i = 0;
	if (name != res->files[0] && (name.empty() || name[0] != '<')) {
		std::string path = normalpath(dir, name);
		while (i < res->files.size() && res->files[i] != path)
			i++;
		if (i == res->files.size())
			res->files.push_back(path);
	}
	b->named.emplace(std::move(name), i);
	return i;
}

// A place as a range of the client's units; a range that goes on past its
// line ends there.
lsloc locof(bufchecks *b, results *res, const place &pl, const std::string &dir, bool utf8)
{
	lsloc l{fileof(b, res, pl.file, pl.filelen, dir), 0, 0, 0, 0};
	std::string name(pl.file, pl.filelen);
	if (name != res->files[0] && !name.empty() && name[0] == '<')
		return l; // cpp's own: the document's start
	l.l0 = l.l1 = pl.line > 0 ? static_cast<uint32_t>(pl.line - 1) : 0;
	if (pl.ls == nullptr)
		return l;
	const char *le = lineend(pl.ls, pl.le);
	size_t c = pl.col > 0 ? pl.col - 1 : 0;
	const char *from = pl.ls + (c < static_cast<size_t>(le - pl.ls) ? c : le - pl.ls);
	const char *to = from + (pl.len < static_cast<size_t>(le - from) ? pl.len : le - from);
	l.c0 = units(pl.ls, from, utf8);
	l.c1 = l.c0 + units(from, to, utf8);
	return l;
}

// Line l (from 1; 0 counts as 1) of the document, whole.
lsloc wholeline(const doctext &d, size_t line, bool utf8)
{
	uint32_t l = line > 0 ? static_cast<uint32_t>(line - 1) : 0;
	const char *ls, *le;
	return {0, l, 0, l, docline(&d, l, &ls, &le) ? units(ls, le, utf8) : 0};
}

// A line marker of the document's own ("# N "FILE"" or "#line N "FILE""):
// its line (from 0), the line number it gives, and the file it names.
struct ownmarker {
	uint32_t at;
	size_t n;
	std::string_view file;
};

// The document's own line markers, in one pass over it.
std::vector<ownmarker> ownmarkers(const doctext &d)
{
	std::vector<ownmarker> v;
	for (size_t l = 0; l < d.starts.size(); l++) {
		const char *p, *le;
		if (!docline(&d, l, &p, &le))
			break;
		auto blanks = [&] {
			while (p < le && (*p == ' ' || *p == '\t'))
				p++;
		};
		blanks();
		if (p == le || *p++ != '#')
			continue;
		blanks();
		if (le - p > 4 && std::strncmp(p, "line", 4) == 0)
			p += 4, blanks();
		size_t n = 0;
		const char *digits = p;
		while (p < le && *p >= '0' && *p <= '9' && n < SIZE_MAX / 10)
			n = n * 10 + static_cast<size_t>(*p++ - '0');
		if (p == digits)
			continue;
		blanks();
		const char *q =
		        p < le && *p == '"'
		                ? static_cast<const char *>(std::memchr(p + 1, '"', le - p - 1))
		                : nullptr;
		if (q != nullptr)
			v.push_back({static_cast<uint32_t>(l), n,
			             std::string_view(p + 1, static_cast<size_t>(q - p - 1))});
	}
	return v;
}

// The line (from 0) of the document's own marker that sets file, as line
// (from 1) of it comes after: the last that numbers it no later, else the
// first; 0 if none names it.
uint32_t markerline(const std::vector<ownmarker> &ms, std::string_view file, size_t line)
{
	const ownmarker *first = nullptr, *best = nullptr;
	for (const ownmarker &k : ms) {
		if (k.file != file)
			continue;
		first = first != nullptr ? first : &k;
		if (k.n <= line)
			best = &k;
	}
	return best != nullptr ? best->at : first != nullptr ? first->at : 0;
}

// What a fix-it does, in words, for a quick fix's title.
std::string fixtitle(const report *r, const diag &d)
{
	std::string t;
	for (size_t k = 0; k < d.nfix; k++) {
		const fixit &x = fixesof(r, d)[k];
		std::string was(x.at, x.len), now(x.text, x.textlen);
		if (!t.empty())
			t += ", ";
		if (x.len == 0)
			t += "insert '" + now + "'";
		else if (x.textlen == 0)
			t += "delete '" + was + "'";
		else
			t += "replace '" + was + "' with '" + now + "'";
	}
	if (!t.empty())
		t[0] = static_cast<char>(t[0] - 'a' + 'A');
	return t;
}

// Add the fix-its of x, each certain in the file as written, to y.
void addfixes(bufchecks *b, lsdiag *y, const diag &x, results *res, const std::string &dir,
              bool utf8)
{
	const report *r = &b->run.rep;
	for (size_t k = 0; k < x.nfix; k++) {
		const fixit &fix = fixesof(r, x)[k];
		y->fixes.push_back(
		        {locof(b, res, fix.pl, dir, utf8), std::string(fix.text, fix.textlen)});
	}
	if (x.nfix > 0)
		y->fixtitle += (y->fixtitle.empty() ? "" : "; ") + fixtitle(r, x);
}

// The diagnostics, each with its notes; a note's fix-its fix the mistake
// its diagnostic is about, and are the diagnostic's quick fix.
void copydiags(bufchecks *b, const doctext &d, const std::string &dir, bool utf8, results *res)
{
	const report &rep = b->run.rep;
	const linemap &map = b->run.map;
	size_t more = 0;                // those past DIAGMAX
	std::vector<ownmarker> markers; // found when first needed
	bool marked = false;
	diagwalk w{};
	for (const diag *pd; (pd = nextdiag(&rep, &w)) != nullptr;) {
		const diag &x = *pd;
		if (x.kind != NOTE && res->diags.size() == DIAGMAX)
			more++;
		if (more > 0)
			continue;
		if (x.kind == NOTE) {
			if (res->diags.empty())
				continue;
			lsdiag &y = res->diags.back();
			y.notes.push_back(
			        {locof(b, res, x.pl, dir, utf8), std::string(words(&rep, x))});
			addfixes(b, &y, x, res, dir, utf8);
			continue;
		}
		lsdiag y{};
		y.at = locof(b, res, x.pl, dir, utf8);
		y.severity = x.kind == ERROR || x.promoted ? 1 : 2;
		y.code = x.w != NWARN        ? WARNNAMES[x.w]
		         : x.fault != NFAULT ? FAULTRULES[x.fault][0]
		                             : "";
		y.msg = words(&rep, x);
		if (x.kind == ERROR) // zelto01's own words: the data, not the sentence
			y.zmsg = zwords(&rep, x, false);
		y.unnecessary = x.w == WREMOVED || x.w == WSTART;
		addfixes(b, &y, x, res, dir, utf8);
		// the check's guess of the keyword meant gives no fix-it, which a
		// tool would make unasked; the editor offers it, for the user to take
		if (x.w == WUNKNOWN && x.pl.exact && x.pl.len == KEYLEN) {
			y.fixes.push_back({y.at, "zelto4("});
			y.fixtitle =
			        "Replace '" + std::string(x.pl.at, KEYLEN) + "' with 'zelto4('";
		}
		y.included = y.at.file != 0;
		if (y.included && x.pl.chain == 0) { // a file the document's own line marker names
			if (!marked) {
				markers = ownmarkers(d);
				marked = true;
			}
			uint32_t l = markerline(markers, std::string_view(x.pl.file, x.pl.filelen),
			                        x.pl.line);
			y.incl = wholeline(d, l + 1, utf8);
		} else if (y.included) { // the way there: the outermost step is the document's
			size_t steps[CHAINSHOWN], skipped;
			size_t n = shownchain(&map, x.pl.chain, steps, &skipped);
			y.incl = wholeline(d, inclusion(&map, steps[n - 1]).line, utf8);
			for (size_t k = 0; k + 1 < n; k++) {
				const incl &in = inclusion(&map, steps[k]);
				uint32_t line =
				        in.line > 0 ? static_cast<uint32_t>(in.line - 1) : 0;
				y.via.push_back({fileof(b, res, in.file, in.filelen, dir), line, 0,
				                 line, 0});
			}
		}
		res->diags.push_back(std::move(y));
	}
	if (more > 0) {
		lsdiag y{};
		y.severity = 3;
		y.msg = std::to_string(more) +
		        " more diagnostics are not shown: zelto01-check shows " + "them all";
		res->diags.push_back(std::move(y));
	}
}

// Keep the NUL-terminated s in res's strings, each path in it under the
// workspace folder given from there ("src/a.S:3:1").
lsspan keep(results *res, const char *s)
{
	size_t at = res->strings.size();
	fromroot(&res->strings, s, res->root);
	return {static_cast<uint32_t>(at), static_cast<uint32_t>(res->strings.size() - at)};
}

// The routine a frame set at line l (from 0) of d is in, for the outline:
// the name of the nearest label above it, within 200 lines ("name:", but
// not a local one as "1:" or ".Lname:", or a macro's use that starts one,
// as SYM_FUNC_START(name)), and its line into *at (l if none); empty if
// none.
std::string routineof(const doctext &d, uint32_t l, uint32_t *at)
{
	*at = l;
	for (uint32_t k = l + 1; k-- > 0 && l - k < 200;) {
		const char *p, *le;
		if (!docline(&d, k, &p, &le))
			continue;
		while (p < le && (*p == ' ' || *p == '\t'))
			p++;
		const char *n = p;
		while (p < le && (namechar(*p) || *p == '.' || *p == '$'))
			p++;
		if (p == n || digit(*n) || (p - n > 2 && n[0] == '.' && n[1] == 'L'))
			continue;
		std::string name(n, static_cast<size_t>(p - n));
		if (p < le && *p == ':')
			return *at = k, name;
		bool starts = name.find("START") != std::string::npos || name == "ENTRY";
		if (starts && p < le && *p == '(') {
			const char *a = ++p;
			while (p < le && (namechar(*p) || *p == '.' || *p == '$'))
				p++;
			if (p > a && p < le && (*p == ')' || *p == ','))
				return *at = k, std::string(a, static_cast<size_t>(p - a));
		}
	}
	return "";
}

// The first line of a layout inserted as a comment just above line at,
// as "Insert the layout as a comment" writes it: "/*" then " * " lines
// then " */", or "# " lines, their first a block's heading ("f: frame
// 16..31", "reservations"), a line of "+---+" below it; at if there is
// none.
uint32_t drawnabove(const doctext &d, uint32_t at)
{
	auto line = [&](uint32_t k) {
		const char *p, *le;
		return docline(&d, k, &p, &le) ? std::string_view(p, static_cast<size_t>(le - p))
		                               : std::string_view();
	};
	auto heading = [](std::string_view h, std::string_view rule) {
		size_t colon = h.find(": ");
		std::string_view what = colon != std::string_view::npos ? h.substr(colon + 2) : h;
		return (what.starts_with("frame ") || what == "reservations") &&
		       rule.find("+-") != std::string_view::npos;
	};
	if (at == 0)
		return at;
	if (line(at - 1) == " */") { // back to its "/*"
		for (uint32_t k = at - 1; k-- > 0 && at - k < 4096;)
			if (line(k) == "/*")
				return k + 2 < at && line(k + 1).starts_with(" * ") &&
				                       heading(line(k + 1).substr(3), line(k + 2))
				               ? k
				               : at;
		return at;
	}
	uint32_t k = at;
	while (k > 0 && at - k < 4096 && line(k - 1).starts_with("# "))
		k--;
	return k + 1 < at && heading(line(k).substr(2), line(k + 1)) ? k : at;
}

void copylisting(bufchecks *b, const doctext &d, const std::string &dir, bool utf8, results *res)
{
	const listing &lst = b->run.lst;
	const char *first = firstzero(&lst);
	int32_t depth[NSTK] = {};
	int32_t frame = -1;
	char words[512];
	res->entries.reserve(lst.n);
	res->strings.reserve(lst.n * 80);
	for (size_t i = 0; i < lst.n; i++) {
		const listentry &x = lst.e[i];
		const liststep &r = x.r;
		lsentry y{};
		y.at = locof(b, res, lst.reqs[x.pl].pl, dir, utf8);
		y.kind = static_cast<uint8_t>(r.kind);
		y.removed = x.removed || (r.kind == 0 && r.z != first);
		y.failed = x.failed;
		label(x, y.removed, words, sizeof words);
		y.label = keep(res, words);
		describe(&lst, x, first, words, sizeof words);
		y.words = keep(res, words);
		y.push = y.frame = y.drawn = -1;
		if (x.failed) { // at fault: it did nothing
		} else if (!y.removed && r.kind == 1) {
			if (r.pushes > 0)
				depth[r.stack] =
				        static_cast<int32_t>(static_cast<uint32_t>(depth[r.stack]) +
				                             static_cast<uint32_t>(r.pushes));
		} else if (!y.removed && r.kind == 2) {
			// the push, found by its keyword: the entries are in text order
			const listentry *p = std::lower_bound(
			        lst.e, lst.e + i, x.pushedat,
			        [](const listentry &e, const char *z) { return e.r.z < z; });
			y.push = p < lst.e + i && p->r.z == x.pushedat
			                 ? static_cast<int32_t>(p - lst.e)
			                 : -1;
			depth[r.stack] =
			        static_cast<int32_t>(static_cast<uint32_t>(depth[r.stack]) - 1u);
		} else if (!y.removed && r.kind == 3) {
			frame = static_cast<int32_t>(i);
			lsframe fr{{0, 0}, y.at.l0, 0, y.at.l0};
			if (y.at.file == 0) {
				fr.routine =
				        keep(res, routineof(d, y.at.l0, &fr.routineat).c_str());
				fr.drawnat = drawnabove(d, fr.routineat);
			}
			y.drawn = static_cast<int32_t>(res->frames.size());
			res->frames.push_back(fr);
		} else if (!y.removed && r.kind == 4) {
			y.frame = frame;
		}
		std::memcpy(y.depth, depth, sizeof depth);
		y.fbase = r.fbase;
		y.sz = r.sz;
		res->entries.push_back(y);
	}
}

// Each frame's layout, drawn, for its "zelto3(": each block once, in a
// string of its own (a 1 MiB text draws thousands).
void copypictures(bufchecks *b, results *res)
{
	const listing &lst = b->run.lst;
	layout y{};
	if (makelayout(&lst, &y)) {
		std::vector<uint32_t> drawn(y.nblocks, 0); // each block's in res->pictures, plus 1
		for (size_t i = 0; i < res->entries.size() && i < lst.n; i++) {
			lsentry &e = res->entries[i];
			if (e.drawn < 0 || y.ebox[i] == NONE) // a frame's, that the layout holds
				continue;
			size_t bl = y.boxes[y.ebox[i]].block;
			if (drawn[bl] == 0) {
				char *buf = nullptr;
				size_t len = 0;
				FILE *f = open_memstream(&buf, &len);
				if (f == nullptr)
					break;
				bool ok = printblock(f, &lst, &y, bl, false);
				std::fclose(f);
				if (ok && buf != nullptr) {
					// at most len bytes: paths from the root are shorter
					res->pictures.emplace_back();
					res->pictures.back().reserve(len);
					fromroot(&res->pictures.back(), std::string_view(buf, len),
					         res->root);
					drawn[bl] = static_cast<uint32_t>(res->pictures.size());
				}
				std::free(buf);
			}
			res->frames[static_cast<size_t>(e.drawn)].picture = drawn[bl];
		}
	}
	freelayout(&y);
}

// At most this many "#define"s of a name are shown.
constexpr size_t DEFINESMAX = 8;

// Call fn with the place of the name and the line of each of the first
// DEFINESMAX "#define"s of name in the files cpp read that placing can
// read, until it returns true.
template <typename F> void eachdefine(sources *s, const linemap *m, std::string_view name, F fn)
{
	size_t first, n = definesof(s, m, name.data(), name.size(), &first);
	for (size_t k = first; k < first + n && k < first + DEFINESMAX; k++) {
		place pl;
		const char *text;
		size_t len;
		if (defineline(s, k, &pl, &text, &len) && fn(pl, std::string(text, len)))
			return;
	}
}

// The "#define"s, in the files cpp read, of every name the document d
// holds, each with its signature if it makes a directive.
void copymacros(bufchecks *b, const doctext &d, const std::string &dir, bool utf8, results *res)
{
	sources *s = b->run.src;
	const linemap *m = &b->run.map;
	rolefinder rf;
	rf.defineof = [&](std::string_view name) {
		std::string fn;
		eachdefine(s, m, name, [&](const place &, std::string line) {
			defineparts dp;
			if (readdefine(line, &dp) && dp.fn)
				fn = std::move(line);
			return !fn.empty();
		});
		return fn;
	};
	std::unordered_set<std::string_view> seen;
	const std::string &t = d.text;
	for (size_t i = 0; i < t.size();) {
		if (!namestart(t[i]) || (i > 0 && namechar(t[i - 1]))) {
			i++;
			continue;
		}
		size_t e = i;
		while (e < t.size() && namechar(t[e]))
			e++;
		std::string_view name(t.data() + i, e - i);
		i = e;
		if (!seen.insert(name).second)
			continue;
		eachdefine(s, m, name, [&](const place &pl, const std::string &line) {
			if (pl.filelen == 0 || pl.file[0] == '<') // cpp's own: no line to go to
				return false;
			lsmacro x{};
			x.name = std::string(name);
			x.at = locof(b, res, pl, dir, utf8);
			defineparts dp;
			if (readdefine(line, &dp) && dp.fn)
				signatureof(dp, rolesof(&rf, dp), &x);
			res->macros.push_back(std::move(x));
			return false;
		});
	}
	std::stable_sort(res->macros.begin(), res->macros.end(),
	                 [](const lsmacro &a, const lsmacro &y) { return a.name < y.name; });
}

// The directory cpp ran in, where the files its markers name are read, as
// placing takes it: -1 where it cannot be opened, and then none is read.
int opencppdir(const std::string &dir)
{
	return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

void fromroot(std::string *out, std::string_view s, std::string_view root)
{
	for (size_t i = 0; i < s.size();) {
		size_t k = root.empty() ? std::string_view::npos : s.find(root, i);
		if (k == std::string_view::npos) {
			out->append(s.substr(i));
			break;
		}
		bool under = k + root.size() < s.size() && s[k + root.size()] == '/';
		out->append(s.substr(i, under ? k - i : k + root.size() - i));
		i = k + root.size() + under;
	}
}

bufchecks *newbufchecks() { return new (std::nothrow) bufchecks{}; }

void freebufchecks(bufchecks *b)
{
	if (b != nullptr)
		freerun(&b->run);
	delete b;
}

bool checkbuffer(bufchecks *b, const char *text, size_t n, const doctext &d,
                 const std::string &path, const std::string &dir, const checkset &set, bool utf8,
                 results *res)
{
	int64_t version = res->version;
	*res = results{};
	res->version = version;
	res->files.push_back(path);
	res->root = set.root;
	b->named.clear();
	b->lent = nullptr;
	b->docname = path;
	// the editor's own: every diagnostic, through the markers cpp wrote, and
	// the listing for the hints
	checkopts o = set.opts;
	o.maxerrors = 0;
	o.markers = true;
	o.listing = TEXTLIST;
	checkrun *r = &b->run;
	if (!runcheck(r, &o, b->docname.c_str(), text, text + n, false) || r->src == nullptr)
		return false;
	// cpp's "<stdin>" is the document, so every place and word names it
	renamefile(&r->map, STDIN, sizeof STDIN - 1, b->docname.data(), b->docname.size());
	// every file the markers name: what the results rest on, and the files
	// the document includes
	for (size_t k = 1; k < r->map.nmarks; k++) {
		const mark &mk = r->map.marks[k];
		uint32_t i = fileof(b, res, mk.file, mk.filelen, dir);
		const incl &in = inclusion(&r->map, mk.chain);
		bool here = mk.chain != 0 && in.parent == 0 && in.line > 0 &&
		            std::string_view(in.file, in.filelen) == b->docname;
		if (here && i != 0 && (res->includes.empty() || res->includes.back().second != i))
			res->includes.push_back({static_cast<uint32_t>(in.line - 1), i});
	}
	lend(r->src, nullptr, nullptr, 0); // those of the check before
	lend(r->src, b->docname.c_str(), d.text.data(), d.text.size());
	lend(r->src, CMDLINE, set.cmdline.data(), set.cmdline.size());
	int fd = opencppdir(dir);
	runplace(r, fd, false);
	if (fd >= 0)
		close(fd);
	copydiags(b, d, dir, utf8, res);
	b->lent = &d;
	return true;
}

void listbuffer(bufchecks *b, const doctext &d, const std::string &dir, bool utf8, results *res)
{
	if (b->lent == &d) {
		int fd = opencppdir(dir);
		runlisting(&b->run, fd);
		if (b->run.src != nullptr) { // what placing has not read yet is read from dir
			placedir(b->run.src, fd);
			copymacros(b, d, dir, utf8, res);
			placedir(b->run.src, AT_FDCWD);
		}
		if (fd >= 0)
			close(fd);
		if (b->run.listed) {
			copylisting(b, d, dir, utf8, res);
			copypictures(b, res);
		}
	}
	if (b->run.src != nullptr)
		lend(b->run.src, nullptr, nullptr, 0); // the document may go now
	b->lent = nullptr;
}

void failed(const std::string &msg, const std::string &cpperr, const doctext &d, bool utf8,
            results *res, bool repeats)
{
	int64_t version = res->version;
	std::string path = res->files.empty() ? "" : res->files[0];
	*res = results{};
	res->version = version;
	res->files.push_back(path);
	lsdiag top{};
	top.severity = 1;
	top.msg = msg;
	res->diags.push_back(top);
	// cpp's errors on the document: "<stdin>:LINE:COL: error: MESSAGE"
	for (size_t i = 0; i < cpperr.size() && res->diags.size() <= DIAGMAX;) {
		size_t e = cpperr.find('\n', i);
		e = e == std::string::npos ? cpperr.size() : e;
		std::string line = cpperr.substr(i, e - i);
		i = e + 1;
		unsigned long l, c;
		int used = 0;
		if (line.compare(0, 8, "<stdin>:") != 0 ||
		    std::sscanf(line.c_str() + 8, "%lu:%lu: %n", &l, &c, &used) != 2 || used == 0)
			continue;
		std::string rest = line.substr(8 + static_cast<size_t>(used));
		bool err = rest.compare(0, 7, "error: ") == 0 ||
		           rest.compare(0, 13, "fatal error: ") == 0;
		if (!err && rest.compare(0, 9, "warning: ") != 0)
			continue;
		lsdiag x{};
		x.severity = err ? 1 : 2;
		x.code = "cpp";
		x.msg = rest.substr(rest.find(": ") + 2);
		x.at = wholeline(d, l, utf8); // from the column on
		const char *ls, *le;
		if (docline(&d, x.at.l0, &ls, &le))
			x.at.c0 = units(
			        ls,
			        ls + (c > 0 && c - 1 < static_cast<size_t>(le - ls) ? c - 1 : 0),
			        utf8);
		res->diags.push_back(std::move(x));
	}
	// one error for a failure: where cpp's own errors stand on the
	// document, they say it, and msg would say it again
	if (res->diags.size() > 1 && repeats)
		res->diags.erase(res->diags.begin());
}
