/*
 * Turns a client's line and character into a byte offset and edits a document's text there.
 * Lookups rest on the line starts that indextext records, so it must run after each change of the
 * text, as apply does itself.
 */
#include "lsp/text.h"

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

bool apply(doctext *d, const change &c, bool utf8)
{
	if (!c.ranged) {
		d->text = c.text;
		indextext(d);
		return true;
	}
	size_t a, b;
	// a range that ends past the last line ends at the text's end
	if (!offset(d, c.range.start, utf8, &a))
		return false;
	if (!offset(d, c.range.end, utf8, &b))
		b = d->text.size();
	// Refused before the text is touched; b - a would wrap around.
	if (b < a)
		return false;
	d->text.replace(a, b - a, c.text);
	indextext(d);
	return true;
}
