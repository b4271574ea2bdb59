#ifndef ZELTO_CHARS_H
#define ZELTO_CHARS_H

// Classes of bytes, as the readers, the check and placing take them; none
// depends on the locale.

// A blank in a directive's argument: a space or a tab; a line break is none.
// Most bytes are above the blanks, and one comparison tells them.
inline bool blank(char c)
{
	auto u = static_cast<unsigned char>(c);
	return u <= ' ' && (u == ' ' || u == '\t');
}

// A blank between a C preprocessor's tokens: also a vertical tab, a form
// feed and a CR.
inline bool cppblank(char c)
{
	return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// What a C name starts with, and goes on with.
inline bool namestart(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool namechar(char c) { return namestart(c) || digit(c); }

// An ASCII letter in lower case; any other byte as it is.
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// A hexadecimal digit as other tools write them: 0 to 9, a to f, A to F.
inline bool hexdigit(char c) { return digit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// Printable ASCII: 0x20 to 0x7e.
inline bool printable(char c) { return static_cast<unsigned char>(c) - 0x20u < 0x7fu - 0x20u; }

// The hexadecimal digits: HEXDIGITS[v] in lower case, HEXDIGITS[16 + v] in
// upper case.
inline constexpr char HEXDIGITS[] = "0123456789abcdef0123456789ABCDEF";

// A byte of a path as a file URI writes it: as it is if it is unreserved or
// a "/", else percent-encoded in upper case, so that a " ", "%", "#" or "?"
// stays a name; into out, which holds 3 bytes. How many it wrote.
inline int uribyte(char c, char *out)
{
	if (namechar(c) || c == '-' || c == '.' || c == '~' || c == '/') {
		out[0] = c;
		return 1;
	}
	auto u = static_cast<unsigned char>(c);
	out[0] = '%';
	out[1] = HEXDIGITS[16 + (u >> 4)];
	out[2] = HEXDIGITS[16 + (u & 15)];
	return 3;
}

#endif
