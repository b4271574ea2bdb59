#include "lsp/text.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

void indextext(doctext *d)
{
	d->starts.clear();
	d->starts.push_back(0);
	const char *s = d->text.data(), *e = s + d->text.size();
	// A final "\n" opens an empty last line: "a\n" gives starts 0 and 2.
	for (const char *p = s; (p = static_cast<const char *>(std::memchr(p, '\n', e - p)));)
		d->starts.push_back(static_cast<size_t>(++p - s));
}

const char *lineend(const char *ls, const char *le)
{
	const char *nl = static_cast<const char *>(std::memchr(ls, '\n', le - ls));
	const char *e = nl != nullptr ? nl : le;
	// On a last line without "\n", a trailing "\r" counts as a character.
	return e > ls && e[-1] == '\r' && nl != nullptr ? e - 1 : e;
}

uint32_t units(const char *ls, const char *p, bool utf8)
{
	if (utf8)
		return static_cast<uint32_t>(p - ls);
	uint32_t n = 0;
	for (const char *c = ls; c < p;) {
		size_t k = u8len(c, p);
		n += k == 4 ? 2 : 1; // above U+FFFF: a surrogate pair
		// Invalid bytes, where k is 0, must still advance c, or the loop would never end.
		c += k == 0 ? 1 : k;
	}
	return n;
}

const char *atunits(const char *ls, const char *le, int64_t u, bool utf8)
{
	if (utf8)
		return u < le - ls ? ls + u : le;
	const char *c = ls;
	for (int64_t n = 0; c < le && n < u;) {
		size_t k = u8len(c, le);
		// A u inside a surrogate pair lands behind the character: u = 1 before a 4-byte one gives
		// 4 bytes.
		n += k == 4 ? 2 : 1;
		c += k == 0 ? 1 : k;
	}
	return c;
}

bool docline(const doctext *d, size_t l, const char **ls, const char **le)
{
	if (l >= d->starts.size())
		return false;
	const char *s = d->text.data();
	*ls = s + d->starts[l];
	*le = lineend(*ls, l + 1 < d->starts.size() ? s + d->starts[l + 1] : s + d->text.size());
	return true;
}

bool offset(const doctext *d, lspos p, bool utf8, size_t *out)
{
	const char *ls, *le;
	if (!docline(d, static_cast<size_t>(p.line), &ls, &le))
		return false;
	*out = static_cast<size_t>(atunits(ls, le, p.character, utf8) - d->text.data());
	return true;
}

