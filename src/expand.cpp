#include "expand.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "getnum.h"

namespace {

// Every keyword is "zelto" followed by a digit from 0 to 4 and "(".
constexpr size_t KEYLEN = 7;

// The keyword's digit if p starts a directive, else -1. The caller has seen
// "ze" already; each later byte stops the match at its first mismatch, so the
// NUL is never passed.
int keyword(const char *p)
{
	if (p[2] != 'l' || p[3] != 't' || p[4] != 'o')
		return -1;
	if (p[5] < '0' || p[5] > '4' || p[6] != '(')
		return -1;
	return p[5] - '0';
}

// The next argument: step over a "," and read it; on the closing ")" every
// remaining argument reads as 0 and the cursor stays.
int32_t getarg(const char **pp)
{
	if (**pp != ',')
		return 0;
	++*pp;
	return getnum(pp);
}

int32_t wrapadd(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrapmul(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

char *putnum(char *out, int32_t v) { return std::to_chars(out, out + 11, v).ptr; }

[[noreturn]] void fail() { std::exit(1); }

} // namespace

void initstate(state *st, int32_t ofs, int32_t mul)
{
	st->ofs = ofs;
	for (int32_t &d : st->stkp)
		d = 0;
	st->fbase = -1;
	st->sz = -1;
	st->mul = mul;
}

int32_t startval(const char *text)
{
	const char *p = std::strstr(text, "zelto0(");
	if (p == nullptr)
		return 0;
	p += KEYLEN;
	return getnum(&p);
}

void skipparen(const char **pp)
{
	const char *p = *pp;
	while (*p != '\0' && *p != ')')
		p++;
	if (*p == ')')
		p++;
	*pp = p;
}

void skipsemi(const char **pp)
{
	const char *p = *pp;
	skipparen(&p);
	while (*p != '\0' && *p != ';')
		p++;
	if (*p == ';')
		p++;
	*pp = p;
}

size_t expand(state *st, const char *text, char *out)
{
	const char *p = text;
	char *o = out;
	while (*p != '\0') {
		int k = p[0] == 'z' && p[1] == 'e' ? keyword(p) : -1;
		if (k < 0) {
			*o++ = *p++;
			continue;
		}
		p += KEYLEN;
		switch (k) {
		case 0: // the start value was read before the pass
			skipsemi(&p);
			break;
		case 1: {
			int32_t idx = getnum(&p);
			int32_t amount = getarg(&p);
			int32_t reps = getarg(&p);
			skipsemi(&p);
			if (idx < 0 || idx >= static_cast<int32_t>(NSTK)) {
				std::fprintf(stderr, "zelto1: error: idx=%d\n", idx);
				fail();
			}
			int32_t pushes = wrapmul(reps, st->mul);
			if (pushes > 0) {
				int32_t *depth = &st->stkp[idx];
				if (pushes > static_cast<int32_t>(STKLEN) - *depth) {
					std::fprintf(stderr, "zelto1: error: stkp[%d] > 65536\n",
					             idx);
					fail();
				}
				for (int32_t i = 0; i < pushes; i++)
					st->stk[idx][(*depth)++] = st->ofs;
			}
			st->ofs = wrapadd(st->ofs, amount);
			break;
		}
		case 2: {
			int32_t idx = getnum(&p);
			int32_t addend = getarg(&p);
			skipparen(&p);
			if (idx < 0 || idx >= static_cast<int32_t>(NSTK)) {
				std::fprintf(stderr, "zelto2: error: idx=%d\n", idx);
				fail();
			}
			if (st->stkp[idx] <= 0) {
				std::fprintf(stderr, "zelto2: error: stkp[%d] < 0\n", idx);
				fail();
			}
			int32_t top = st->stk[idx][--st->stkp[idx]];
			o = putnum(o, wrapadd(top, addend));
			break;
		}
		case 3: {
			int32_t amount = getnum(&p);
			st->fbase = st->ofs;
			st->sz = amount;
			st->ofs = wrapadd(st->ofs, amount);
			skipsemi(&p);
			break;
		}
		case 4: {
			int32_t i = getnum(&p);
			skipparen(&p);
			if (i >= st->sz) {
				std::fprintf(stderr, "zelto4: error: i=%d (sz=%d)\n", i, st->sz);
				fail();
			}
			o = putnum(o, wrapadd(st->fbase, i));
			break;
		}
		}
	}
	return static_cast<size_t>(o - out);
}

void endcheck(const state *st)
{
	for (size_t idx = 0; idx < NSTK; idx++) {
		if (st->stkp[idx] != 0) {
			std::fprintf(stderr, "zelto01: error: stkp[%zu] != 0\n", idx);
			fail();
		}
	}
}
