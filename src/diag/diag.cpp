#include "diag/diag.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/chars.h"
#include "base/utf8.h"
#include "base/util.h"

namespace {

constexpr size_t WIDE = 120; // the widest excerpt of a source line, in bytes

// Colours as gcc's defaults have them.
// gcc's names for the colours, and their defaults, by colour.
constexpr const char *COLOURNAME[NCOLOUR] = {"note",  "warning",      "error",
                                             "locus", "fixit-insert", "fixit-delete"};
constexpr const char *COLOURDEFAULT[NCOLOUR] = {"01;36", "01;35", "01;31", "01", "32", "31"};
constexpr const char *KINDWORD[] = {"note", "warning", "error"};

// What printing one report needs: where and how.
struct printer {
	FILE *f;
	const textopts *o;
};

// Thousands of diagnostics print a few short pieces each; printf's format
// parsing would cost more than all the rest, so the pieces go out directly,
// as spaces writes its. Here v in decimal, after spaces up to width columns.
void putdec(FILE *f, size_t v, size_t width = 0)
{
	char buf[20], *p = fmtdec(buf, v);
	size_t n = static_cast<size_t>(buf + sizeof buf - p);
	if (width > n)
		spaces(f, width - n);
	std::fwrite(p, 1, n, f);
}

void on(const printer *pr, colour c)
{
	if (pr->o->color)
		std::fprintf(pr->f, "\33[%sm\33[K", pr->o->colours[c]);
}

void off(const printer *pr)
{
	if (pr->o->color)
		std::fputs("\33[m\33[K", pr->f);
}

// The excerpt's window of the line from ls to le: at most WIDE bytes
// around at, one past it at the line's end included.
void window(const char *ls, const char *le, const char *at, const char **from, const char **to)
{
	*from = ls;
	if (static_cast<size_t>(le - ls) > WIDE) {
		*from = static_cast<size_t>(at - ls) > WIDE / 2 ? at - WIDE / 2 : ls;
		if (static_cast<size_t>(le - *from) < WIDE)
			*from = le - WIDE; // hug the end of the line
		if (static_cast<size_t>(at - *from) >= WIDE)
			*from = at - (WIDE - 1); // at is one past the line: keep the caret inside
	}
	*to = static_cast<size_t>(le - *from) > WIDE ? *from + WIDE : le;
}

// Show the bytes from `from` to `to` of a line as they print, and return the
// column that p takes (from 0): a tab runs to the next multiple of 8, a CR
// before the line's end shows nothing, a valid UTF-8 character takes one
// column, and every control or broken byte is one "?".
size_t columns(FILE *f, const char *from, const char *to, const char *le, const char *p)
{
	size_t col = 0;
	const char *stop = to < p ? to : p;
	for (const char *c = from; c < stop;) {
		const char *r = c; // a run of printable ASCII, written at once
		while (r < stop && printable(*r))
			r++;
		if (r > c) {
			if (f != nullptr)
				std::fwrite(c, 1, static_cast<size_t>(r - c), f);
			col += static_cast<size_t>(r - c);
			c = r;
			continue;
		}
		size_t n = u8shown(c, le);
		if (*c == '\t') {
			size_t w = 8 - col % 8;
			col += w;
			if (f != nullptr)
				spaces(f, w);
			c++;
			continue;
		}
		if (*c == '\r' && c + 1 == le) {
			c++;
			continue;
		}
		if (size_t k = putformat(f, c, le)) {
			col += FORMATWIDTH;
			c += k;
			continue;
		}
		if (n == 0 && u8c1(c, le))
			n = 2; // a C1 control as UTF-8: one character, one "?"
		else if (n == 0)
			n = 1;
		if (f != nullptr) {
			if (u8shown(c, le) == 0)
				std::putc('?', f);
			else
				std::fwrite(c, 1, n, f);
		}
		col++;
		c += n;
	}
	return col;
}

size_t digits(size_t v)
{
	size_t n = 1;
	while (v >= 10)
		v /= 10, n++;
	return n;
}

// The source line of d, with the line number in a gutter, a caret line
// under it with the range, and a line for each fix-it on it.
void excerpt(const printer *pr, const report *r, const diag &d, colour kind)
{
	const fixit *fix = fixesof(r, d);
	FILE *f = pr->f;
	const place &pl = d.pl;
	const char *ls = pl.ls, *le = pl.le, *from, *to;
	window(ls, le, pl.at, &from, &to);
	// a window that cuts the line says so with "..." where it does
	size_t lead = from > ls ? 3 : 0;
	size_t gw = digits(pl.line) > 5 ? digits(pl.line) : 5;
	putdec(f, pl.line, gw);
	std::fputs(lead > 0 ? " | ..." : " | ", f);
	columns(f, from, to, le, to);
	if (to < le && !(to + 1 == le && *to == '\r'))
		std::fputs("...", f);
	std::putc('\n', f);
	spaces(f, gw);
	std::fputs(" | ", f);
	size_t c0 = lead + columns(nullptr, from, to, le, pl.at);
	const char *rend = pl.at + pl.len < to ? pl.at + pl.len : to;
	size_t c1 = lead + columns(nullptr, from, to, le, rend);
	spaces(f, c0);
	on(pr, kind); // caret and range in the colour of the diagnostic's kind
	std::putc('^', f);
	for (size_t i = c0 + 1; i < c1; i++)
		std::putc('~', f);
	off(pr);
	std::putc('\n', f);
	for (size_t i = 0; i < d.nfix; i++) {
		const place &x = fix[i].pl;
		if (x.ls != ls || x.at < from || x.at > to)
			continue;
		size_t a = lead + columns(nullptr, from, to, le, x.at);
		spaces(f, gw);
		std::fputs(" | ", f);
		spaces(f, a);
		if (fix[i].textlen > 0) {
			on(pr, CINSERT);
			std::fwrite(fix[i].text, 1, fix[i].textlen, f);
		} else {
			size_t b = lead + columns(nullptr, from, to, le, x.at + x.len);
			on(pr, CDELETE);
			for (size_t k = a; k < (b > a ? b : a + 1); k++)
				std::putc('-', f);
		}
		off(pr);
		std::putc('\n', f);
	}
}

diag *startdiag(diag *d, diagkind kind, const char *at, size_t len)
{
	*d = {};
	d->kind = kind;
	d->at = at;
	d->len = len == 0 ? 1 : len;
	d->w = d->also = NWARN;
	d->fault = NFAULT;
	return d;
}

// Make room in r's words for n bytes more; false if memory ran out (then
// r->full is set).
bool wordroom(report *r, size_t n)
{
	if (r->capwords - r->nwords >= n)
		return true;
	size_t c = r->capwords == 0 ? 4096 : r->capwords;
	while (c - r->nwords < n)
		c *= 2;
	void *p = c <= UINT32_MAX ? std::realloc(r->words, c) : nullptr;
	if (p == nullptr) {
		r->full = true;
		return false;
	}
	r->words = static_cast<char *>(p);
	r->capwords = c;
	return true;
}

// Keep the n bytes at s in r's words, at *at and *len; none if memory ran
// out (then r->full is set).
void keepwords(report *r, uint32_t *at, uint32_t *len, const char *s, size_t n)
{
	*at = *len = 0;
	if (!wordroom(r, n))
		return;
	std::memcpy(r->words + r->nwords, s, n);
	*at = static_cast<uint32_t>(r->nwords);
	*len = static_cast<uint32_t>(n);
	r->nwords += n;
}

} // namespace

