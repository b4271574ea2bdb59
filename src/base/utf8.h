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

// The length of the character at s, before e, if a terminal shows it as it
// is: printable ASCII, or valid UTF-8 that is no control (C1 as U+0080 to
// U+009F) and no format character (see u8format); else 0.
size_t u8shown(const char *s, const char *e);

// The format character at s, before e, written to f as gcc writes it,
// "<U+202E>", which takes FORMATWIDTH columns; its length, or 0 if there is
// none. With f null, nothing is written.
size_t putformat(FILE *f, const char *s, const char *e);
constexpr size_t FORMATWIDTH = 8;

// The two ways a message shows what a terminal would act on, side by side
// in utf8.cpp:
//
// zelto01's, for a path: copy the n bytes at s to out, which holds 4n, with
// every byte a terminal would act on written as "\xNN": C0 but the tab,
// DEL, a C1 byte that is not part of a UTF-8 character, each byte of U+0080
// to U+009F in UTF-8, and each byte of a character that reorders or splits
// the line (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069, U+2028 and
// U+2029). Any other byte, valid UTF-8 or not, is copied as it is. Return
// the length.
size_t safecopy(char *out, const char *s, size_t n);

// zelto01-check's: write the n bytes at s to f with every control byte (C0,
// DEL, C1 raw or as UTF-8) and every byte that is not UTF-8 escaped as "\n",
// "\t", "\0" or "\xNN", and each format character as "<U+NNNN>", so that no
// file can move the cursor, forge a line or reorder what is shown.
void putesc(FILE *f, const char *s, size_t n);

// The same for a web page: the n bytes at s as the text of an element or
// an attribute's value, with '&', '<', '>', '"' and "'" as entities, the
// tab as it is, and what putesc escapes escaped so.
void puthtml(FILE *f, const char *s, size_t n);

// Write the n bytes at s to f as the inside of a JSON string: '"', '\\',
// every control character (C0, DEL and C1) and the line and paragraph
// separators U+2028 and U+2029 (where line splitters cut) escaped, and
// every byte that is not UTF-8 as U+FFFD.
void putjson(FILE *f, const char *s, size_t n);

#endif
