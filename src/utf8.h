#ifndef ZELTO_UTF8_H
#define ZELTO_UTF8_H

#include <cstddef>
#include <cstdio>

// Bytes as a terminal takes them, for every message that shows text it was
// given: a path, a byte of an argument, a line of the input.

// The length of the UTF-8 character at s, before e (ASCII included), or 0
// if the bytes there are no valid UTF-8: a continuation, an overlong form,
// a surrogate, a code point beyond U+10FFFF or a character cut off by e.
size_t u8len(const char *s, const char *e);

// Write the n bytes at s to f with every byte a terminal would act on
// written as "\xNN": C0 but the tab, DEL, a C1 byte that is not part of a
// UTF-8 character, and each byte of U+0080 to U+009F in UTF-8. Any other
// byte, valid UTF-8 or not, goes out as it is.
void putsafe(FILE *f, const char *s, size_t n);

#endif