diag *newdiag(report *r, diagkind kind, const char *at, size_t len)
{
	diag *d = grow(&r->diags, &r->ndiags, &r->cap);
	if (d == nullptr) {
		r->full = true;
		return nullptr;
	}
	return startdiag(d, kind, at, len);
}

diag *sharednote(report *r, const char *at)
{
	diag *d = grow(&r->notes, &r->nnotes, &r->capnotes);
	return d == nullptr ? nullptr : startdiag(d, NOTE, at, 1);
}

void vwords(report *r, diag *d, const char *fmt, va_list ap)
{
	constexpr size_t MOST = 200; // with the NUL that is not kept
	d->msgat = d->msglen = 0;
	if (!wordroom(r, MOST))
		return;
	int n = std::vsnprintf(r->words + r->nwords, MOST, fmt, ap);
	d->msgat = static_cast<uint32_t>(r->nwords);
	d->msglen = static_cast<uint32_t>(n < 0 ? 0 : std::min(static_cast<size_t>(n), MOST - 1));
	r->nwords += d->msglen;
}

void setwords(report *r, diag *d, const char *s, size_t n)
{
	keepwords(r, &d->msgat, &d->msglen, s, n);
}

void setzwords(report *r, diag *d, const char *s, size_t n)
{
	keepwords(r, &d->zat, &d->zlen, s, n);
}

void addfix(report *r, diag *d, const char *at, size_t len, const char *text, size_t textlen)
{
	if (d == nullptr || d->nfix == 2 || textlen > sizeof r->fixes[0].text ||
	    (d->nfix > 0 && d->fixat + d->nfix != r->nfixes))
		return;
	size_t n = r->nfixes;
	fixit *x = grow(&r->fixes, &r->nfixes, &r->capfixes);
	if (x == nullptr)
		return;
	if (d->nfix == 0)
		d->fixat = static_cast<uint32_t>(n);
	d->nfix++;
	x->at = at;
	x->len = len;
	std::memcpy(x->text, text, textlen);
	x->textlen = textlen;
}

