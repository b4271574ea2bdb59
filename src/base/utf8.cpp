#include "base/utf8.h"

#include <cstring>

#include "base/chars.h"

namespace {

// What the text at s, before e, starts with, for the escapers: a run of
// characters a terminal shows as they are; one it would act on, a control
// (C0 with the tab, DEL, a raw C1 byte, or U+0080 to U+009F in UTF-8); a
// format character; or a stray byte that is no part of a UTF-8 character
// and no control.
enum piecekind { SHOWN, CONTROL, FORMAT, STRAY };

// The kind of what the text at s, before e, starts with, and its length.
size_t piece(const char *s, const char *e, piecekind *k)
{
	const char *r = s;
	for (size_t n; r < e;) {
		while (r < e && printable(*r)) // the most of most messages, at once
			r++;
		if (r == e || (n = u8shown(r, e)) == 0)
			break;
		r += n;
	}
	if (r > s) {
		*k = SHOWN;
		return static_cast<size_t>(r - s);
	}
	auto u = static_cast<unsigned char>(*s);
	if (u < 0x80) { // C0 and DEL
		*k = CONTROL;
		return 1;
	}
	if (u8c1(s, e)) {
		*k = CONTROL;
		return 2;
	}
	if (u8format(s, e) != 0) {
		*k = FORMAT;
		return u8len(s, e);
	}
	*k = u < 0xa0 ? CONTROL : STRAY; // a raw C1 byte acts; any other stray byte shows
	return 1;
}

// Is the format character at s, before e, one that reorders or splits a
// line (the bidirectional marks, embeddings, overrides and isolates, and the
// line and paragraph separators), which zelto01 writes escaped?
bool reorders(const char *s, const char *e)
{
	unsigned c = u8format(s, e);
	return c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e) ||
	       (c >= 0x2066 && c <= 0x2069);
}

// "\xNN" for the byte u into out.
char *hexbyte(char *out, unsigned char u)
{
	*out++ = '\\';
	*out++ = 'x';
	*out++ = HEXDIGITS[u >> 4];
	*out++ = HEXDIGITS[u & 15];
	return out;
}

} // namespace

size_t u8len(const char *s, const char *e)
{
	auto p = reinterpret_cast<const unsigned char *>(s);
	unsigned c = p[0];
	if (c < 0x80)
		return 1;
	if (c < 0xc2 || c > 0xf4) // a continuation, an overlong lead, beyond U+10FFFF
		return 0;
	size_t n = c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
	if (static_cast<size_t>(e - s) < n)
		return 0;
	for (size_t i = 1; i < n; i++)
		if ((p[i] & 0xc0) != 0x80)
			return 0;
	if ((c == 0xe0 && p[1] < 0xa0) || (c == 0xed && p[1] >= 0xa0) ||
	    (c == 0xf0 && p[1] < 0x90) || (c == 0xf4 && p[1] >= 0x90))
		return 0; // overlong, a surrogate, beyond U+10FFFF
	return n;
}

unsigned u8format(const char *s, const char *e)
{
	auto p = reinterpret_cast<const unsigned char *>(s);
	size_t n = u8len(s, e);
	unsigned c = n == 2   ? (p[0] & 0x1fu) << 6 | (p[1] & 0x3fu)
	             : n == 3 ? (p[0] & 0x0fu) << 12 | (p[1] & 0x3fu) << 6 | (p[2] & 0x3fu)
	                      : 0;
	bool fmt = c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e) ||
	           (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
	return fmt ? c : 0;
}

size_t u8shown(const char *s, const char *e)
{
	if (printable(*s))
		return 1;
	if (static_cast<unsigned char>(*s) < 0x80 || u8c1(s, e))
		return 0; // C0 and DEL, or C1 as UTF-8
	return u8format(s, e) != 0 ? 0 : u8len(s, e);
}

size_t putformat(FILE *f, const char *s, const char *e)
{
	unsigned c = u8format(s, e);
	if (c == 0)
		return 0;
	const char *hex = HEXDIGITS + 16;
	char name[FORMATWIDTH] = {
	        '<', 'U', '+', hex[c >> 12], hex[c >> 8 & 15], hex[c >> 4 & 15], hex[c & 15], '>'};
	if (f != nullptr)
		std::fwrite(name, 1, sizeof name, f);
	return u8len(s, e);
}

