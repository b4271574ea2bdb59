#include "utf8.h"

#include <cstring>

namespace {

// The length of what starts at s, before e, if a terminal shows it as it
// is: a character that is no control, or a byte that is no UTF-8 and no C1
// control either; else 0.
size_t safelen(const char *s, const char *e)
{
	auto p = reinterpret_cast<const unsigned char *>(s);
	if ((p[0] >= 0x20 && p[0] < 0x7f) || p[0] == '\t')
		return 1;
	if (p[0] < 0x80 || u8c1(s, e))
		return 0; // C0 and DEL, or C1 as UTF-8
	if (size_t k = u8len(s, e))
		return k;
	return p[0] >= 0xa0 ? 1 : 0; // a raw C1 byte acts; any other stray byte shows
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

size_t safecopy(char *out, const char *s, size_t n)
{
	static constexpr char HEX[] = "0123456789abcdef";
	const char *e = s + n;
	char *o = out;
	while (s < e) {
		if (size_t k = safelen(s, e)) {
			std::memcpy(o, s, k);
			o += k;
			s += k;
			continue;
		}
		// a control: one byte, or the two of U+0080 to U+009F
		for (const char *c = s + (u8c1(s, e) ? 2 : 1); s < c; s++) {
			auto u = static_cast<unsigned char>(*s);
			*o++ = '\\';
			*o++ = 'x';
			*o++ = HEX[u >> 4];
			*o++ = HEX[u & 15];
		}
	}
	return static_cast<size_t>(o - out);
}

void putjson(FILE *f, const char *s, size_t n)
{
	auto p = reinterpret_cast<const unsigned char *>(s);
	auto e = p + n;
	while (p < e) {
		auto r = p; // what stands as it is, written at once
		while (r < e && *r >= 0x20 && *r < 0x7f && *r != '"' && *r != '\\')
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
