#include "engine/expand.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/getnum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Copy a run of fewer than 16 bytes with a few overlapping moves, instead of
// a call per run.
void copyshort(char *o, const char *p, size_t n)
{
	if (n >= 8) {
		std::memcpy(o, p, 8);
		std::memcpy(o + n - 8, p + n - 8, 8);
	} else if (n >= 4) {
		std::memcpy(o, p, 4);
		std::memcpy(o + n - 4, p + n - 4, 4);
	} else {
		for (size_t i = 0; i < n; i++)
			o[i] = p[i];
	}
}

#if defined(__SSE2__)
// Which of the 16 positions from p hold a "z" with a "(" six bytes on, as a
// keyword has? Text rarely does otherwise. p[21] must be in the text.
__m128i hits(const char *p)
{
	auto load = [](const char *q) {
		return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
	};
	__m128i z = _mm_cmpeq_epi8(load(p), _mm_set1_epi8('z'));
	__m128i paren = _mm_cmpeq_epi8(load(p + KEYLEN - 1), _mm_set1_epi8('('));
	return _mm_and_si128(z, paren);
}

// Does a keyword start at p, whose "z" and "(" hits() has seen?
bool keyrest(const char *p)
{
	return std::memcmp(p + 1, "elto", 4) == 0 && p[5] >= '0' && p[5] <= '4';
}

unsigned mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