namespace {

// A batch of changes is made on pieces of the old text and of the texts
// put in, kept in a treap by their order, each with its bytes and line
// breaks and those of the pieces below it: finding a line, cutting and
// joining cost the log of the pieces, and the new text is written once at
// the end. Line breaks are counted by binary search in each buffer's list
// of them, so cutting a piece costs no scan of it.

struct buffer {
	const char *s;
	std::vector<size_t> nls; // the offsets of its "\n"s, in order
};

struct node {
	uint8_t buf;
	size_t at, len, nl; // bytes at..at+len of bufs[buf], with nl line breaks
	uint32_t pri;
	int32_t l, r;
	size_t slen, snl; // the bytes and line breaks of the subtree
};

struct pieces {
	buffer bufs[2]; // the text as it was, and what the changes put in
	std::vector<node> n;
	uint32_t seed = 2463534242u;
};

size_t slen(const pieces *p, int32_t t) { return t < 0 ? 0 : p->n[t].slen; }
size_t snl(const pieces *p, int32_t t) { return t < 0 ? 0 : p->n[t].snl; }

// The line breaks of buffer b from at to e.
size_t breaks(const buffer &b, size_t at, size_t e)
{
	return static_cast<size_t>(std::lower_bound(b.nls.begin(), b.nls.end(), e) -
	                           std::lower_bound(b.nls.begin(), b.nls.end(), at));
}

void pull(pieces *p, int32_t t)
{
	node &x = p->n[t];
	x.slen = x.len + slen(p, x.l) + slen(p, x.r);
	x.snl = x.nl + snl(p, x.l) + snl(p, x.r);
}

int32_t piece(pieces *p, uint8_t buf, size_t at, size_t len)
{
	if (len == 0)
		return -1;
	p->seed ^= p->seed << 13, p->seed ^= p->seed >> 17, p->seed ^= p->seed << 5;
	p->n.push_back({buf, at, len, breaks(p->bufs[buf], at, at + len), p->seed, -1, -1, 0, 0});
	int32_t t = static_cast<int32_t>(p->n.size() - 1);
	pull(p, t);
	return t;
}

int32_t join(pieces *p, int32_t a, int32_t b)
{
	if (a < 0 || b < 0)
		return a < 0 ? b : a;
	if (p->n[a].pri > p->n[b].pri) {
		int32_t r = join(p, p->n[a].r, b);
		p->n[a].r = r;
		pull(p, a);
		return a;
	}
	int32_t l = join(p, a, p->n[b].l);
	p->n[b].l = l;
	pull(p, b);
	return b;
}

// t cut into its first k bytes, *a, and the rest, *b.
void cut(pieces *p, int32_t t, size_t k, int32_t *a, int32_t *b)
{
	if (t < 0) {
		*a = *b = -1;
		return;
	}
	size_t left = slen(p, p->n[t].l);
	if (k <= left) {
		int32_t x;
		cut(p, p->n[t].l, k, a, &x);
		p->n[t].l = x;
		pull(p, t);
		*b = t;
	} else if (k >= left + p->n[t].len) {
		int32_t x;
		cut(p, p->n[t].r, k - left - p->n[t].len, &x, b);
		p->n[t].r = x;
		pull(p, t);
		*a = t;
	} else { // inside the piece: its two parts
		node x = p->n[t];
		size_t h = k - left;
		int32_t one = piece(p, x.buf, x.at, h), two = piece(p, x.buf, x.at + h, x.len - h);
		*a = join(p, x.l, one);
		*b = join(p, two, x.r);
	}
}

// The offset just past the j-th line break (from 1) of t, which has it.
size_t pastbreak(const pieces *p, int32_t t, size_t j)
{
	size_t base = 0;
	for (;;) {
		const node &x = p->n[t];
		if (j <= snl(p, x.l)) {
			t = x.l;
			continue;
		}
		j -= snl(p, x.l);
		base += slen(p, x.l);
		if (j <= x.nl) {
			const buffer &b = p->bufs[x.buf];
			size_t k = static_cast<size_t>(
			        std::lower_bound(b.nls.begin(), b.nls.end(), x.at) - b.nls.begin());
			return base + b.nls[k + j - 1] - x.at + 1;
		}
		j -= x.nl;
		base += x.len;
		t = x.r;
	}
}

// The bytes of t from at to e, appended to out.
void bytes(const pieces *p, int32_t t, size_t at, size_t e, std::string *out)
{
	while (t >= 0 && at < e) {
		const node &x = p->n[t];
		size_t left = slen(p, x.l);
		if (at < left)
			bytes(p, x.l, at, e < left ? e : left, out);
		if (e <= left)
			return;
		size_t a = at > left ? at - left : 0, b = e - left < x.len ? e - left : x.len;
		if (a < b)
			out->append(p->bufs[x.buf].s + x.at + a, b - a);
		if (e <= left + x.len)
			return;
		at = at > left + x.len ? at - left - x.len : 0;
		e -= left + x.len;
		t = x.r;
	}
}

// The offset in t of position q; false if its line is past the text's end
// (a character past its line's end stands for the end of the line).
bool locate(const pieces *p, int32_t t, lspos q, bool utf8, size_t *out)
{
	size_t lines = snl(p, t) + 1, line = static_cast<size_t>(q.line);
	if (line >= lines)
		return false;
	size_t ls = line == 0 ? 0 : pastbreak(p, t, line);
	bool last = line + 1 == lines;
	size_t le = last ? slen(p, t) : pastbreak(p, t, line + 1) - 1;
	if (!last && le > ls) { // a "\r" before the "\n" ends the line too
		std::string cr;
		bytes(p, t, le - 1, le, &cr);
		le -= cr[0] == '\r';
	}
	size_t c = static_cast<size_t>(q.character);
	if (utf8) {
		*out = ls + (c < le - ls ? c : le - ls);
		return true;
	}
	// c units are at most 3 bytes each, and the character that reaches them
	std::string l;
	bytes(p, t, ls, c < (le - ls) / 3 ? ls + std::min(3 * c + 4, le - ls) : le, &l);
	*out = ls + static_cast<size_t>(atunits(l.data(), l.data() + l.size(), q.character, false) -
	                                l.data());
	return true;
}

void newlines(buffer *b, const char *s, size_t at, size_t e)
{
	for (const char *q = s + at;
	     (q = static_cast<const char *>(std::memchr(q, '\n', s + e - q)));)
		b->nls.push_back(static_cast<size_t>(q++ - s));
}

} // namespace

bool applyall(doctext *d, const change *cs, size_t n, bool utf8)
{
	// from the last whole text on: what came before it is replaced
	size_t first = 0;
	for (size_t i = 0; i < n; i++)
		if (!cs[i].ranged)
			first = i;
	const std::string &was = n > 0 && !cs[first].ranged ? cs[first].text : d->text;
	first += n > 0 && !cs[first].ranged;
	if (first == n) { // no range to find
		d->text = was;
		indextext(d);
		return true;
	}
	pieces p;
	std::string put;
	size_t all = 0;
	for (size_t i = first; i < n; i++)
		all += cs[i].text.size();
	put.reserve(all); // the pieces point into it: it must not move
	p.bufs[0].s = was.data();
	newlines(&p.bufs[0], was.data(), 0, was.size());
	p.bufs[1].s = put.data();
	p.n.reserve(2 * (n - first) + 1);
	int32_t t = piece(&p, 0, 0, was.size());
	for (size_t i = first; i < n; i++) {
		const change &c = cs[i];
		size_t a, b;
		// a range that ends past the last line ends at the text's end
		if (!locate(&p, t, c.range.start, utf8, &a))
			return false;
		if (!locate(&p, t, c.range.end, utf8, &b))
			b = slen(&p, t);
		if (b < a)
			return false;
		size_t at = put.size();
		put += c.text;
		newlines(&p.bufs[1], put.data(), at, put.size());
		int32_t l, m, r;
		cut(&p, t, a, &l, &m);
		cut(&p, m, b - a, &m, &r);
		t = join(&p, join(&p, l, piece(&p, 1, at, c.text.size())), r);
	}
	std::string now;
	now.reserve(slen(&p, t));
	bytes(&p, t, 0, slen(&p, t), &now);
	d->text.swap(now);
	indextext(d);
	return true;
}

bool apply(doctext *d, const change &c, bool utf8) { return applyall(d, &c, 1, utf8); }