bool reservereport(report *r, size_t n, size_t bytes)
{
	if (n > r->cap) {
		void *p = std::realloc(r->diags, n * sizeof(diag));
		if (p == nullptr)
			return false;
		r->diags = static_cast<diag *>(p);
		r->cap = n;
	}
	if (!wordroom(r, bytes)) {
		r->full = false; // nothing is missing yet: the caller says so
		return false;
	}
	return true;
}

void clearreport(report *r)
{
	r->ndiags = r->nwords = r->nfixes = r->nnotes = r->nrefs = 0;
	r->status = 0;
	r->stopped = r->full = false;
}

bool trimreport(report *r)
{
	size_t e = 0;
	while (e < r->ndiags && r->diags[e].kind != ERROR)
		e++;
	if (e == r->ndiags)
		return false;
	size_t end = e + 1;
	while (end < r->ndiags && r->diags[end].kind == NOTE)
		end++;
	if (e == 0 && end == r->ndiags)
		return false;
	// their words and fix-its, each a run of its array: moved to its start
	size_t w0 = SIZE_MAX, w1 = 0, f0 = SIZE_MAX, f1 = 0;
	for (size_t k = e; k < end; k++) {
		const diag &d = r->diags[k];
		w0 = std::min<size_t>({w0, d.msgat, d.zlen > 0 ? d.zat : d.msgat});
		w1 = std::max<size_t>({w1, size_t{d.msgat} + d.msglen, size_t{d.zat} + d.zlen});
		if (d.nfix > 0) {
			f0 = std::min<size_t>(f0, d.fixat);
			f1 = std::max<size_t>(f1, size_t{d.fixat} + d.nfix);
		}
	}
	f0 = f0 == SIZE_MAX ? 0 : f0;
	f1 = f1 < f0 ? f0 : f1;
	std::memmove(r->diags, r->diags + e, (end - e) * sizeof(diag));
	std::memmove(r->words, r->words + w0, w1 - w0);
	std::memmove(r->fixes, r->fixes + f0, (f1 - f0) * sizeof(fixit));
	r->ndiags = end - e;
	r->nwords = w1 - w0;
	r->nfixes = f1 - f0;
	for (size_t k = 0; k < r->ndiags; k++) {
		diag &d = r->diags[k];
		d.msgat -= static_cast<uint32_t>(w0);
		d.zat = d.zlen > 0 ? d.zat - static_cast<uint32_t>(w0) : 0;
		d.fixat = d.nfix > 0 ? d.fixat - static_cast<uint32_t>(f0) : 0;
	}
	// shrunk where the system lets it: a failed shrink keeps the block as it is
	if (void *p = std::realloc(r->diags, r->ndiags * sizeof(diag)); p != nullptr)
		r->diags = static_cast<diag *>(p), r->cap = r->ndiags;
	if (void *p = std::realloc(r->words, r->nwords > 0 ? r->nwords : 1); p != nullptr)
		r->words = static_cast<char *>(p), r->capwords = r->nwords > 0 ? r->nwords : 1;
	if (void *p = std::realloc(r->fixes, (r->nfixes > 0 ? r->nfixes : 1) * sizeof(fixit));
	    p != nullptr)
		r->fixes = static_cast<fixit *>(p), r->capfixes = r->nfixes > 0 ? r->nfixes : 1;
	r->full = true;
	return true;
}

void freereport(report *r)
{
	std::free(r->diags);
	std::free(r->words);
	std::free(r->fixes);
	std::free(r->notes);
	std::free(r->refs);
	*r = {};
}

const diag *nextdiag(const report *r, diagwalk *w)
{
	if (w->i > 0) {
		const diag &d = r->diags[w->i - 1];
		if (w->k < d.nnotes)
			return &r->notes[r->refs[d.noteat + w->k++]];
	}
	if (w->i == r->ndiags)
		return nullptr;
	w->k = 0;
	return &r->diags[w->i++];
}

