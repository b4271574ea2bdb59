#include "check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

state st;
const char *pusher[NSTK][STKLEN]; // the "zelto1(" that pushed each value
bool full;                        // memory for the diagnostics ran out

// A new diagnostic of the kind at `at`, or null when no memory is left.
diag *grow(report *r, diagkind kind, const char *at)
{
	if (r->ndiags == r->cap) {
		size_t cap = r->cap == 0 ? 64 : 2 * r->cap;
		void *p = std::realloc(r->diags, cap * sizeof(diag));
		if (p == nullptr) {
			full = true;
			return nullptr;
		}
		r->diags = static_cast<diag *>(p);
		r->cap = cap;
	}
	diag *d = &r->diags[r->ndiags++];
	d->kind = kind;
	d->at = at;
	if (kind == WARNING)
		r->warnings++;
	return d;
}

// Add a diagnostic at `at`, its message made by fmt.
[[gnu::format(printf, 4, 5)]] void add(report *r, diagkind kind, const char *at, const char *fmt,
                                       ...)
{
	diag *d = grow(r, kind, at);
	if (d == nullptr)
		return;
	va_list ap;
	va_start(ap, fmt);
	int n = std::vsnprintf(d->msg, sizeof d->msg, fmt, ap);
	va_end(ap);
	d->len =
	        static_cast<size_t>(n) < sizeof d->msg ? static_cast<size_t>(n) : sizeof d->msg - 1;
}

// The fault as an error at `at`: zelto01's message without its line break.
void adderror(report *r, const char *at)
{
	if (diag *d = grow(r, ERROR, at)) {
		d->len = r->f.len - 1;
		std::memcpy(d->msg, r->f.msg, d->len);
	}
}

// The first "z" or "Z" from p on, or end: every keyword and every near miss
// starts with one. Where the machine has SSE2, 16 bytes are looked at a time.
const char *nextz(const char *p, const char *end)
{
#if defined(__SSE2__)
	for (; end - p >= 16; p += 16) {
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
		v = _mm_or_si128(v, _mm_set1_epi8(0x20)); // only "Z" and "z" become "z"
		auto m = static_cast<unsigned>(
		        _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('z'))));
		if (m != 0)
			return p + __builtin_ctz(m);
	}
#endif
	for (; p < end; p++)
		if ((*p | 0x20) == 'z')
			return p;
	return end;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Warn about a near miss at p, a "z" or "Z" that zelto01 copies: text that
// looks like a keyword but is none.
void nearmiss(const char *p, report *r)
{
	size_t i = 0;
	for (; i < 5 && lower(p[i]) == "zelto"[i]; i++)
		;
	if (i < 5 || p[5] < '0' || p[5] > '9')
		return;
	bool exact = std::strncmp(p, "zelto", 5) == 0;
	if (exact && p[5] >= '5' && p[6] == '(') {
		add(r, WARNING, p,
		    "'%.7s' is no keyword (their digit is 0 to 4); it is copied as text", p);
	} else if (exact && p[5] <= '4' && isblank(p[6])) {
		const char *q = p + 6;
		while (isblank(*q))
			q++;
		if (*q == '(')
			add(r, WARNING, p,
			    "'%.6s' and '(' with blanks between make no keyword; "
			    "they are copied as text",
			    p);
	} else if (!exact && p[5] <= '4' && p[6] == '(') {
		add(r, WARNING, p,
		    "'%.7s' is no keyword (keywords are lower case); it is copied as text", p);
	}
}

// Warn where a statement directive at z, whose reading stopped at stop and
// whose tail ends at p, removes more than a line: its tail runs over line
// breaks or, with no ";" behind its ")", to the end of the text.
void tail(const char *z, const char *stop, const char *p, report *r)
{
	const char *q = stop;
	skipparen(&q);
	if (p == q || p[-1] != ';') { // skipsemi found no ";"
		add(r, WARNING, z,
		    "'%.7s' removes the rest of the text (%zu bytes): no ';' follows its ')'", z,
		    static_cast<size_t>(p - z));
		return;
	}
	size_t breaks = 0;
	for (const char *c = z; c < p; c++)
		breaks += *c == '\n';
	if (breaks > 0)
		add(r, WARNING, z, "'%.7s' removes %zu line break%s, up to the ';' that ends it", z,
		    breaks, breaks == 1 ? "" : "s");
}

// Warn when the reading of the directive at z stopped on a ",": the
// arguments from there on are skipped unread.
void extra(const char *z, const char *stop, int reads, report *r)
{
	if (*stop == ',')
		add(r, WARNING, stop, "'%.7s' reads %d argument%s; the rest are skipped unread", z,
		    reads, reads == 1 ? "" : "s");
}

