#ifndef ZELTO_UTIL_H
#define ZELTO_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/chars.h"

// Small jobs that several units share.

// Step over prefix if the text at *pp starts with it.
inline bool skipprefix(const char **pp, const char *prefix)
{
	const char *p = *pp;
	for (; *prefix != '\0'; p++, prefix++)
		if (*p != *prefix)
			return false;
	*pp = p;
	return true;
}

// The bytes from at up to to, but not past a line break or a NUL.
inline size_t online(const char *at, const char *to)
{
	const char *c = at;
	while (c < to && *c != '\n' && *c != '\0')
		c++;
	return static_cast<size_t>(c - at);
}

// Read the decimal digits at *pp into *v (wrapping around in 64 bits) and
// step over them; return how many there were.
inline size_t readdec(const char **pp, uint64_t *v)
{
	const char *p = *pp;
	uint64_t n = 0;
	for (; digit(*p); p++)
		n = n * 10 + static_cast<uint64_t>(*p - '0');
	size_t k = static_cast<size_t>(p - *pp);
	*pp = p;
	*v = n;
	return k;
}

// Write v in decimal into buf, which holds 20 bytes, and return its first
// digit; the digits end at buf + 20.
inline char *fmtdec(char *buf, uint64_t v)
{
	char *p = buf + 20;
	do
		*--p = static_cast<char>('0' + v % 10);
	while ((v /= 10) != 0);
	return p;
}

// A growable array: make room for one more element at the end of the *n
// at *a, which has room for *cap, and return it; null if memory ran out,
// with the array as it was.
template <typename T> T *grow(T **a, size_t *n, size_t *cap)
{
	if (*n == *cap) {
		size_t c = *cap == 0 ? 16 : 2 * *cap;
		void *p = std::realloc(*a, c * sizeof(T));
		if (p == nullptr)
			return nullptr;
		*a = static_cast<T *>(p);
		*cap = c;
	}
	return &(*a)[(*n)++];
}

#endif