void readcolours(textopts *o, const char *spec)
{
	for (size_t k = 0; k < NCOLOUR; k++)
		std::strcpy(o->colours[k], COLOURDEFAULT[k]);
	if (spec == nullptr)
		return;
	if (*spec == '\0') {
		o->color = false;
		return;
	}
	for (const char *p = spec; *p != '\0';) {
		const char *e = std::strchr(p, ':');
		size_t n = e != nullptr ? static_cast<size_t>(e - p) : std::strlen(p);
		const char *eq = static_cast<const char *>(std::memchr(p, '=', n));
		for (size_t k = 0; eq != nullptr && k < NCOLOUR; k++) {
			size_t name = static_cast<size_t>(eq - p), len = n - name - 1;
			if (std::strlen(COLOURNAME[k]) != name ||
			    std::memcmp(p, COLOURNAME[k], name) != 0 || len >= sizeof o->colours[k])
				continue;
			bool sgr = true; // never anything but an SGR's digits: no other escape
			for (size_t i = 0; sgr && i < len; i++)
				sgr = digit(eq[1 + i]) || eq[1 + i] == ';';
			if (sgr) {
				std::memcpy(o->colours[k], eq + 1, len);
				o->colours[k][len] = '\0';
			}
		}
		p += n + (e != nullptr);
	}
}

void spaces(FILE *f, size_t n)
{
	static const char blank[] = "                                ";
	for (; n > sizeof blank - 1; n -= sizeof blank - 1)
		std::fwrite(blank, 1, sizeof blank - 1, f);
	std::fwrite(blank, 1, n, f);
}

namespace {

// As putesc, inside the quotes of a "fix-it:" line: '"' and '\\' as "\\\""
// and "\\\\".
void putquoted(FILE *f, const char *s, size_t n)
{
	for (const char *e = s + n; s < e;) {
		const char *q = s;
		while (q < e && *q != '"' && *q != '\\')
			q++;
		putesc(f, s, static_cast<size_t>(q - s));
		if (q < e) {
			std::putc('\\', f);
			std::putc(*q++, f);
		}
		s = q;
	}
}

} // namespace

void printchain(FILE *f, const linemap *m, size_t c)
{
	size_t steps[CHAINSHOWN], skipped;
	size_t n = shownchain(m, c, steps, &skipped);
	std::fputs("In file included from ", f);
	for (size_t k = 0; k < n; k++) {
		if (k > 0) {
			std::fputs(",\n                 ", f);
			if (k == n - 1 && skipped > 0) {
				std::putc('[', f);
				putdec(f, skipped);
				std::fputs(" more inclusions],\n                 ", f);
			}
			std::fputs("from ", f);
		}
		const incl &in = inclusion(m, steps[k]);
		putesc(f, in.file, in.filelen);
		std::putc(':', f);
		putdec(f, in.line);
	}
	std::fputs(":\n", f);
}

void printtext(FILE *f, const report *r, const linemap *m, const textopts *o, size_t *chain)
{
	const printer p{f, o};
	const printer *pr = &p;
	diagwalk it{};
	const place *last = nullptr;
	for (const diag *pd; (pd = nextdiag(r, &it)) != nullptr; last = &pd->pl) {
		const diag &d = *pd;
		const place &w = d.pl;
		if (size_t c = w.chain; c != *chain) {
			if (c != 0)
				printchain(f, m, c);
			*chain = c;
		}
		on(pr, CLOCUS);
		putesc(f, w.file, w.filelen);
		std::putc(':', f);
		putdec(f, w.line);
		std::putc(':', f);
		putdec(f, w.col);
		std::putc(':', f);
		off(pr);
		std::putc(' ', f);
		diagkind k = d.promoted ? ERROR : d.kind;
		on(pr, static_cast<colour>(k));
		std::fputs(KINDWORD[k], f);
		std::putc(':', f);
		off(pr);
		std::putc(' ', f);
		std::string_view say = words(r, d);
		putesc(f, say.data(), say.size());
		if (d.kind == ERROR) {
			std::fputs(" [", f);
			std::string_view z = zwords(r, d, false);
			putesc(f, z.data(), z.size());
			std::putc(']', f);
		} else if (d.w != NWARN) {
			std::fputs(" [", f);
			on(pr, static_cast<colour>(k));
			std::fputs(d.promoted ? "-Werror=" : "-W", f);
			std::fputs(WARNNAMES[d.w], f);
			off(pr);
			std::putc(']', f);
		}
		std::putc('\n', f);
		// a note at the place just shown shows it again only for a fix-it
		if (last == nullptr || last->at != w.at || last->ls != w.ls ||
		    last->chain != w.chain || d.kind != NOTE || d.nfix > 0)
			excerpt(pr, r, d, static_cast<colour>(k));
		if (o->parseable)
			for (size_t j = 0; j < d.nfix; j++) {
				const fixit &x = fixesof(r, d)[j];
				const place &a = x.pl;
				std::fputs("fix-it:\"", f);
				putquoted(f, a.file, a.filelen);
				std::fprintf(f, "\":{%zu:%zu-%zu:%zu}:\"", a.line, a.col, a.line,
				             a.col + a.len);
				putquoted(f, x.text, x.textlen);
				std::fputs("\"\n", f);
			}
	}
}