void copy16(char *o, const char *p)
{
	_mm_storeu_si128(reinterpret_cast<__m128i *>(o),
	                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
#endif

// A block of 32 positions needs the 37 bytes from its start in the text.
constexpr size_t BLOCKSPAN = 37;

// Copy the plain bytes from *pp up to the next keyword, or up to end (the
// text's NUL), to *op, and leave both cursors behind them. Only positions
// that hits() finds are looked at more closely. Where the machine has SSE2
// they are found 32 at a time, and a block without a keyword is copied
// whole; blocks start before blocks, the first position from which one
// would read past end, and the rest goes byte by byte.
void copyplain(const char **pp, const char *blocks, const char *end, char **op)
{
	const char *p = *pp;
	char *o = *op;
	if (iskey(p))
		return; // directly behind a directive, often the next one
#if defined(__SSE2__)
	for (; p < blocks; p += 32, o += 32) {
		for (uint32_t m = mask(hits(p)) | mask(hits(p + 16)) << 16; m != 0; m &= m - 1) {
			unsigned k = static_cast<unsigned>(__builtin_ctz(m));
			if (keyrest(p + k)) {
				if (k >= 16) { // two moves that overlap
					copy16(o, p);
					copy16(o + k - 16, p + k - 16);
				} else {
					copyshort(o, p, k);
				}
				*pp = p + k;
				*op = o + k;
				return;
			}
		}
		copy16(o, p);
		copy16(o + 16, p + 16);
	}
#endif
	for (; p < end; *o++ = *p++)
		if (iskey(p))
			break;
	*pp = p;
	*op = o;
}

int32_t wrapadd(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrapmul(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

constexpr char PAIRS[] = "00010203040506070809101112131415161718192021222324"
                         "25262728293031323334353637383940414243444546474849"
                         "50515253545556575859606162636465666768697071727374"
                         "75767778798081828384858687888990919293949596979899";

// u * 2^32 / 10^(2k + 2) as (u * FRAC[k] >> 25) + 1: a little above the true
// value, but close enough for any 32-bit u that each multiplication of the
// fraction by 100 brings out the next two digits exactly.
constexpr uint64_t FRAC[4] = {(1ull << 57) / 100 + 1, (1ull << 57) / 10000 + 1,
                              (1ull << 57) / 1000000 + 1, (1ull << 57) / 100000000 + 1};

// Append u, below 100, without a leading zero.
char *putlead(char *o, uint32_t u)
{
	if (u < 10) {
		*o = static_cast<char>('0' + u);
		return o + 1;
	}
	std::memcpy(o, PAIRS + 2 * u, 2);
	return o + 2;
}

// Append u, which has 2 * N digits below its one or two leading ones.
template <size_t N> char *putpairs(char *o, uint32_t u)
{
	uint64_t t = (u * FRAC[N - 1] >> 25) + 1;
	o = putlead(o, static_cast<uint32_t>(t >> 32));
#pragma GCC unroll 4
	for (size_t i = 0; i < N; i++) {
		t = (t & 0xffffffffu) * 100;
		std::memcpy(o, PAIRS + 2 * (t >> 32), 2);
		o += 2;
	}
	return o;
}

// Append v in decimal as "%d" writes it, without a division per digit.
// Checked against printf for every 32-bit value.
char *putnum(char *o, int32_t v)
{
	uint32_t u = static_cast<uint32_t>(v);
	if (v < 0) {
		*o++ = '-';
		u = 0u - u; // INT32_MIN too: its magnitude fits in 32 unsigned bits
	}
	if (u < 10000)
		return u < 100 ? putlead(o, u) : putpairs<1>(o, u);
	if (u < 1000000)
		return putpairs<2>(o, u);
	return u < 100000000 ? putpairs<3>(o, u) : putpairs<4>(o, u);
}

// Append the frame's base, as "zelto4()" does. The pass, which keeps its
// output (keep), formats it once a frame and then copies it from there.
char *putbase(state *st, char *o, bool keep)
{
	if (!keep)
		return putnum(o, st->fbase);
	if (st->base != nullptr) {
		copyshort(o, st->base, st->baselen);
		return o + st->baselen;
	}
	char *e = putnum(o, st->fbase);
	st->base = o;
	st->baselen = static_cast<size_t>(e - o);
	return e;
}

// Fill f with a stack or frame error of this kind of the directive at z
// (null at the end check): status 1 and the message fmt makes.
[[gnu::cold, gnu::format(printf, 4, 5)]] void semerr(fault *f, faultkind kind, const char *z,
                                                     const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = std::vsnprintf(f->msg, sizeof f->msg, fmt, ap);
	va_end(ap);
	f->status = 1;
	f->kind = kind;
	f->at = z;
	f->len = static_cast<size_t>(n);
}

// Read argument i, behind a ","; on the closing ")" (or the byte a syntax
// error stopped on) it reads as 0 and the cursor stays. With REC, r gets its
// value and bytes.
template <bool REC>
[[gnu::always_inline]] inline int32_t getarg(const char **pp, steprec *r, size_t i)
{
	const char *p = *pp;
	if (*p != ',') {
		if constexpr (REC)
			r->args[i] = {0, p, p};
		return 0;
	}
	const char *a = ++p;
	int32_t v = getnum(&p);
	if constexpr (REC) {
		r->args[i] = {v, a, p};
		r->nargs = i + 1;
	}
	*pp = p;
	return v;
}

// Read the N arguments from *pp into v, as the pass reads them: the first
// directly, each further one by getarg.
template <bool REC, size_t N>
[[gnu::always_inline]] inline void readargs(const char **pp, int32_t *v, steprec *r)
{
	const char *a = *pp;
	v[0] = getnum(pp);
	if constexpr (REC) {
		r->args[0] = {v[0], a, *pp};
		r->nargs = 1;
	}
	if constexpr (N > 1)
		v[1] = getarg<REC>(pp, r, 1);
	if constexpr (N > 2)
		v[2] = getarg<REC>(pp, r, 2);
	static_assert(N <= MAXREADS && MAXREADS == 3);
}

// The tail of a directive of this kind, from where its reading stopped.
const char *tail(size_t kind, const char *p)
{
	if (STMT[kind])
		skipsemi(&p);
	else
		skipparen(&p);
	return p;
}

// Start r for the directive at z, whose output would go to out.
void recbegin(steprec *r, const char *z, const char *out)
{
	r->z = z;
	r->kind = static_cast<size_t>(z[5] - '0');
	r->nargs = 0;
	for (arg &a : r->args)
		a = {0, z + KEYLEN, z + KEYLEN};
	r->out = out;
	r->outlen = 0;
	r->ofs = 0;
	r->stack = -1;
	r->pushes = r->value = 0;
	r->fbase = r->sz = -1;
	r->f.status = 0;
}

// End r, whose reading stopped at r->stop: the tail ends at end, or, where
// end is null (the arguments are at fault), where it would end.
void recend(steprec *r, const char *end, const char *out)
{
	r->close = r->stop;
	skipparen(&r->close);
	r->end = end != nullptr ? end : tail(r->kind, r->stop);
	r->outlen = static_cast<size_t>(out - r->out);
}

// With REC, note in r that the reading stopped at p.
template <bool REC> void stopped(steprec *r, const char *p)
{
	if constexpr (REC)
		r->stop = p;
}

// End r for a directive whose tail ends at end (null: from r->stop, where
// its arguments are at fault), and the state after it.
void recdone(steprec *r, const state *st, const char *end, const char *out)
{
	recend(r, end, out);
	r->ofs = st->ofs;
	r->fbase = st->fbase;
	r->sz = st->sz;
}

// A refused directive: with REC, its record ends, and *pp goes behind its
// tail, as if it had done nothing. Always false.
template <bool REC>
bool refused(const state *st, const char **pp, char *const *op, steprec *r, const char *end)
{
	if constexpr (REC) {
		recdone(r, st, end, *op);
		*pp = r->end;
	}
	return false;
}

// Carry out the directive whose keyword starts at *pp: leave *pp behind its
// tail and *op behind the number it appends. With REC, as for the check, r
// records the step and gets its fault, and the output is not kept where it
// is written; else f gets the fault. The checks come in a fixed order: the
// arguments' syntax before the tail, the stack index and the depth or the
// frame after it.
template <bool REC>
[[gnu::always_inline]] inline bool directive(state *st, const char **pp, char **op, steprec *r,
                                             fault *f)
{
	const char *z = *pp;
	const char *p = z + KEYLEN;
	int32_t v[MAXREADS];
	if constexpr (REC) {
		recbegin(r, z, *op);
		f = &r->f;
	}
	switch (z[5]) {
	case '0': // its argument is read once, as the start value
		stopped<REC>(r, p);
		skipsemi(&p);
		break;
	case '1': {
		readargs<REC, 3>(&p, v, r);
		int32_t idx = v[0], amount = v[1], reps = v[2];
		stopped<REC>(r, p);
		if (!argended(p))
			return syntaxerr(f, p), refused<REC>(st, pp, op, r, nullptr);
		skipsemi(&p);
		int32_t pushes = wrapmul(reps, st->mul);
		if constexpr (REC) {
			r->stack = idx;
			r->pushes = pushes;
			r->value = st->ofs;
		}
		if (idx < 0 || idx >= static_cast<int32_t>(NSTK))
			return semerr(f, STACKINDEX, z, "zelto1: error: idx=%d\n", idx),
			       refused<REC>(st, pp, op, r, p);
		if (pushes > 0) {
			int32_t depth = st->stkp[idx];
			if (pushes > static_cast<int32_t>(STKLEN) - depth)
				return semerr(f, STACKFULL, z, "zelto1: error: stkp[%d] > 65536\n",
				              idx),
				       refused<REC>(st, pp, op, r, p);
			int32_t *top = &st->stk[idx][depth];
			for (int32_t i = 0; i < pushes; i++)
				top[i] = st->ofs;
			st->stkp[idx] = depth + pushes;
		}
		st->ofs = wrapadd(st->ofs, amount);
		break;
	}
	case '2': {
		readargs<REC, 2>(&p, v, r);
		int32_t idx = v[0], addend = v[1];
		stopped<REC>(r, p);
		if (!argended(p))
			return syntaxerr(f, p), refused<REC>(st, pp, op, r, nullptr);
		skipparen(&p);
		if constexpr (REC)
			r->stack = idx;
		if (idx < 0 || idx >= static_cast<int32_t>(NSTK))
			return semerr(f, STACKINDEX, z, "zelto2: error: idx=%d\n", idx),
			       refused<REC>(st, pp, op, r, p);
		if (st->stkp[idx] <= 0)
			return semerr(f, STACKEMPTY, z, "zelto2: error: stkp[%d] < 0\n", idx),
			       refused<REC>(st, pp, op, r, p);
		int32_t top = st->stk[idx][--st->stkp[idx]];
		if constexpr (REC)
			r->value = top;
		*op = putnum(*op, wrapadd(top, addend));
		break;
	}
	case '3': {
		readargs<REC, 1>(&p, v, r);
		int32_t amount = v[0];
		stopped<REC>(r, p);
		if (!argended(p))
			return syntaxerr(f, p), refused<REC>(st, pp, op, r, nullptr);
		st->fbase = st->ofs;
		st->base = nullptr;
		st->sz = amount;
		st->ofs = wrapadd(st->ofs, amount);
		skipsemi(&p);
		break;
	}
	case '4': {
		if (*p == ')') { // "zelto4()", the frame's base
			stopped<REC>(r, p++);
			if (st->sz <= 0)
				return semerr(f, FRAMEPOS, z, "zelto4: error: i=0 (sz=%d)\n",
				              st->sz),
				       refused<REC>(st, pp, op, r, p);
			*op = putbase(st, *op, !REC);
			break;
		}
		readargs<REC, 1>(&p, v, r);
		int32_t i = v[0];
		stopped<REC>(r, p);
		if (!argended(p))
			return syntaxerr(f, p), refused<REC>(st, pp, op, r, nullptr);
		skipparen(&p);
		if (i >= st->sz)
			return semerr(f, FRAMEPOS, z, "zelto4: error: i=%d (sz=%d)\n", i, st->sz),
			       refused<REC>(st, pp, op, r, p);
		*op = putnum(*op, wrapadd(st->fbase, i));
		break;
	}
	default: // only a keyword is carried out, and its digit is 0 to 4
		__builtin_unreachable();
	}
	if constexpr (REC)
		recdone(r, st, p, *op);
	*pp = p;
	return true;
}

} // namespace

void initstate(state *st, int32_t mul)
{
	st->ofs = 0;
	st->hasofs = false;
	for (int32_t &d : st->stkp)
		d = 0;
	st->fbase = -1;
	st->base = nullptr;
	st->sz = -1;
	st->mul = mul;
}

bool startval(state *st, const char *text, steprec *r, fault *f)
{
	const char *z = std::strstr(text, "zelto0(");
	int32_t ofs = 0;
	bool ok = true;
	if (r != nullptr)
		r->z = nullptr;
	if (z != nullptr) {
		const char *p = z + KEYLEN;
		ofs = getnum(&p);
		if (!argended(p)) {
			syntaxerr(f, p);
			ofs = 0;
			ok = false;
		}
		if (r != nullptr) {
			recbegin(r, z, nullptr);
			r->nargs = 1;
			r->args[0] = {ofs, z + KEYLEN, p};
			r->ofs = ofs;
			r->stop = p;
			recend(r, nullptr, nullptr);
			if (!ok)
				r->f = *f;
		}
	}
	st->ofs = ofs;
	st->hasofs = true;
	return ok;
}

void peek(const char *z, steprec *r)
{
	recbegin(r, z, nullptr);
	const char *p = z + KEYLEN;
	int32_t v[MAXREADS];
	switch (r->kind) {
	case 1:
		readargs<true, 3>(&p, v, r);
		break;
	case 2:
		readargs<true, 2>(&p, v, r);
		break;
	case 3:
	case 4:
		readargs<true, 1>(&p, v, r);
		break;
	}
	if (r->kind == 1 || r->kind == 2)
		r->stack = v[0];
	if (!argended(p) && r->kind != 0)
		syntaxerr(&r->f, p);
	r->stop = p;
	r->close = r->end = nullptr; // a removed directive has no tail of its own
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

// The pass is one loop; flatten it so that the readers', the directives'
// and the formatter's common cases run inline.
[[gnu::flatten]] bool expand(state *st, const char *text, char *out, size_t *len, fault *f)
{
	const char *p = text;
	size_t n = std::strlen(text);
	const char *end = text + n;
	const char *blocks = n >= BLOCKSPAN ? end - (BLOCKSPAN - 1) : text;
	char *o = out;
	copyplain(&p, blocks, end, &o);
	// No "zelto0(" stands before the first directive, so the start value
	// can wait until the pass meets one, and be searched from there.
	if (p != end && !st->hasofs && !startval(st, p, nullptr, f))
		return false;
	st->base = nullptr; // out is new
	for (; p != end; copyplain(&p, blocks, end, &o))
		if (!directive<false>(st, &p, &o, nullptr, f))
			return false;
	*len = static_cast<size_t>(o - out);
	return true;
}

bool step(state *st, const char **pp, char **op, steprec *r)
{
	return directive<true>(st, pp, op, r, nullptr);
}

bool balanced(const state *st, size_t idx, fault *f)
{
	if (st->stkp[idx] == 0)
		return true;
	semerr(f, STACKLEFT, nullptr, "zelto01: error: stkp[%zu] != 0\n", idx);
	return false;
}

bool endcheck(const state *st, fault *f)
{
	for (size_t idx = 0; idx < NSTK; idx++)
		if (!balanced(st, idx, f))
			return false;
	return true;
}
