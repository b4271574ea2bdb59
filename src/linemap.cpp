#include "linemap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "expand.h"

namespace {

// A line marker: the checked lines from tline on (counted from 0) are lines
// pline on of file, inside inclusion chain.
struct mark {
	size_t tline;
	size_t pline;
	const char *file;
	size_t filelen;
	size_t chain;
};

// An inclusion: the file and line of the #include, and the inclusion that
// file itself is in.
struct incl {
	const char *file;
	size_t filelen;
	size_t line;
	size_t parent;
};

const char *text, *end;
const char *breaks[TEXTMAX]; // the line breaks of the text, in order
size_t nbreaks;
mark *marks; // marks[0] is the checked file itself
size_t nmarks, capmarks;
incl *incls; // incls[0] is no inclusion
size_t nincls, capincls;
char names[TEXTMAX]; // file names from markers, unescaped
size_t namelen;

template <typename T> T *more(T **a, size_t *n, size_t *cap)
{
	if (*n == *cap) {
		size_t c = *cap == 0 ? 16 : 2 * *cap;
		void *p = std::realloc(*a, c * sizeof(T));
		if (p == nullptr)
			return nullptr;
		*a = static_cast<T *>(p);
		*cap = c;
	}
	return &(*a)[(*n)++];
}

void blanks(const char **pp)
{
	while (isblank(**pp))
		++*pp;
}

// Read decimal digits at *pp into *v; false if there are none.
bool number(const char **pp, size_t *v)
{
	const char *p = *pp;
	size_t n = 0;
	for (; *p >= '0' && *p <= '9'; p++)
		n = n * 10 + static_cast<size_t>(*p - '0');
	if (p == *pp)
		return false;
	*pp = p;
	*v = n;
	return true;
}

// The line index (from 0) of p.
size_t tlineof(const char *p)
{
	return static_cast<size_t>(std::lower_bound(breaks, breaks + nbreaks, p) - breaks);
}

const mark &markof(size_t tline)
{
	const mark *m = std::upper_bound(marks, marks + nmarks, tline,
	                                 [](size_t t, const mark &k) { return t < k.tline; });
	return m[-1];
}

// Read a line marker at p, the start of line tline, whose end is le; false
// if there is none there or memory ran out.
bool readmark(const char *p, const char *le, size_t tline, bool *ok)
{
	p++; // the '#'
	blanks(&p);
	if (std::strncmp(p, "line", 4) == 0 && isblank(p[4]))
		p += 4, blanks(&p);
	size_t n;
	if (!number(&p, &n) || (p < le && !isblank(*p)))
		return false;
	blanks(&p);
	const mark &cur = markof(tline);
	const char *file = cur.file;
	size_t filelen = cur.filelen;
	if (p < le && *p == '"') {
		size_t start = namelen;
		for (p++; p < le && *p != '"'; p++) {
			if (*p == '\\' && p + 1 < le)
				p++;
			names[namelen++] = *p;
		}
		if (p == le)
			return false; // no closing quote: not a marker
		p++;
		file = names + start;
		filelen = namelen - start;
	}
	size_t chain = cur.chain;
	for (size_t flag; blanks(&p), p < le && number(&p, &flag);) {
		if (flag == 1) { // entering file from the line that includes it
			size_t line = cur.pline + (tline - cur.tline);
			incl *in = more(&incls, &nincls, &capincls);
			if (in == nullptr)
				return *ok = false;
			*in = {cur.file, cur.filelen, line, chain};
			chain = nincls - 1;
		} else if (flag == 2) { // back in the file that included the last
			chain = incls[chain].parent;
		}
	}
	mark *m = more(&marks, &nmarks, &capmarks);
	if (m == nullptr)
		return *ok = false;
	*m = {tline + 1, n, file, filelen, chain};
	return true;
}

} // namespace

bool mapfile(const char *name, size_t len, const char *t, const char *e, bool markers)
{
	text = t;
	end = e;
	nbreaks = nmarks = nincls = namelen = 0;
	if (more(&marks, &nmarks, &capmarks) == nullptr ||
	    more(&incls, &nincls, &capincls) == nullptr)
		return false;
	marks[0] = {0, 1, name, len, 0};
	incls[0] = {nullptr, 0, 0, 0};
	bool ok = true;
	for (const char *ls = text; ok;) {
		const char *nl = static_cast<const char *>(std::memchr(ls, '\n', end - ls));
		const char *le = nl != nullptr ? nl : end;
		if (markers && *ls == '#' && ls < le)
			readmark(ls, le, nbreaks, &ok);
		if (nl == nullptr)
			break;
		breaks[nbreaks++] = nl;
		ls = nl + 1;
	}
	return ok;
}

where placeof(const char *p)
{
	size_t tl = tlineof(p);
	const mark &m = markof(tl);
	const char *ls = tl == 0 ? text : breaks[tl - 1] + 1;
	return {m.file, m.filelen, m.pline + (tl - m.tline), static_cast<size_t>(p - ls) + 1};
}

void lineof(const char *p, const char **ls, const char **le)
{
	size_t tl = tlineof(p);
	*ls = tl == 0 ? text : breaks[tl - 1] + 1;
	*le = tl == nbreaks ? end : breaks[tl];
}

bool moved(const char *p) { return &markof(tlineof(p)) != marks; }

size_t chainof(const char *p) { return markof(tlineof(p)).chain; }

void putchain(FILE *f, size_t c)
{
	std::fputs("In file included from ", f);
	for (;;) {
		putesc(f, incls[c].file, incls[c].filelen);
		std::fprintf(f, ":%zu", incls[c].line);
		c = incls[c].parent;
		if (c == 0)
			break;
		std::fputs(",\n                 from ", f);
	}
	std::fputs(":\n", f);
}