// The notes that explain the fault of the directive at z, which read rd:
// the frame in force for a position past it, the last pop of a stack found
// empty.
void explain(const char *z, const reading &rd, const char *frame, const char *const *taker,
             report *r)
{
	if (r->f.status != 1)
		return;
	int32_t idx = rd.first;
	if (z[5] == '4' && frame != nullptr)
		add(r, NOTE, frame, "the frame in force, of size %d, was set here", st.sz);
	else if (z[5] == '4')
		add(r, NOTE, z, "no 'zelto3(' before it set a frame, so its size is -1");
	else if (z[5] == '2' && idx >= 0 && idx < static_cast<int32_t>(NSTK) &&
	         taker[idx] != nullptr)
		add(r, NOTE, taker[idx], "this 'zelto2(' took the last value of stack %d", idx);
}

// The pass, as expand makes it, one directive at a time, with what the
// diagnostics need to know on the way; false when it stops on a fault.
bool pass(const char *text, report *r)
{
	const char *zero = nullptr;   // the first "zelto0(", whose value counts
	const char *first = nullptr;  // the first directive carried out
	const char *frame = nullptr;  // the "zelto3(" of the frame in force
	const char *taker[NSTK] = {}; // the last "zelto2(" that popped each stack
	const char *p = text;
	const char *end = text + std::strlen(text);
	for (;;) {
		for (; (p = nextz(p, end)) != end && !iskey(p); p++)
			nearmiss(p, r);
		if (p == end)
			return true;
		const char *z = p;
		if (first == nullptr) {
			// No "zelto0(" stands before the first directive, and the
			// start value is read before it is carried out.
			first = z;
			zero = std::strstr(z, "zelto0(");
			int32_t ofs = 0;
			if (zero != nullptr && !startval(zero, &ofs, &r->f))
				return adderror(r, r->f.at), false;
			setstart(&st, ofs);
		}
		int32_t depth[NSTK];
		std::memcpy(depth, st.stkp, sizeof depth);
		reading rd;
		char num[16], *o = num; // the check keeps no output
		if (!step(&st, &p, &o, &rd, &r->f)) {
			adderror(r, r->f.at);
			explain(z, rd, frame, taker, r);
			return false;
		}

		// Has the first "zelto0(" been carried out, or removed with z's tail?
		bool zerohere = zero >= z && zero < p;
		if (zerohere && zero == z && z != first)
			add(r, WARNING, z,
			    "the first 'zelto0(' stands behind another directive, "
			    "yet its value applies from the top of the text");
		switch (z[5]) {
		case '0':
			if (z != zero) {
				add(r, WARNING, z,
				    "'zelto0(' after the first is removed unread; "
				    "its value does not count");
				add(r, NOTE, zero,
				    "the first 'zelto0(', whose value counts, is here");
			}
			tail(z, rd.stop, p, r);
			if (z == zero) {
				const char *q = z + KEYLEN;
				(void)getnum(&q); // read once already, as the start value
				extra(z, q, 1, r);
			}
			break;
		case '1':
			for (size_t k = 0; k < NSTK; k++)
				for (int32_t d = depth[k]; d < st.stkp[k]; d++)
					pusher[k][d] = z;
			tail(z, rd.stop, p, r);
			extra(z, rd.stop, 3, r);
			break;
		case '2':
			for (size_t k = 0; k < NSTK; k++)
				if (st.stkp[k] < depth[k])
					taker[k] = z;
			extra(z, rd.stop, 2, r);
			break;
		case '3':
			frame = z;
			tail(z, rd.stop, p, r);
			extra(z, rd.stop, 1, r);
			break;
		case '4':
			if (rd.first < 0)
				add(r, WARNING, z,
				    "'zelto4(' position %d is negative: "
				    "it addresses below the frame",
				    rd.first);
			extra(z, rd.stop, 1, r);
			break;
		}
		if (zerohere && zero != z)
			add(r, WARNING, zero,
			    "the first 'zelto0(' stands inside another directive, "
			    "yet its value applies from the top of the text");
	}
}

} // namespace

bool check(const char *text, int32_t mul, report *r)
{
	r->f.status = 0;
	r->warnings = 0;
	r->ndiags = 0;
	full = false;
	initstate(&st, mul);
	if (pass(text, r) && !endcheck(&st, &r->f)) {
		size_t idx = 0;
		while (st.stkp[idx] == 0) // the stack endcheck names
			idx++;
		int32_t left = st.stkp[idx];
		const char *z = pusher[idx][left - 1];
		adderror(r, z);
		add(r, NOTE, z, "%d value%s left on stack %zu; this 'zelto1(' pushed the top one",
		    left, left == 1 ? " is" : "s are", idx);
	}
	return !full;
}
