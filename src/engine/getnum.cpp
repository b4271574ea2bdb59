#include "engine/getnum.h"

#include <cstring>

namespace {

constexpr char TRUTHEND[] = "!=0)&1)";

const char *skipblanks(const char *p)
{
	while (blank(*p))
		p++;
	return p;
}

// Does the text at p start with lit? Stops at the first mismatch, so the
// NUL that ends the text is never read past.
template <size_t N> bool haslit(const char *p, const char (&lit)[N])
{
#pragma GCC unroll 8
	for (size_t i = 0; i < N - 1; i++)
		if (p[i] != lit[i])
			return false;
	return true;
}

// A letter-hex or decimal number; accumulate unsigned so that it wraps.
uint32_t getcore(const char **pp)
{
	const char *p = *pp;
	uint32_t v = 0;
	if (p[0] == '0' && p[1] == 'x') {
		p += 2;
		bool neg = *p == 'G';
		if (neg)
			p++;
		for (; *p >= 'H' && *p <= 'W'; p++)
			v = (v << 4) + static_cast<uint32_t>(*p - 'H');
		if (neg)
			v = 0u - v;
	} else {
		for (; digit(*p); p++)
			v = v * 10u + static_cast<uint32_t>(*p - '0');
	}
	*pp = p;
	return v;
}

} // namespace

// A truth form nests a whole term, so the natural reader recurses once per
// "((". It is unrolled here to keep deep nesting off the process stack: count
// the openings, read the innermost core, then close the levels from inside
// out. Once one level misses its "!=0)&1)", the cursor goes back to that
// level's "(", where no enclosing level can match either, so the whole term
// ends on the outermost "(" with the value 0.
int32_t getterm(const char **pp)
{
	const char *p = skipblanks(*pp);
	const char *open = p;
	size_t depth = 0;
	while (p[0] == '(' && p[1] == '(') {
		p = skipblanks(p + 2);
		depth++;
	}
	uint32_t v = getcore(&p);
	p = skipblanks(p);
	for (; depth > 0; depth--) {
		if (!haslit(p, TRUTHEND)) {
			*pp = open;
			return 0;
		}
		v = v != 0;
		p = skipblanks(p + sizeof TRUTHEND - 1);
	}
	*pp = p;
	return static_cast<int32_t>(v);
}

// A term is mostly a bare decimal number, which is read here directly; any
// other term is read again from its start by getterm. Either way the term
// ends where getterm would end it: a decimal number stops at a byte other
// than a digit, and only a blank, "+", "," or ")" there lets it stand alone.
int32_t getnum(const char **pp)
{
	// The digit loop leaves the byte that stopped it less '0'; the tests
	// behind the loop compare that value rather than the byte again.
	constexpr auto less0 = [](char c) { return uint32_t{static_cast<unsigned char>(c)} - '0'; };
	const char *p = *pp;
	// The commonest arguments of all are one digit, a stack index or a
	// count, and none, as in "zelto4()".
	if (uint32_t d = less0(p[0]); d < 10 && (p[1] == ',' || p[1] == ')')) {
		*pp = p + 1;
		return static_cast<int32_t>(d);
	}
	if (*p == ')')
		return 0;
	uint32_t sum = 0;
	for (;;) {
		const char *term = p;
		p = skipblanks(p);
		uint32_t v = 0, d;
		for (; (d = less0(*p)) < 10; p++)
			v = v * 10u + d;
		if (d == less0(',') || d == less0(')')) {
			sum += v;
			break;
		}
		if (d == less0('+')) {
			sum += v;
			p++;
			continue;
		}
		if (d == less0(' ') || d == less0('\t')) {
			p = skipblanks(p);
		} else {
			p = term;
			v = static_cast<uint32_t>(getterm(&p));
		}
		sum += v;
		if (*p != '+')
			break;
		p++;
	}
	*pp = p; // on a "," or ")", or on the byte that syntaxerr names
	return static_cast<int32_t>(sum);
}

void syntaxerr(fault *f, const char *at)
{
	constexpr char head[] = "getnum: error: '";
	static_assert(sizeof head + 2 <= sizeof f->msg);
	size_t n = sizeof head - 1;
	std::memcpy(f->msg, head, n);
	f->msg[n++] = *at; // raw, even a line break or the text's NUL
	f->msg[n++] = '\'';
	f->msg[n++] = '\n';
	f->status = 2;
	f->kind = SYNTAXERR;
	f->at = at;
	f->len = n;
}
