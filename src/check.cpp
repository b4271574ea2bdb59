#include "check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const char *const WARNNAMES[NWARN] = {
        "removed-directive",  "missing-semicolon", "multiline-tail",  "unread-argument",
        "ignored-start",      "late-start",        "unknown-keyword", "keyword-case",
        "blank-before-paren", "negative-position",
};

namespace {

state st;
const char *pusher[NSTK][STKLEN]; // the "zelto1(" that pushed each value
const char *taker[NSTK];          // the last "zelto2(" that popped each stack
const char *rmpush[NSTK];         // the last removed "zelto1(" of each stack
const char *rmpop[NSTK];          // the last removed "zelto2(" of each stack
const char *rmframe;              // the last removed "zelto3("
const char *frame;                // the "zelto3(" of the frame in force
report *rep;
size_t errors, maxerrors;

// Add a diagnostic with the words that fmt makes of ap, cut to fit; null
// if memory ran out.
diag *vadd(diagkind kind, const char *at, size_t len, const char *fmt, va_list ap)
{
	diag *d = newdiag(rep, kind, at, len);
	if (d != nullptr) {
		int n = std::vsnprintf(d->msg, sizeof d->msg, fmt, ap);
		d->msglen = static_cast<size_t>(n) < sizeof d->msg ? static_cast<size_t>(n)
		                                                   : sizeof d->msg - 1;
	}
	return d;
}

[[gnu::format(printf, 4, 5)]] diag *add(diagkind kind, const char *at, size_t len, const char *fmt,
                                        ...)
{
	va_list ap;
	va_start(ap, fmt);
	diag *d = vadd(kind, at, len, fmt, ap);
	va_end(ap);
	return d;
}

// Name the warning d as w; d may be null, and is returned.
diag *named(warning w, diag *d)
{
	if (d != nullptr)
		d->name = WARNNAMES[w];
	return d;
}

// Add the warning w; null if memory ran out.
#define WARN(w, at, len, ...) named(w, add(WARNING, at, len, __VA_ARGS__))

// The bytes from `at` up to `to`, but not past the line that holds at.
size_t online(const char *at, const char *to)
{
	const char *c = at;
	while (c < to && *c != '\n' && *c != '\0')
		c++;
	return static_cast<size_t>(c - at);
}

// The directive at z as far as it was read: up to its ")" if reading
// stopped there.
size_t span(const char *z, const char *stop) { return online(z, stop + (*stop == ')')); }

// The directive at z up to its ")".
size_t whole(const char *z)
{
	const char *q = z + KEYLEN;
	skipparen(&q);
	return online(z, q);
}

// An error of zelto01's fault f at its place, with these words. Counts it,
// and takes the status of the first.
[[gnu::format(printf, 3, 4)]] diag *error(const fault &f, size_t len, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	diag *d = vadd(ERROR, f.at, len, fmt, ap);
	va_end(ap);
	if (rep->status == 0)
		rep->status = f.status;
	errors++;
	if (maxerrors != 0 && errors >= maxerrors)
		rep->stopped = true;
	if (d == nullptr)
		return nullptr;
	d->status = f.status;
	d->zlen = f.len;
	std::memcpy(d->zmsg, f.msg, f.len);
	return d;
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
void nearmiss(const char *p)
{
	size_t i = 0;
	for (; i < 5 && lower(p[i]) == "zelto"[i]; i++)
		;
	if (i < 5 || p[5] < '0' || p[5] > '9')
		return;
	bool exact = std::strncmp(p, "zelto", 5) == 0;
	if (exact && p[5] >= '5' && p[6] == '(') {
		WARN(WUNKNOWN, p, KEYLEN,
		     "'%.7s' is no keyword (their digit is 0 to 4); it is copied as text", p);
	} else if (exact && p[5] <= '4' && isblank(p[6])) {
		const char *q = p + 6;
		while (isblank(*q))
			q++;
		if (*q != '(')
			return;
		diag *d = WARN(WBLANK, p, online(p, q + 1),
		               "'%.6s' and '(' with blanks between make no keyword; they are "
		               "copied as text",
		               p);
		addfix(d, p + 6, static_cast<size_t>(q - p - 6), "", 0);
	} else if (!exact && p[5] <= '4' && p[6] == '(') {
		diag *d = WARN(WCASE, p, KEYLEN,
		               "'%.7s' is no keyword (keywords are lower case); it is copied as "
		               "text",
		               p);
		char key[KEYLEN];
		for (size_t k = 0; k < KEYLEN; k++)
			key[k] = lower(p[k]);
		addfix(d, p, KEYLEN, key, KEYLEN);
	}
}

// The stack a removed "zelto1(" or "zelto2(" at k names in its first
// argument, or -1 if it cannot be read.
int32_t stackof(const char *k)
{
	const char *q = k + KEYLEN;
	int32_t idx = getnum(&q);
	return argended(q) && idx >= 0 && idx < static_cast<int32_t>(NSTK) ? idx : -1;
}

// The statement directive at z, whose reading stopped at stop, removes the
// text up to p: warn where that runs over line breaks or to the end of the
// text, and about every directive inside it, which is removed unread.
void removes(const char *z, const char *stop, const char *p, const char *zero)
{
	const char *q = stop;
	skipparen(&q); // behind the ")" that ends the directive, if any
	bool toend = p == q || p[-1] != ';';
	size_t breaks = 0;
	for (const char *c = z; c < p; c++)
		breaks += *c == '\n';
	diag *d = nullptr;
	if (toend)
		d = WARN(WTAILEND, z, whole(z),
		         "'%.7s' removes the rest of the text (%zu bytes): no ';' follows its ')'",
		         z, static_cast<size_t>(p - z));
	else if (breaks > 0)
		d = WARN(WTAILLINES, z, whole(z),
		         "'%.7s' removes %zu line break%s, up to the ';' that ends it", z, breaks,
		         breaks == 1 ? "" : "s");
	if (q[-1] == ')')
		addfix(d, q, 0, ";", 1);

	for (const char *k = z + KEYLEN; k + KEYLEN <= p; k++) {
		if (*k != 'z' || !iskey(k))
			continue;
		if (k == zero)
			WARN(WREMOVED, k, KEYLEN,
			     "the first 'zelto0(' is removed with the text of the '%.7s' before "
			     "it, yet its value applies from the top of the text",
			     z);
		else
			WARN(WREMOVED, k, KEYLEN,
			     "'%.7s' is removed unread with the text of the '%.7s' before it", k,
			     z);
		add(NOTE, z, whole(z),
		    toend ? "this '%.7s' removes everything after it: no ';' follows its ')'"
		          : "this '%.7s' removes everything up to the ';' after its ')'",
		    z);
		int32_t idx = k[5] == '1' || k[5] == '2' ? stackof(k) : -1;
		if (k[5] == '1' && idx >= 0)
			rmpush[idx] = k;
		else if (k[5] == '2' && idx >= 0)
			rmpop[idx] = k;
		else if (k[5] == '3')
			rmframe = k;
	}
}

// Warn when the reading of the directive at z stopped on a ",": the
// arguments from there on are skipped unread.
void extra(const char *z, const char *stop, int reads)
{
	if (*stop == ',')
		WARN(WUNREAD, stop, 1, "'%.7s' reads %d argument%s; the rest are skipped unread", z,
		     reads, reads == 1 ? "" : "s");
}

bool hexdigit(char c) { return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f'); }

// v in letter-hex, "0x" then the letters H to W, with "G" for a negative
// value; at most 11 bytes.
size_t letterhex(int64_t v, char *out)
{
	size_t n = 0;
	out[n++] = '0';
	out[n++] = 'x';
	uint64_t u = static_cast<uint64_t>(v);
	if (v < 0) {
		out[n++] = 'G';
		u = 0 - u;
	}
	char d[16];
	size_t k = 0;
	do
		d[k++] = static_cast<char>('H' + (u & 15));
	while ((u >>= 4) != 0);
	while (k > 0)
		out[n++] = d[--k];
	return n;
}

// A syntax error of the directive at z on the byte at: what is wrong, in
// plain words, and a note on what would be right.
void syntax(const char *z, const fault &f)
{
	const char *at = f.at;
	char c = *at;
	if (c == '\0') {
		error(f, 1, "the text ends inside an argument of '%.7s'", z);
		add(NOTE, z, KEYLEN, "the '%.7s' whose arguments have no ')' is here", z);
		return;
	}
	if (c == '\n' || c == '\r') {
		error(f, 1, "an argument does not continue on the next line");
		add(NOTE, z, KEYLEN, "the argument belongs to this '%.7s'", z);
		return;
	}
	if (c == '(' && at[1] == '(') {
		error(f, 2, "'((' opens a truth form that does not end in '!=0)&1)'");
		add(NOTE, at, 2,
		    "a truth form is '((', one term without '+', and then exactly '!=0)&1)'");
		return;
	}
	if (c == '-') {
		error(f, 1, "a minus sign cannot stand in an argument");
		const char *e = at + 1;
		int64_t v = 0;
		for (; *e >= '0' && *e <= '9' && v < (int64_t{1} << 32); e++)
			v = v * 10 + (*e - '0');
		if (e == at + 1 || (*e >= '0' && *e <= '9')) {
			add(NOTE, at, 1, "a negative number is written '0xG' and letter digits");
			return;
		}
		char hex[24];
		size_t n = letterhex(-v, hex);
		diag *d = add(NOTE, at, static_cast<size_t>(e - at),
		              "a negative number is written '0xG' and letter digits: %.*s is %.*s",
		              static_cast<int>(e - at), at, static_cast<int>(n), hex);
		addfix(d, at, static_cast<size_t>(e - at), hex, n);
		return;
	}
	// a hexadecimal number as other tools write it
	bool neg = at - 3 >= z + KEYLEN && std::strncmp(at - 3, "0xG", 3) == 0;
	if (hexdigit(c) && (neg || (at - 2 >= z + KEYLEN && at[-2] == '0' && at[-1] == 'x'))) {
		const char *s = at - 2 - neg, *e = at;
		error(f, 1,
		      "'%c' is no letter-hex digit: after '%s' the digits are the letters H to W",
		      c, neg ? "0xG" : "0x");
		uint64_t v = 0;
		for (; hexdigit(*e) && e - at < 9; e++)
			v = v * 16 +
			    static_cast<uint64_t>(*e <= '9' ? *e - '0' : lower(*e) - 'a' + 10);
		if (hexdigit(*e) || v > UINT32_MAX) {
			add(NOTE, s, online(s, e),
			    "letter-hex digits are H to W for 0 to 15: 0x10 is written 0xIH");
			return;
		}
		char hex[24];
		size_t n = letterhex(neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v), hex);
		diag *d = add(NOTE, s, static_cast<size_t>(e - s),
		              "the hexadecimal number %.*s is written %.*s in letter-hex",
		              static_cast<int>(e - s), s, static_cast<int>(n), hex);
		addfix(d, s, static_cast<size_t>(e - s), hex, n);
		return;
	}
	const char *b = at;
	while (b > z + KEYLEN && isblank(b[-1]))
		b--;
	if (b < at && b > z + KEYLEN && b[-1] != ',' && b[-1] != '(' && b[-1] != '+')
		error(f, 1,
		      "'%c' follows a complete term: the terms of an argument are joined by '+'",
		      c);
	else
		error(f, 1,
		      "'%c' cannot stand in an argument, a sum of terms that ends at ',' or ')'",
		      c);
	add(NOTE, z, KEYLEN, "in an argument of this '%.7s'", z);
}

// A stack or frame error of the directive at z, which read rd, in plain
// words, with notes on what explains it.
void semantic(const char *z, const reading &rd, const fault &f)
{
	size_t len = span(z, rd.stop);
	int32_t idx = rd.first;
	bool okidx = idx >= 0 && idx < static_cast<int32_t>(NSTK);
	if (z[5] != '4' && !okidx) {
		error(f, len, "'%.7s' names stack %d, but the stacks are 0 to 3", z, idx);
	} else if (z[5] == '1') {
		const char *q = z + KEYLEN;
		(void)getnum(&q);
		int32_t reps = 0;
		for (int a = 0; a < 2 && *q == ','; a++) {
			q++;
			reps = getnum(&q);
		}
		if (*q != ',' && *q != ')')
			reps = 0;
		error(f, len,
		      "'zelto1(' pushes %u values onto stack %d, which holds %d: more than the "
		      "65536 a stack can hold",
		      static_cast<uint32_t>(reps) * static_cast<uint32_t>(st.mul), idx,
		      st.stkp[idx]);
	} else if (z[5] == '2') {
		error(f, len, "'zelto2(' pops stack %d, which is empty", idx);
		if (taker[idx] != nullptr)
			add(NOTE, taker[idx], KEYLEN, "this 'zelto2(' took its last value");
		else if (st.mul <= 0)
			add(NOTE, z, KEYLEN, "with mul %d, no 'zelto1(' pushes anything", st.mul);
		if (rmpush[idx] != nullptr && rmpush[idx] < z)
			add(NOTE, rmpush[idx], KEYLEN,
			    "this 'zelto1(' of stack %d was removed unread, with the text of the "
			    "directive before it",
			    idx);
	} else { // "zelto4("
		int32_t i = rd.first;
		if (frame == nullptr)
			error(f, len,
			      "'zelto4(' position %d is in no frame: no 'zelto3(' before it set "
			      "one",
			      i);
		else if (st.sz <= 0)
			error(f, len,
			      "'zelto4(' position %d is past the frame, which has no positions", i);
		else
			error(f, len,
			      "'zelto4(' position %d is past the frame, whose positions end at %d",
			      i, st.sz - 1);
		if (frame != nullptr)
			add(NOTE, frame, KEYLEN, "the frame in force, of size %d, was set here",
			    st.sz);
		if (rmframe != nullptr && rmframe > frame && rmframe < z)
			add(NOTE, rmframe, KEYLEN,
			    "this 'zelto3(' was removed unread, with the text of the directive "
			    "before it");
	}
}

// The pass, as expand makes it, one directive at a time, with what the
// diagnostics need to know on the way. After an error it goes on as if the
// directive at fault had done nothing.
void pass(const char *text)
{
	const char *zero = nullptr;  // the first "zelto0(", whose value counts
	const char *first = nullptr; // the first directive met
	const char *p = text;
	const char *end = text + std::strlen(text);
	for (;;) {
		for (; (p = nextz(p, end)) != end && !iskey(p); p++)
			nearmiss(p);
		if (p == end)
			return;
		const char *z = p;
		if (first == nullptr) {
			// No "zelto0(" stands before the first directive, and the
			// start value is read before it is carried out.
			first = z;
			zero = std::strstr(z, "zelto0(");
			int32_t ofs = 0;
			fault f;
			if (zero != nullptr && !startval(zero, &ofs, &f)) {
				syntax(zero, f);
				ofs = 0;
				if (rep->stopped)
					return;
			}
			setstart(&st, ofs);
		}
		int32_t depth[NSTK];
		std::memcpy(depth, st.stkp, sizeof depth);
		reading rd;
		char num[16], *o = num; // the check keeps no output
		fault f;
		if (!step(&st, &p, &o, &rd, &f)) {
			if (f.status == 2)
				syntax(z, f);
			else
				semantic(z, rd, f);
			if (rep->stopped)
				return;
			p = rd.stop; // the tail rule, from where the reading stopped
			if (z[5] == '2' || z[5] == '4')
				skipparen(&p);
			else
				skipsemi(&p);
			continue;
		}

		// Has the first "zelto0(" been carried out, or removed with z's tail?
		bool zerohere = zero >= z && zero < p;
		if (zerohere && zero == z && z != first)
			WARN(WLATESTART, z, KEYLEN,
			     "the first 'zelto0(' stands behind another directive, yet its value "
			     "applies from the top of the text");
		switch (z[5]) {
		case '0':
			if (z != zero) {
				WARN(WSTART, z, whole(z),
				     "'zelto0(' after the first is removed unread; its value "
				     "does not count");
				add(NOTE, zero, KEYLEN,
				    "the first 'zelto0(', whose value counts, is here");
			}
			removes(z, rd.stop, p, zero);
			if (z == zero) {
				const char *q = z + KEYLEN;
				(void)getnum(&q); // read once already, as the start value
				extra(z, q, 1);
			}
			break;
		case '1':
			for (size_t k = 0; k < NSTK; k++)
				for (int32_t d = depth[k]; d < st.stkp[k]; d++)
					pusher[k][d] = z;
			removes(z, rd.stop, p, zero);
			extra(z, rd.stop, 3);
			break;
		case '2':
			for (size_t k = 0; k < NSTK; k++)
				if (st.stkp[k] < depth[k])
					taker[k] = z;
			extra(z, rd.stop, 2);
			break;
		case '3':
			frame = z;
			removes(z, rd.stop, p, zero);
			extra(z, rd.stop, 1);
			break;
		case '4':
			if (rd.first < 0)
				WARN(WNEGATIVE, z, span(z, rd.stop),
				     "'zelto4(' position %d is negative: it addresses below the "
				     "frame",
				     rd.first);
			extra(z, rd.stop, 1);
			break;
		}
		if (zerohere && zero != z && (z[5] == '2' || z[5] == '4'))
			WARN(WLATESTART, zero, KEYLEN,
			     "the first 'zelto0(' stands inside another directive, yet its value "
			     "applies from the top of the text");
	}
}

} // namespace

void check(const char *text, int32_t mul, size_t maxerr, report *r)
{
	rep = r;
	r->ndiags = 0;
	r->status = 0;
	r->stopped = r->full = false;
	errors = 0;
	maxerrors = maxerr;
	frame = rmframe = nullptr;
	for (size_t k = 0; k < NSTK; k++)
		taker[k] = rmpush[k] = rmpop[k] = nullptr;
	initstate(&st, mul);
	pass(text);
	// Every stack left with values is an error, the lowest first, as
	// zelto01 names it, at the push of its top value.
	for (size_t k = 0; k < NSTK && !r->stopped; k++) {
		int32_t left = st.stkp[k];
		if (left == 0)
			continue;
		const char *z = pusher[k][left - 1];
		fault f;
		f.status = 1;
		f.at = z;
		f.len = static_cast<size_t>(
		        std::snprintf(f.msg, sizeof f.msg, "zelto01: error: stkp[%zu] != 0\n", k));
		error(f, whole(z),
		      "stack %zu is left with %d value%s at the end of the text; this 'zelto1(' "
		      "pushed the top one",
		      k, left, left == 1 ? "" : "s");
		if (rmpop[k] != nullptr && rmpop[k] > z)
			add(NOTE, rmpop[k], KEYLEN,
			    "this 'zelto2(' of stack %zu was removed unread, with the text of the "
			    "directive before it",
			    k);
	}
}
