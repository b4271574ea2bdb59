#ifndef ZELTO_UTF8_H
#define ZELTO_UTF8_H

#include <cstddef>
#include <cstdio>

// Bytes as a terminal or a reader of JSON takes them, for every message
// that shows text it was given: a path, a byte of an argument, a line of
// the input.

// The length of the UTF-8 character at s, before e (ASCII included), or 0
// if the bytes there are no valid UTF-8: a continuation, an overlong form,
// a surrogate, a code point beyond U+10FFFF or a character cut off by e.
size_t u8len(const char *s, const char *e);

// The characters from s, where one starts, up to p, in text that ends at
// e: each UTF-8 character one, and each byte that is no part of one, one.
size_t u8count(const char *s, const char *p, const char *e);

// Is the character at s, before e, a C1 control written in UTF-8: U+0080 to
// U+009F, the bytes 0xc2 and 0x80 to 0x9f?
inline bool u8c1(const char *s, const char *e)
{
	auto p = reinterpret_cast<const unsigned char *>(s);
	return p[0] == 0xc2 && e - s >= 2 && p[1] >= 0x80 && p[1] < 0xa0;
}

// If the UTF-8 character at s, before e, is one that reorders or hides what
// a terminal shows (the bidirectional controls U+061C, U+200E, U+200F,
// U+202A to U+202E and U+2066 to U+2069, the line and paragraph separators
// U+2028 and U+2029, and U+FEFF), return its code point; else 0.
unsigned u8format(const char *s, const char *e);

// Copy the n bytes at s to out, which holds 4n, with every byte a terminal
// would act on written as "\xNN": C0 but the tab, DEL, a C1 byte that is not
// part of a UTF-8 character, and each byte of U+0080 to U+009F in UTF-8. Any
// other byte, valid UTF-8 or not, is copied as it is. Return the length.
size_t safecopy(char *out, const char *s, size_t n);

// Write the n bytes at s to f as the inside of a JSON string: '"', '\\' and
// every control character (C0, DEL and C1) escaped, and every byte that is
// not UTF-8 as U+FFFD.
void putjson(FILE *f, const char *s, size_t n);

#endif