size_t safecopy(char *out, const char *s, size_t n)
{
	const char *e = s + n;
	char *o = out;
	while (s < e) {
		piecekind k;
		size_t len = piece(s, e, &k);
		if ((k == CONTROL && *s != '\t') || (k == FORMAT && reorders(s, e))) {
			for (const char *c = s + len; s < c; s++)
				o = hexbyte(o, static_cast<unsigned char>(*s));
			continue;
		}
		std::memcpy(o, s, len);
		o += len;
		s += len;
	}
	return static_cast<size_t>(o - out);
}

void putesc(FILE *f, const char *s, size_t n)
{
	const char *e = s + n;
	while (s < e) {
		piecekind k;
		size_t len = piece(s, e, &k);
		if (k == SHOWN) {
			std::fwrite(s, 1, len, f);
		} else if (k == FORMAT) {
			putformat(f, s, e);
		} else {
			for (size_t i = 0; i < len; i++) {
				auto u = static_cast<unsigned char>(s[i]);
				char buf[4];
				if (u == '\n' || u == '\t' || u == '\0') {
					buf[0] = '\\';
					buf[1] = u == '\n' ? 'n' : u == '\t' ? 't' : '0';
					std::fwrite(buf, 1, 2, f);
				} else {
					std::fwrite(buf, 1,
					            static_cast<size_t>(hexbyte(buf, u) - buf), f);
				}
			}
		}
		s += len;
	}
}

void puthtml(FILE *f, const char *s, size_t n)
{
	const char *e = s + n;
	while (s < e) {
		piecekind k;
		size_t len = piece(s, e, &k);
		for (size_t i = 0; k == SHOWN && i < len;) {
			size_t j = i; // what stands as it is, written at once
			while (j < len && s[j] != '&' && s[j] != '<' && s[j] != '>' &&
			       s[j] != '"' && s[j] != '\'')
				j++;
			std::fwrite(s + i, 1, j - i, f);
			if (j < len)
				std::fputs(s[j] == '&'   ? "&amp;"
				           : s[j] == '<' ? "&lt;"
				           : s[j] == '>' ? "&gt;"
				           : s[j] == '"' ? "&quot;"
				                         : "&#39;",
				           f);
			i = j + 1;
		}
		if (k == FORMAT) {
			std::fprintf(f, "&lt;U+%04X&gt;", u8format(s, e));
		} else if (k != SHOWN) {
			for (size_t i = 0; i < len; i++) {
				auto u = static_cast<unsigned char>(s[i]);
				char buf[4];
				if (u == '\t')
					std::putc('\t', f);
				else if (u == '\n' || u == '\0')
					std::fputs(u == '\n' ? "\\n" : "\\0", f);
				else
					std::fwrite(buf, 1,
					            static_cast<size_t>(hexbyte(buf, u) - buf), f);
			}
		}
		s += len;
	}
}

void putjson(FILE *f, const char *s, size_t n)
{
	auto p = reinterpret_cast<const unsigned char *>(s);
	auto e = p + n;
	while (p < e) {
		auto r = p; // what stands as it is, written at once
		while (r < e && printable(static_cast<char>(*r)) && *r != '"' && *r != '\\')
			r++;
		if (r > p) {
			std::fwrite(p, 1, static_cast<size_t>(r - p), f);
			p = r;
			continue;
		}
		unsigned c = *p;
		if (c == '"' || c == '\\') {
			std::fprintf(f, "\\%c", c);
			p++;
		} else if (c < 0x20 || c == 0x7f) {
			std::fprintf(f, "\\u%04x", c);
			p++;
		} else if (u8c1(reinterpret_cast<const char *>(p),
		                reinterpret_cast<const char *>(e))) {
			std::fprintf(f, "\\u%04x", p[1]); // a C1 control, which JSON lets stand raw
			p += 2;
		} else if (u8format(reinterpret_cast<const char *>(p),
		                    reinterpret_cast<const char *>(e)) -
		                   0x2028u <
		           2u) {
			std::fprintf(f, "\\u%04x",
			             0x2028u + (p[2] & 1)); // which line splitters cut at
			p += 3;
		} else if (size_t k = u8len(reinterpret_cast<const char *>(p),
		                            reinterpret_cast<const char *>(e));
		           k > 0) {
			std::fwrite(p, 1, k, f);
			p += k;
		} else {
			std::fputs("\xef\xbf\xbd", f);
			p++;
		}
	}
}

size_t u8count(const char *s, const char *p, const char *e)
{
	size_t n = 0;
	for (; s < p; n++) {
		size_t k = static_cast<unsigned char>(*s) < 0x80 ? 1 : u8len(s, e);
		s += k > 0 ? k : 1;
	}
	return n;
}
