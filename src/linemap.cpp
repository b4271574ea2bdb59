/*
 * Maps a byte of the checked text to the file, line and column it stands for. mapfile walks the
 * text once and records its line breaks and, for each line marker, a mark from which the lines
 * below it count; both arrays fill in text order, so the lookups can search them by halves. A
 * successful mapfile must come before any lookup, and the text and name it was given must outlive
 * the map, which points into them.
 */
#include "linemap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "getnum.h"
#include "util.h"

namespace {

void blanks(const char **pp)
{
	while (blank(**pp))
		++*pp;
}

// Read decimal digits at *pp into *v; false if there are none.
bool number(const char **pp, size_t *v)
{
	uint64_t n;
	if (readdec(pp, &n) == 0)
		return false;
	*v = static_cast<size_t>(n);
	return true;
}

// The line index (from 0) of p.
size_t tlineof(const linemap *m, const char *p)
{
	return static_cast<size_t>(std::lower_bound(m->breaks, m->breaks + m->nbreaks, p) -
	                           m->breaks);
}

const mark &markof(const linemap *m, size_t tline)
{
	const mark *k = std::upper_bound(m->marks, m->marks + m->nmarks, tline,
	                                 [](size_t t, const mark &x) { return t < x.tline; });
	return k[-1];
}

// Read a line marker at p, the start of line tline, whose end is le; false
// if there is none there or memory ran out.
bool readmark(linemap *m, const char *p, const char *le, size_t tline, bool *ok)
{
	p++; // the '#'
	blanks(&p);
	if (std::strncmp(p, "line", 4) == 0 && blank(p[4]))
		p += 4, blanks(&p);
	size_t n;
	if (!number(&p, &n) || (p < le && !blank(*p)))
		return false;
	blanks(&p);
	const mark cur = markof(m, tline); // a copy: marks may move as they grow
	const char *file = cur.file;
	size_t filelen = cur.filelen;
	if (p < le && *p == '"') {
		size_t start = m->namelen;
		for (p++; p < le && *p != '"'; p++) {
			// A backslash makes the next byte literal, so an escaped quote does not end the name.
			if (*p == '\\' && p + 1 < le)
				p++;
			m->names[m->namelen++] = *p;
		}
		if (p == le) {
			m->namelen = start;
			return false; // no closing quote: not a marker
		}
		p++;
		file = m->names + start;
		filelen = m->namelen - start;
	}
	size_t chain = cur.chain;
	for (size_t flag; blanks(&p), p < le && number(&p, &flag);) {
		if (flag == 1) { // entering file from the line that includes it
			size_t line = cur.pline + (tline - cur.tline);
			incl *in = grow(&m->incls, &m->nincls, &m->capincls);
			if (in == nullptr)
				return *ok = false;
			*in = {cur.file, cur.filelen, line, chain};
			chain = m->nincls - 1;
		} else if (flag == 2) { // back in the file that included the last
			// Entry 0 is its own parent, so a return with no entry before it stays at 0.
			chain = m->incls[chain].parent;
		}
	}
	// The number in a marker is that of the line below it, hence tline + 1.
	mark *k = grow(&m->marks, &m->nmarks, &m->capmarks);
	if (k == nullptr)
		return *ok = false;
	*k = {tline + 1, n, file, filelen, chain};
	return true;
}

} // namespace

bool mapfile(linemap *m, const char *name, size_t len, const char *text, const char *end,
             bool markers)
{
	m->text = text;
	m->end = end;
	m->nbreaks = m->nmarks = m->nincls = m->namelen = 0;
	// Names copied out of the text cannot outgrow it, so this buffer does not move while markers
	// are read, and marks can point into it.
	size_t need = static_cast<size_t>(end - text) + 1;
	if (m->capnames < need) {
		void *p = std::realloc(m->names, need);
		if (p == nullptr)
			return false;
		m->names = static_cast<char *>(p);
		m->capnames = need;
	}
	if (grow(&m->marks, &m->nmarks, &m->capmarks) == nullptr ||
	    grow(&m->incls, &m->nincls, &m->capincls) == nullptr)
		return false;
	m->marks[0] = {0, 1, name, len, 0};
	m->incls[0] = {nullptr, 0, 0, 0};
	bool ok = true;
	for (const char *ls = text; ok;) {
		const char *nl = static_cast<const char *>(std::memchr(ls, '\n', end - ls));
		const char *le = nl != nullptr ? nl : end;
		// nbreaks is still this line's index here, as its own break is added further down.
		if (markers && *ls == '#' && ls < le)
			readmark(m, ls, le, m->nbreaks, &ok);
		if (nl == nullptr)
			break;
		const char **b = grow(&m->breaks, &m->nbreaks, &m->capbreaks);
		if (b == nullptr)
			return false;
		*b = nl;
		ls = nl + 1;
	}
	return ok;
}

void freemap(linemap *m)
{
	std::free(m->breaks);
	std::free(m->marks);
	std::free(m->incls);
	std::free(m->names);
	*m = linemap{};
}

where placeof(const linemap *m, const char *p)
{
	size_t tl = tlineof(m, p);
	const mark &k = markof(m, tl);
	const char *ls = tl == 0 ? m->text : m->breaks[tl - 1] + 1;
	// Columns count bytes from 1.
	return {k.file, k.filelen, k.pline + (tl - k.tline), static_cast<size_t>(p - ls) + 1};
}

void lineof(const linemap *m, const char *p, const char **ls, const char **le)
{
	size_t tl = tlineof(m, p);
	*ls = tl == 0 ? m->text : m->breaks[tl - 1] + 1;
	*le = tl == m->nbreaks ? m->end : m->breaks[tl];
}

// Compares addresses: the first mark is mapfile's own, and a marker adds another.
bool moved(const linemap *m, const char *p) { return &markof(m, tlineof(m, p)) != m->marks; }

size_t chainof(const linemap *m, const char *p) { return markof(m, tlineof(m, p)).chain; }

const incl &inclusion(const linemap *m, size_t c) { return m->incls[c]; }
