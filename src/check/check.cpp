#include "check/check.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/chars.h"
#include "base/hash.h"
#include "base/util.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Has the cause key (not 0) been noted before? Note it if not. Where memory
// runs out, every cause counts as new.
bool noted(checker *c, uint64_t key) { return hashadded(&c->notes, key); }

// A note's cause: its place and its words.
uint64_t cause(const report *r, const diag *d)
{
	std::string_view w = words(r, d[0]);
	return fnv1a(w.data(), w.size(), FNVBASIS ^ reinterpret_cast<uintptr_t>(d->at)) | 1;
}

// Move the n bytes at r's words *at to its words dst on, where dst is not
// past *at, and step dst past them.
void movewords(report *r, uint32_t *at, uint32_t n, size_t *dst)
{
	std::memmove(r->words + *dst, r->words + *at, n);
	*at = static_cast<uint32_t>(*dst);
	*dst += n;
}

// Memory ran out for an error: make room for it in r, which is full
// (r->full says so), by dropping the warnings and notes, so that the errors,
// the first above all, are still reported. False if there are none to drop.
// An error's words and fix-its come after those of the errors before it,
// so each array keeps its order as it closes up.
bool keeperrors(report *r)
{
	size_t n = 0, nwords = 0, nfixes = 0;
	for (size_t i = 0; i < r->ndiags; i++) {
		diag d = r->diags[i];
		if (d.kind != ERROR)
			continue;
		movewords(r, &d.msgat, d.msglen, &nwords);
		movewords(r, &d.zat, d.zlen, &nwords);
		std::memmove(r->fixes + nfixes, r->fixes + d.fixat, d.nfix * sizeof(fixit));
		d.fixat = static_cast<uint32_t>(nfixes);
		nfixes += d.nfix;
		r->diags[n++] = d;
	}
	bool room = n < r->ndiags;
	r->ndiags = n;
	r->nwords = nwords;
	r->nfixes = nfixes;
	return room;
}

// Add a diagnostic with the words that fmt makes of ap, cut to fit; null
// if memory ran out, or for a note whose cause is noted already: a note is
// printed once per cause, not once per diagnostic it explains.
diag *vadd(checker *c, diagkind kind, const char *at, size_t len, const char *fmt, va_list ap)
{
	diag *d = newdiag(c->rep, kind, at, len);
	if (d == nullptr && kind == ERROR && keeperrors(c->rep))
		d = newdiag(c->rep, kind, at, len);
	if (d != nullptr) {
		vwords(c->rep, d, fmt, ap);
		if (kind == NOTE && d->msglen > 0 && noted(c, cause(c->rep, d))) {
			c->rep->ndiags--;
			return nullptr;
		}
	}
	return d;
}

[[gnu::format(printf, 5, 6)]] diag *add(checker *c, diagkind kind, const char *at, size_t len,
                                        const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	diag *d = vadd(c, kind, at, len, fmt, ap);
	va_end(ap);
	return d;
}

// Add the warning w; null if memory ran out.
[[gnu::format(printf, 5, 6)]] diag *warn(checker *c, warning w, const char *at, size_t len,
                                         const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	diag *d = vadd(c, WARNING, at, len, fmt, ap);
	va_end(ap);
	if (d != nullptr)
		d->w = w;
	return d;
}

// The text from `from` to `to`, as a message quotes it: on one line, blanks
// at its ends left out, and cut to a readable width with "...". Into buf,
// which holds QUOTED bytes.
constexpr size_t QUOTED = 40;
const char *quoted(const char *from, const char *to, char *buf)
{
	while (from < to && blank(*from))
		from++;
	to = from + online(from, to);
	while (to > from && (blank(to[-1]) || to[-1] == '\r'))
		to--;
	size_t n = static_cast<size_t>(to - from);
	if (n > QUOTED - 1) {
		std::memcpy(buf, from, QUOTED - 4);
		std::memcpy(buf + QUOTED - 4, "...", 4);
	} else {
		std::memcpy(buf, from, n);
		buf[n] = '\0';
	}
	return buf;
}

// The directive at z as far as it was read: up to its ")" if reading
// stopped there.
size_t span(const char *z, const char *stop) { return online(z, stop + (*stop == ')')); }

// The directive at z up to its first ")", on its line.
size_t whole(const char *z) { return dirlen(z, nullptr); }

// An error of zelto01's fault f at its place, with these words. Counts it,
// and takes the status of the first.
[[gnu::format(printf, 4, 5)]] diag *error(checker *c, const fault &f, size_t len, const char *fmt,
                                          ...)
{
	va_list ap;
	va_start(ap, fmt);
	diag *d = vadd(c, ERROR, f.at, len, fmt, ap);
	va_end(ap);
	if (c->rep->status == 0) { // where zelto01 stops: the counter as it has it there
		c->rep->status = f.status;
		if (c->list != nullptr)
			c->list->counter = c->st.ofs;
	}
	c->errors++;
	if (c->maxerrors != 0 && c->errors >= c->maxerrors)
		c->rep->stopped = true;
	if (d == nullptr)
		return nullptr;
	d->status = f.status;
	d->fault = f.kind;
	setzwords(c->rep, d, f.msg, f.len);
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

// A near miss at p, whose arguments start at args: if it would have been a
// "zelto1(" of a stack that reads, note it for that stack's empty pops.
void wouldpush(checker *c, const char *p, const char *args)
{
	if (p[5] != '1')
		return;
	int32_t idx = getnum(&args);
	if (argended(args) && idx >= 0 && idx < static_cast<int32_t>(NSTK))
		c->misspush[idx] = p;
}

// Does p stand after a '#' on its line, in a comment to an assembler or a
// shell? The text is looked at once, up to p, as the pass goes forward.
bool incomment(checker *c, const char *p)
{
	for (; c->seen < p; c->seen++)
		if (*c->seen == '\n')
			c->hash = nullptr;
		else if (*c->seen == '#' && c->hash == nullptr)
			c->hash = c->seen;
	return c->hash != nullptr;
}

// Warn about a near miss at p, a "z" or "Z" that zelto01 copies: text that
// looks like a keyword but is none.
void nearmiss(checker *c, const char *p)
{
	size_t i = 0;
	for (; i < 5 && lower(p[i]) == "zelto"[i]; i++)
		;
	if (i < 5 || p[5] < '0' || p[5] > '9')
		return;
	bool exact = std::strncmp(p, "zelto", 5) == 0;
	// in a comment, one warning of its own, and no fix-it: it is no code
	bool comment = incomment(c, p);
	if (exact && p[5] >= '5' && p[6] == '(') {
		// the nearest keyword, as a guess: no fix-it
		warn(c, comment ? WCOMMENT : WUNKNOWN, p, KEYLEN,
		     "'%.7s' is no keyword (a keyword's digit is 0 to 4), so it is copied as text; "
		     "did you mean 'zelto4('?",
		     p);
	} else if (exact && p[5] <= '4' && blank(p[6])) {
		const char *q = p + 6;
		while (blank(*q))
			q++;
		if (*q != '(')
			return;
		diag *d = warn(c, comment ? WCOMMENT : WBLANK, p, online(p, q + 1),
		               "'%.6s' and '(' with blanks between make no keyword; they are "
		               "copied as text",
		               p);
		if (!comment) {
			addfix(c->rep, d, p + 6, static_cast<size_t>(q - p - 6), "", 0);
			wouldpush(c, p, q + 1);
		}
	} else if (!exact && p[5] <= '4' && p[6] == '(') {
		diag *d = warn(c, comment ? WCOMMENT : WCASE, p, KEYLEN,
		               "'%.7s' is no keyword (keywords are lower case); it is copied as "
		               "text",
		               p);
		if (!comment) {
			char key[KEYLEN];
			for (size_t k = 0; k < KEYLEN; k++)
				key[k] = lower(p[k]);
			addfix(c->rep, d, p, KEYLEN, key, KEYLEN);
			wouldpush(c, p, p + KEYLEN);
		}
	}
}

// The stack a removed "zelto1(" or "zelto2(" at k names in its first
// argument, or -1 if it cannot be read.
int32_t stackof(const char *k)
{
	steprec r;
	peek(k, &r);
	return argended(r.args[0].end) && r.stack >= 0 && r.stack < static_cast<int32_t>(NSTK)
	               ? r.stack
	               : -1;
}

// The statement directive at z (wz bytes of it shown) removes the text up
// to p, over breaks line breaks, up to the ';' that ends it. Where it takes
// text from the lines after it, its own ';' is probably missing: say what
// it takes, and where the ';' that ends it is.
diag *multiline(checker *c, const char *z, size_t wz, const char *p, size_t breaks)
{
	const char *nl = z + online(z, p); // the end of z's line
	const char *taken = nl;            // the first text it takes from a later line
	while (taken < p - 1 && (blank(*taken) || *taken == '\n' || *taken == '\r'))
		taken++;
	if (taken >= p - 1) // nothing but blanks and line breaks before the ';'
		return warn(c, WTAILLINES, z, wz,
		            "'%.7s' removes %zu line break%s, up to the ';' that ends it", z,
		            breaks, breaks == 1 ? "" : "s");
	size_t down = 0; // the lines from z's to the one the taken text is on
	for (const char *b = nl; b < taken; b++)
		down += *b == '\n';
	// a missing ';' by its words, and a tail over lines too: either
	// switch turns it off
	char q[QUOTED];
	diag *d = warn(c, WTAILEND, z, wz,
	               "'%.7s' is probably missing its ';': it removes '%s' %s, and all up to "
	               "the ';' %zu line%s below",
	               z, quoted(taken, p - 1, q), down == 1 ? "on the next line" : "further down",
	               breaks, breaks == 1 ? "" : "s");
	if (d != nullptr)
		d->also = WTAILLINES;
	add(c, NOTE, p - 1, 1, "the ';' that ends the '%.7s' is here", z);
	return d;
}

// The statement directive of r removes the text up to r.end: warn where
// that runs over line breaks or to the end of the text, and about every
// directive inside it, which is removed unread.
void removes(checker *c, const steprec &r, const char *zero)
{
	const char *z = r.z, *q = r.close, *p = r.end;
	size_t wz = whole(z); // measured once: it may run to the end of the text
	bool toend = p == q || p[-1] != ';';
	size_t breaks = 0;
	for (const char *b = z; b < p; b++)
		breaks += *b == '\n';
	// the warning by its index: the note after it may move the report
	size_t at = c->rep->ndiags;
	bool warned = false;
	if (toend)
		warned = warn(c, WTAILEND, z, wz,
		              "'%.7s' removes the rest of the text (%zu bytes): no ';' follows its "
		              "')'",
		              z, static_cast<size_t>(p - z)) != nullptr;
	else if (breaks > 0)
		warned = multiline(c, z, wz, p, breaks) != nullptr;
	if (warned && q[-1] == ')')
		addfix(c->rep, &c->rep->diags[at], q, 0, ";", 1);

	for (const char *k = z + KEYLEN; k + KEYLEN <= p; k++) {
		if (*k != 'z' || !iskey(k))
			continue;
		if (k == zero)
			warn(c, WREMOVED, k, KEYLEN,
			     "the first 'zelto0(' is removed with the text of the '%.7s' before "
			     "it, yet its value applies from the top of the text",
			     z);
		else
			warn(c, WREMOVED, k, KEYLEN,
			     "'%.7s' is removed unread with the text of the '%.7s' before it", k,
			     z);
		add(c, NOTE, z, wz,
		    toend ? "this '%.7s' removes everything after it: no ';' follows its ')'"
		          : "this '%.7s' removes everything up to the ';' after its ')'",
		    z);
		int32_t idx = k[5] == '1' || k[5] == '2' ? stackof(k) : -1;
		if (k[5] == '1' && idx >= 0)
			c->rmpush[idx] = k;
		else if (k[5] == '2' && idx >= 0)
			c->rmpop[idx] = k;
		else if (k[5] == '3')
			c->rmframe = k;
	}
}

// The warning for the arguments of r skipped unread from its "," on.
// "zelto0(" reads its one as the start value.
[[gnu::cold]] void unread(checker *c, const steprec &r)
{
	size_t reads = r.kind == 0 ? 1 : NREADS[r.kind];
	const char *to = r.close - (r.close[-1] == ')'); // up to the ")" that ends it
	// what the directive did without them, for the user to hold against
	// what was meant; and the first value skipped, where it is one
	const char *p = r.stop + 1;
	int32_t skipped = getnum(&p);
	if (!argended(p))
		skipped = 0;
	char did[128];
	int t = static_cast<int>(r.outlen);
	switch (r.kind) {
	case 0:
		std::snprintf(did, sizeof did, "the counter starts at %d", r.args[0].value);
		break;
	case 1:
		if (r.pushes > 0)
			std::snprintf(did, sizeof did,
			              "it pushes %d onto stack %d, %d time%s, and the counter "
			              "after it is %d",
			              r.value, r.stack, r.pushes, r.pushes == 1 ? "" : "s", r.ofs);
		else
			std::snprintf(did, sizeof did,
			              "it pushes nothing, and the counter after it is %d", r.ofs);
		break;
	case 2:
		std::snprintf(did, sizeof did, "it pops %d from stack %d and leaves '%.*s'",
		              r.value, r.stack, t, r.out);
		break;
	case 3:
		if (skipped > r.sz && r.sz > 0)
			std::snprintf(
			        did, sizeof did,
			        "the frame is %d bytes (positions 0 to %d), %u short of the %d "
			        "skipped, and the counter after it is %d",
			        r.sz, r.sz - 1,
			        static_cast<uint32_t>(skipped) - static_cast<uint32_t>(r.sz),
			        skipped, r.ofs);
		else if (r.sz > 0)
			std::snprintf(
			        did, sizeof did,
			        "the frame is %d bytes (positions 0 to %d), and the counter after "
			        "it is %d",
			        r.sz, r.sz - 1, r.ofs);
		else
			std::snprintf(did, sizeof did,
			              "the frame has no positions, and the counter after it is %d",
			              r.ofs);
		break;
	default:
		std::snprintf(did, sizeof did, "it leaves '%.*s'", t, r.out);
		break;
	}
	char q[QUOTED];
	warn(c, WUNREAD, r.stop, 1, "'%.7s' reads %zu argument%s; '%s' is skipped unread: %s", r.z,
	     reads, reads == 1 ? "" : "s", quoted(r.stop, to, q), did);
	if (r.kind == 3 && skipped > r.sz && r.sz > 0)
		add(c, NOTE, r.z, KEYLEN, "'zelto3(%d)' would make a frame of %d bytes", skipped,
		    skipped);
}

// Warn when the reading of the directive of r stopped on a ",": the
// arguments from there on are skipped unread. Out of the way of the pass
// over the text, which meets it for every directive.
void extra(checker *c, const steprec &r)
{
	if (*r.stop == ',')
		unread(c, r);
}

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

// The suffix that makes n an ordinal: "st" for 1, "nd" for 2, and so on.
const char *ordinal(size_t n)
{
	if (n % 100 >= 11 && n % 100 <= 13)
		return "th";
	return n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
}

// A syntax error of the directive at z on the byte at: what is wrong, in
// plain words, and a note on what would be right.
void syntax(checker *c, const char *z, const fault &f)
{
	const char *at = f.at;
	char ch = *at;
	// the text ends inside the directive, or on the line break after it
	// (one that the preprocessor adds to a file cut off without one)
	if (ch == '\0' || (ch == '\n' && at[1] == '\0') ||
	    (ch == '\r' && at[1] == '\n' && at[2] == '\0')) {
		error(c, f, 1,
		      "the text ends inside a '%.7s' that is never closed: the file looks cut off",
		      z);
		add(c, NOTE, z, KEYLEN, "the '%.7s' opens here", z);
		return;
	}
	if (ch == '\n' || (ch == '\r' && at[1] == '\n')) { // a CR alone is no line break
		size_t nth = 1;
		for (const char *p = z + KEYLEN; p < at; p++)
			nth += *p == ',';
		const char *next = at + (ch == '\r' ? 2 : 1);
		error(c, f, 1,
		      "the %zu%s argument of this '%.7s' goes on past the end of its line: an "
		      "argument does not continue on the next line",
		      nth, ordinal(nth), z);
		add(c, NOTE, z, KEYLEN, "the argument belongs to this '%.7s'", z);
		// joined with the next line, are the arguments whole up to a ")"?
		// Only after a "(", "," or "+": a line that ends in a number may be
		// one whose ")" was forgotten, and joining would run two together.
		const char *b = at;
		while (b > z + KEYLEN && blank(b[-1]))
			b--;
		const char *p = next;
		bool whole = false;
		if (b[-1] == '(' || b[-1] == ',' || b[-1] == '+') {
			for (;;) {
				(void)getnum(&p);
				if (*p != ',')
					break;
				p++;
			}
			whole = *p == ')';
		}
		// (said, not given as a fix-it: a fix-it edits one line, and this
		// takes a line break out)
		if (whole)
			add(c, NOTE, next, static_cast<size_t>(p + 1 - next),
			    "joined with the line before, this ends the '%.7s' whole", z);
		return;
	}
	if (ch == '(' && at[1] == '(') {
		error(c, f, 2, "'((' opens a truth form that does not end in '!=0)&1)'");
		add(c, NOTE, at, 2,
		    "a truth form is '((', one term without '+', and then exactly '!=0)&1)'");
		return;
	}
	if (ch == '-') {
		error(c, f, 1, "a minus sign cannot stand in an argument");
		const char *e = at + 1;
		int64_t v = 0;
		for (; digit(*e) && v < (int64_t{1} << 32); e++)
			v = v * 10 + (*e - '0');
		if (e == at + 1 || digit(*e)) {
			add(c, NOTE, at, 1, "a negative number is written '0xG' and letter digits");
			return;
		}
		char hex[24];
		size_t n = letterhex(-v, hex);
		diag *d = add(c, NOTE, at, static_cast<size_t>(e - at),
		              "a negative number is written '0xG' and letter digits: %.*s is %.*s",
		              static_cast<int>(e - at), at, static_cast<int>(n), hex);
		addfix(c->rep, d, at, static_cast<size_t>(e - at), hex, n);
		return;
	}
	// a hexadecimal number as other tools write it
	bool neg = at - 3 >= z + KEYLEN && std::strncmp(at - 3, "0xG", 3) == 0;
	if (hexdigit(ch) && (neg || (at - 2 >= z + KEYLEN && at[-2] == '0' && at[-1] == 'x'))) {
		const char *s = at - 2 - neg, *e = at;
		error(c, f, 1,
		      "'%c' is no letter-hex digit: after '%s' the digits are the letters H to W",
		      ch, neg ? "0xG" : "0x");
		uint64_t v = 0;
		for (; hexdigit(*e) && e - at < 9; e++)
			v = v * 16 +
			    static_cast<uint64_t>(*e <= '9' ? *e - '0' : lower(*e) - 'a' + 10);
		if (hexdigit(*e) || v > UINT32_MAX) {
			add(c, NOTE, s, online(s, e),
			    "letter-hex digits are H to W for 0 to 15: 0x10 is written 0xIH");
			return;
		}
		char hex[24];
		size_t n = letterhex(neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v), hex);
		diag *d = add(c, NOTE, s, static_cast<size_t>(e - s),
		              "the hexadecimal number %.*s is written %.*s in letter-hex",
		              static_cast<int>(e - s), s, static_cast<int>(n), hex);
		addfix(c->rep, d, s, static_cast<size_t>(e - s), hex, n);
		return;
	}
	const char *b = at;
	while (b > z + KEYLEN && blank(b[-1]))
		b--;
	if (b < at && b > z + KEYLEN && b[-1] != ',' && b[-1] != '(' && b[-1] != '+')
		error(c, f, 1,
		      "'%c' follows a complete term: the terms of an argument are joined by '+'",
		      ch);
	else
		error(c, f, 1,
		      "'%c' cannot stand in an argument, a sum of terms that ends at ',' or ')'",
		      ch);
	add(c, NOTE, z, KEYLEN, "in an argument of this '%.7s'", z);
}

// A stack or frame error of the directive of rd, in plain words, with
// notes on what explains it.
void semantic(checker *c, const steprec &rd)
{
	const fault &f = rd.f;
	const char *z = rd.z;
	size_t len = span(z, rd.stop);
	int32_t idx = rd.stack;
	bool okidx = idx >= 0 && idx < static_cast<int32_t>(NSTK);
	if (rd.kind != 4 && !okidx) {
		error(c, f, len, "'%.7s' names stack %d, but the stacks are 0 to 3", z, idx);
	} else if (rd.kind == 1) {
		error(c, f, len,
		      "'zelto1(' pushes %u values onto stack %d, which already holds %d: %llu in "
		      "all, more than the 65536 a stack can hold",
		      static_cast<uint32_t>(rd.pushes), idx, c->st.stkp[idx],
		      static_cast<unsigned long long>(static_cast<uint32_t>(rd.pushes)) +
		              static_cast<unsigned long long>(c->st.stkp[idx]));
		int32_t amount = rd.args[1].value, reps = rd.args[2].value;
		if (amount > 0 && amount < reps && amount <= static_cast<int32_t>(STKLEN))
			add(c, NOTE, rd.args[2].at,
			    static_cast<size_t>(rd.args[2].end - rd.args[2].at),
			    "the third argument is a repeat count; 'zelto1(%d,%d,%d)' would "
			    "reserve "
			    "%d and push %d value%s",
			    idx, reps, amount, reps, amount, amount == 1 ? "" : "s");
	} else if (rd.kind == 2) {
		error(c, f, len, "'zelto2(' pops stack %d, which is empty", idx);
		if (c->taker[idx] != nullptr)
			add(c, NOTE, c->taker[idx], KEYLEN, "this 'zelto2(' took its last value");
		else if (c->st.mul == 0)
			add(c, NOTE, z, KEYLEN, "with mul 0, no 'zelto1(' pushes anything");
		else if (c->st.mul < 0)
			add(c, NOTE, z, KEYLEN,
			    "with mul %d, a 'zelto1(' pushes only when its count is negative",
			    c->st.mul);
		if (c->rmpush[idx] != nullptr && c->rmpush[idx] < z)
			add(c, NOTE, c->rmpush[idx], KEYLEN,
			    "this 'zelto1(' of stack %d was removed unread, with the text of the "
			    "directive before it",
			    idx);
		if (c->misspush[idx] != nullptr)
			add(c, NOTE, c->misspush[idx], KEYLEN,
			    "this is no 'zelto1(', so it pushed nothing onto stack %d", idx);
		const checker::lastpush &lp = c->last[idx];
		if (lp.z != nullptr && lp.pushes > 0)
			add(c, NOTE, lp.z, KEYLEN,
			    "the last 'zelto1(' of stack %d pushed %d value%s; this is the %zu%s "
			    "pop "
			    "after it",
			    idx, lp.pushes, lp.pushes == 1 ? "" : "s", lp.pops + 1,
			    ordinal(lp.pops + 1));
	} else { // "zelto4("
		int32_t i = rd.args[0].value;
		if (c->frame == nullptr)
			error(c, f, len,
			      "'zelto4(' position %d is in no frame: no 'zelto3(' before it set "
			      "one",
			      i);
		else if (rd.sz <= 0)
			error(c, f, len,
			      "'zelto4(' position %d is past the frame, which has no positions", i);
		else
			error(c, f, len,
			      "'zelto4(' position %d is past the frame, whose positions end at %d",
			      i, rd.sz - 1);
		if (c->frame != nullptr)
			add(c, NOTE, c->frame, KEYLEN,
			    "the frame in force, of size %d, was set here", rd.sz);
		if (c->rmframe != nullptr && c->rmframe > c->frame && c->rmframe < z)
			add(c, NOTE, c->rmframe, KEYLEN,
			    "this 'zelto3(' was removed unread, with the text of the directive "
			    "before it");
	}
}

// From now on, no error about stack idx, or about any stack if idx is -1:
// what a failed directive did to it is unknown.
void lose(checker *c, int32_t idx)
{
	for (size_t k = 0; k < NSTK; k++)
		if (idx < 0 || k == static_cast<size_t>(idx))
			c->lost[k] = true;
}

// The key of position i past the frame in force.
uint64_t pastkey(int32_t i) { return static_cast<uint64_t>(static_cast<uint32_t>(i)) << 1 | 1; }

// The repeats of position i past the frame in force, if it was reported
// before in this frame; SIZE_MAX if not.
size_t pastuse(checker *c, int32_t i)
{
	if (c->past.cap == 0)
		return SIZE_MAX;
	size_t at = hashstart(&c->past, pastkey(i));
	const hashent *e = hashnext(&c->past, pastkey(i), &at);
	return e != nullptr ? e->val : SIZE_MAX;
}

bool firsttime(checker *c, const steprec &rd);

// Is the error of rd one to report, or does it only follow from one before
// it? Note what this one makes unknown (see checker::lost, and the failed
// directive that did), and count a repeat.
bool fresh(checker *c, const steprec &rd)
{
	bool fresh = firsttime(c, rd);
	if ((rd.kind == 1 || rd.kind == 3) && c->counterby == nullptr)
		c->counterby = c->countersince = rd.z; // mended, it would move the counter
	for (size_t k = 0; k < NSTK; k++)
		if ((c->lost[k] || c->fewer[k]) && c->stackby[k] == nullptr)
			c->stackby[k] = rd.z;
	if (c->framelost && c->frameby == nullptr)
		c->frameby = rd.z;
	return fresh;
}

// The work of fresh: is the error of rd one to report, and what does it
// make unknown?
bool firsttime(checker *c, const steprec &rd)
{
	int32_t idx = rd.stack;
	bool okidx = idx >= 0 && idx < static_cast<int32_t>(NSTK);
	checker::repeats *again = nullptr;
	if (rd.f.status == 2) {
		c->ended = c->ended || *rd.f.at == '\0';
		// the stack it names, if its index read (the record has it only
		// once the arguments have all read)
		int32_t named = rd.args[0].value;
		bool read = argended(rd.args[0].end);
		bool known = read && named >= 0 && named < static_cast<int32_t>(NSTK);
		if (rd.kind == 1 && (known || !read))
			lose(c, known ? named : -1);
		for (size_t k = 0; rd.kind == 2 && (known || !read) && k < NSTK; k++)
			c->fewer[k] = c->fewer[k] || !known || k == static_cast<size_t>(named);
		if (rd.kind == 3)
			c->framelost = true;
		return true;
	}
	if (rd.kind != 4 && !okidx) { // the stack it meant is unknown
		lose(c, -1);
		// once per value: noted with the causes, under a key no note's hash has
		return !noted(c, static_cast<uint64_t>(static_cast<uint32_t>(idx)) << 32 | 0x1d5u);
	}
	if (rd.kind == 1) { // an overflow: the stack's depth is unknown from here
		bool was = c->lost[idx] || c->fewer[idx]; // an overflow of a count that may be high
		c->lost[idx] = true;
		return !was;
	}
	if (rd.kind == 2) {
		if (c->lost[idx])
			return false;
		again = &c->pops[idx];
	} else if (c->framelost) {
		return false;
	} else if (c->frame == nullptr) {
		again = &c->noframe;
	} else if (size_t k = pastuse(c, rd.args[0].value); k != SIZE_MAX) {
		again = &c->pastreps[k];
	}
	if (again == nullptr || !again->on)
		return true;
	again->more++;
	again->last = rd.z;
	return false;
}

// Start counting the repeats of the error just reported, at z, under a
// note that stays empty until they are counted.
void repeating(checker *c, checker::repeats *r, const char *z)
{
	*r = {true, SIZE_MAX, 0, nullptr};
	if (add(c, NOTE, z, KEYLEN, "%s", "") != nullptr)
		r->note = c->rep->ndiags - 1;
}

// Give d, of r, new words: those fmt makes.
void sayagain(report *r, diag *d, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vwords(r, d, fmt, ap);
	va_end(ap);
}

// The repeats of an error end: its note names how many there were and
// where the last one is, or, if there were none, is dropped.
void repeated(checker *c, checker::repeats *r, const char *fmt)
{
	if (!r->on)
		return;
	r->on = false;
	if (r->note == SIZE_MAX || r->more == 0)
		return;
	diag &d = c->rep->diags[r->note];
	d.at = r->last;
	d.len = KEYLEN;
	sayagain(c->rep, &d, fmt, r->more, r->more == 1 ? "" : "s");
}

constexpr char PASTAGAIN[] = "it is used %zu more time%s in this frame; the last is here";

// Position i past the frame in force was just reported at z: count its
// repeats in this frame. Where memory runs out, a repeat is reported again.
void pastfirst(checker *c, int32_t i, const char *z)
{
	checker::repeats *r = grow(&c->pastreps, &c->npast, &c->cappast);
	if (r == nullptr || !hashroom(&c->past)) {
		c->npast -= r != nullptr;
		return;
	}
	size_t at = hashstart(&c->past, pastkey(i));
	hashput(&c->past, at, pastkey(i), c->npast - 1);
	repeating(c, r, z);
}

// The frame in force ends: its positions' repeats are counted.
void pastend(checker *c)
{
	for (size_t k = 0; k < c->npast; k++)
		repeated(c, &c->pastreps[k], PASTAGAIN);
	c->npast = 0;
	hashclear(&c->past);
}

constexpr char POPSAGAIN[] =
        "it is popped %zu more time%s before a 'zelto1(' pushes onto it; the last is here";
constexpr char NOFRAMEAGAIN[] =
        "%zu more position%s in no frame before a 'zelto3(' sets one; the last is here";

// A negative position: the value it gives, the "zelto1(" that handed out
// that value, if one did, and how the end of the frame is written.
void negative(checker *c, const steprec &rd)
{
	int32_t i = rd.args[0].value;
	if (c->framelost || c->frame == nullptr) { // no base to count from: none is made up
		warn(c, WNEGATIVE, rd.z, span(rd.z, rd.stop),
		     c->framelost ? "'zelto4(' position %d is in no frame that is known: the "
		                    "'zelto3(' before it failed"
		                  : "'zelto4(' position %d is in no frame: no 'zelto3(' before it "
		                    "set one",
		     i);
		return;
	}
	int32_t v =
	        static_cast<int32_t>(static_cast<uint32_t>(rd.fbase) + static_cast<uint32_t>(i));
	uint32_t back = 0u - static_cast<uint32_t>(i);
	warn(c, WNEGATIVE, rd.z, span(rd.z, rd.stop),
	     "'zelto4(' position %d gives %d, which is %u before the frame's base (%d): positions "
	     "count up from the base, not down from the end of the frame",
	     i, v, back, rd.fbase);
	for (size_t k = c->nhandouts; k-- > 0 && k + 64 >= c->nhandouts;) {
		const checker::handout &h = c->handouts[k % 64];
		if (h.value == v) {
			add(c, NOTE, h.z, KEYLEN, "this 'zelto1(' handed out %d, onto stack %d", v,
			    h.stack);
			break;
		}
	}
	if (c->frame != nullptr && rd.sz > 0 && back < static_cast<uint32_t>(rd.sz))
		add(c, NOTE, c->frame, KEYLEN,
		    "the last %u of this frame's %d are positions %d to %d", back, rd.sz,
		    rd.sz - static_cast<int32_t>(back), rd.sz - 1);
	else if (c->frame != nullptr && rd.sz > 0)
		add(c, NOTE, c->frame, KEYLEN, "this frame's positions are 0 to %d", rd.sz - 1);
}

// What the directive of rd, carried out, did for the diagnostics: who
// pushed and who took, the frame in force, and its warnings. zr is the
// first "zelto0(", whose value counts; first the first directive met.
void record(checker *c, const steprec &rd, const steprec &zr, const char *first)
{
	const char *z = rd.z, *zero = zr.z;
	// Has the first "zelto0(" been carried out, or removed with z's tail?
	bool zerohere = zero >= z && zero < rd.end;
	if (zerohere && zero == z && z != first)
		warn(c, WLATESTART, z, KEYLEN,
		     "the first 'zelto0(' stands behind another directive, yet its value "
		     "applies from the top of the text");
	switch (rd.kind) {
	case 0:
		if (z != zero) {
			warn(c, WSTART, z, whole(z),
			     "'zelto0(' after the first is removed unread; its value does not "
			     "count");
			add(c, NOTE, zero, KEYLEN,
			    "the first 'zelto0(', whose value counts, is here");
		}
		removes(c, rd, zero);
		if (z == zero)
			extra(c, zr);
		break;
	case 1:
		for (int32_t d = c->st.stkp[rd.stack] - (rd.pushes > 0 ? rd.pushes : 0);
		     d < c->st.stkp[rd.stack]; d++)
			c->pusher[rd.stack][d] = z;
		if (rd.pushes > 0) {
			repeated(c, &c->pops[rd.stack], POPSAGAIN);
			c->handouts[c->nhandouts++ % 64] = {z, rd.value, rd.stack};
		}
		c->last[rd.stack] = {z, rd.pushes, 0};
		removes(c, rd, zero);
		extra(c, rd);
		break;
	case 2:
		c->taker[rd.stack] = z;
		c->last[rd.stack].pops++;
		if (checker::pop *x = grow(&c->poplog, &c->npops, &c->cappops))
			*x = {z, c->pusher[rd.stack][c->st.stkp[rd.stack]], rd.stack};
		else
			c->rep->full = true; // the notes on where a push's values went fall short
		extra(c, rd);
		break;
	case 3:
		c->frame = z;
		c->framelost = false;
		c->frameby = nullptr;
		repeated(c, &c->noframe, NOFRAMEAGAIN);
		pastend(c);
		removes(c, rd, zero);
		extra(c, rd);
		break;
	case 4:
		if (rd.args[0].value < 0)
			negative(c, rd);
		extra(c, rd);
		break;
	}
	if (zerohere && zero != z && !STMT[rd.kind])
		warn(c, WLATESTART, zero, KEYLEN,
		     "the first 'zelto0(' stands inside another directive, yet its value "
		     "applies from the top of the text");
}

// Why a pop of stack k past the stop resolves to no known value.
constexpr const char *STACKUNKNOWN[NSTK] = {
        "what stack 0 holds is not known after an error before it",
        "what stack 1 holds is not known after an error before it",
        "what stack 2 holds is not known after an error before it",
        "what stack 3 holds is not known after an error before it",
};

// Keep the position rd refused, outside its frame, for the layout.
void outside(checker *c, const steprec &rd, bool past)
{
	listing *l = c->list;
	if (l == nullptr || c->framelost || !argended(rd.args[0].end))
		return;
	listentry *e = grow(&l->outside, &l->nout, &l->capout);
	if (e == nullptr) {
		l->full = true;
		return;
	}
	*e = listentry{};
	e->r = keepstep(rd);
	e->past = past;
}

// Why what a directive past the stop resolves to is not known: the counter,
// the frame.
constexpr const char *COUNTERUNKNOWN = "the counter is not known after an error before it";
constexpr const char *FRAMEUNKNOWN = "the frame is not known after an error before it";
constexpr const char *STARTUNKNOWN = "the counter's start value did not read";

// The listing's entry for the directive of rd, and one for every keyword
// its tail removes; null if memory ran out. past: zelto01 stopped before
// it.
listentry *entry(checker *c, const steprec &rd, bool past)
{
	listing *l = c->list;
	listentry *e = grow(&l->e, &l->n, &l->cap);
	if (e == nullptr) {
		l->full = true;
		return nullptr;
	}
	*e = listentry{};
	e->r = keepstep(rd);
	e->past = past;
	size_t at = l->n - 1; // the array may move as the removed ones are added
	for (const char *k = rd.z + KEYLEN; k + KEYLEN <= rd.end; k++) {
		if (*k != 'z' || !iskey(k))
			continue;
		listentry *t = grow(&l->e, &l->n, &l->cap);
		if (t == nullptr) {
			l->full = true;
			return nullptr;
		}
		steprec removed{};
		peek(k, &removed);
		*t = listentry{};
		t->r = keepstep(removed);
		t->removed = true;
		t->by = rd.z;
		t->past = past;
	}
	return &l->e[at];
}

// Add the directive of rd, carried out, to the listing, and every keyword
// its tail removes; past the first error, where zelto01 stops, marked so,
// and what it resolves to where that is still certain: not where a failed
// directive before it could have changed it once mended. zr is the first
// "zelto0(", whose argument was read as the start value.
void listed(checker *c, const steprec &rd, const steprec &zr)
{
	if (c->list == nullptr)
		return;
	listentry *e = entry(c, rd, c->rep->status != 0);
	if (e == nullptr)
		return;
	int32_t k = rd.stack;
	const char *slot =
	        rd.kind == 2 ? c->pusher[k][c->st.stkp[k]] : nullptr; // above the new top
	bool moved = c->counterby != nullptr; // the counter may be other than counted
	const char *counterwhy = moved && c->counterby[5] == '0' ? STARTUNKNOWN : COUNTERUNKNOWN;
	if (rd.kind == 2 && (c->lost[k] || c->fewer[k]))
		e->unknown = STACKUNKNOWN[k], e->cause = c->stackby[k];
	else if (rd.kind == 2 && moved && slot >= c->countersince) // pushed since
		e->unknown = counterwhy, e->cause = c->counterby;
	else if (rd.kind == 4 && (c->framelost || c->frame == nullptr))
		e->unknown = FRAMEUNKNOWN, e->cause = c->frameby;
	else if (rd.kind == 4 && moved && c->frame >= c->countersince) // set since
		e->unknown = counterwhy, e->cause = c->counterby;
	else if (((rd.kind == 1 && rd.pushes > 0) || rd.kind == 3) && moved)
		e->unknown = counterwhy, e->cause = c->counterby;
	if (rd.z == zr.z)
		e->r.args[0] = zr.args[0].value;
	if (rd.z == zr.z && c->starterr < c->rep->ndiags &&
	    c->rep->diags[c->starterr].kind == ERROR) { // its value is the error
		e->unknown = nullptr, e->cause = nullptr;
		e->failed = true;
		e->errat = c->rep->diags[c->starterr].msgat;
		e->errlen = c->rep->diags[c->starterr].msglen;
	}
	e->textlen = rd.outlen < sizeof e->text ? rd.outlen : sizeof e->text;
	std::memcpy(e->text, rd.out, e->textlen);
	if (rd.kind == 2 && e->unknown == nullptr)
		e->pushedat = slot;
}

// Add the directive of rd, at fault, to the listing: with the words of its
// error, the first diagnostic from the report's before on where it has one.
// One whose error is held back because a failed directive before it made
// its stack or its frame unknown is not known, rather than at fault.
void listfailed(checker *c, const steprec &rd, bool past, size_t before)
{
	if (c->list == nullptr)
		return;
	listentry *e = entry(c, rd, past);
	if (e == nullptr)
		return;
	int32_t k = rd.stack;
	bool held = c->rep->ndiags == before;
	if (held && rd.kind == 2 && k >= 0 && k < static_cast<int32_t>(NSTK) &&
	    (c->lost[k] || c->fewer[k])) {
		e->unknown = STACKUNKNOWN[k], e->cause = c->stackby[k];
		return;
	}
	if (held && rd.kind == 4 && c->framelost) {
		e->unknown = FRAMEUNKNOWN, e->cause = c->frameby;
		return;
	}
	e->failed = true;
	if (c->rep->ndiags > before && c->rep->diags[before].kind == ERROR) {
		e->errat = c->rep->diags[before].msgat;
		e->errlen = c->rep->diags[before].msglen;
	}
}

// The pass, as expand makes it, one directive at a time, with what the
// diagnostics need to know on the way. After an error it goes on as if the
// directive at fault had done nothing.
void pass(checker *c, const char *text)
{
	steprec zr;                  // the first "zelto0(", whose value counts
	const char *first = nullptr; // the first directive met
	const char *p = text;
	const char *end = text + std::strlen(text);
	for (;;) {
		for (; (p = nextz(p, end)) != end && !iskey(p); p++)
			nearmiss(c, p);
		if (p == end)
			return;
		const char *z = p;
		if (first == nullptr) {
			// No "zelto0(" stands before the first directive, and the
			// start value is read before it is carried out.
			first = z;
			fault f;
			if (!startval(&c->st, z, &zr, &f)) {
				c->counterby = zr.z; // the start value did not read
				c->countersince = text;
				c->starterr = c->rep->ndiags;
				syntax(c, zr.z, f);
				if (c->rep->stopped)
					return;
			}
		}
		steprec rd;
		char num[16], *o = num;          // the check keeps no output
		bool past = c->rep->status != 0; // zelto01 stopped before it
		if (!step(&c->st, &p, &o, &rd)) {
			size_t before = c->rep->ndiags;
			if (!fresh(c, rd)) {
				listfailed(c, rd, past, before);
				continue; // behind its tail, and only a repeat
			}
			if (rd.f.status == 2) {
				syntax(c, z, rd.f);
			} else {
				semantic(c, rd);
				if (rd.kind == 2 && rd.stack >= 0 &&
				    rd.stack < static_cast<int32_t>(NSTK))
					repeating(c, &c->pops[rd.stack], z); // the stack was empty
				else if (rd.kind == 4 && c->frame == nullptr)
					repeating(c, &c->noframe, z);
				else if (rd.kind == 4) { // outside its frame
					pastfirst(c, rd.args[0].value, z);
					outside(c, rd, past);
				}
			}
			listfailed(c, rd, past, before);
			if (c->rep->stopped)
				return;
			continue; // behind its tail, as if it had done nothing
		}
		listed(c, rd, zr);
		record(c, rd, zr, first);
	}
}

} // namespace

void check(checker *c, const char *text, int32_t mul, size_t maxerr, report *r)
{
	c->rep = r;
	clearreport(r);
	c->errors = 0;
	c->maxerrors = maxerr;
	c->frame = c->rmframe = nullptr;
	for (size_t k = 0; k < NSTK; k++) {
		c->taker[k] = c->rmpush[k] = c->rmpop[k] = c->misspush[k] = nullptr;
		c->lost[k] = c->fewer[k] = c->pops[k].on = false;
		c->last[k] = {nullptr, 0, 0};
	}
	c->framelost = c->ended = c->noframe.on = false;
	c->counterby = c->countersince = c->frameby = nullptr;
	c->starterr = SIZE_MAX;
	for (const char *&by : c->stackby)
		by = nullptr;
	c->nhandouts = c->npops = c->npast = 0;
	hashclear(&c->past);
	c->seen = text;
	c->hash = nullptr;
	hashclear(&c->notes);
	initstate(&c->st, mul);
	if (c->list != nullptr) { // its arrays kept
		listing *l = c->list;
		l->rep = r;
		l->text = text;
		l->n = l->nreqs = l->nout = 0;
		l->counter = 0;
		l->stopped = l->full = false;
		for (bool &left : l->left)
			left = false;
	}
	pass(c, text);
	if (c->list != nullptr) {
		if (r->status == 0) // else the counter where it stops
			c->list->counter = c->st.ofs;
		c->list->stopped = r->status != 0; // the balance below is the run's end too
		for (size_t k = 0; k < NSTK; k++)
			c->list->stopped = c->list->stopped || c->st.stkp[k] != 0;
	}
	for (size_t k = 0; k < NSTK; k++)
		repeated(c, &c->pops[k], POPSAGAIN);
	repeated(c, &c->noframe, NOFRAMEAGAIN);
	pastend(c);
	// Every stack left with values is an error, the lowest first, as
	// zelto01 names it, at the push of its top value; unless an error made
	// the stack's depth unknown, or the text ended inside a directive.
	for (size_t k = 0; k < NSTK && !r->stopped && !c->ended; k++) {
		fault f;
		if (balanced(&c->st, k, &f) || c->lost[k] || c->fewer[k])
			continue;
		int32_t left = c->st.stkp[k];
		const char *z = c->pusher[k][left - 1];
		f.at = z;
		if (c->list != nullptr)
			c->list->left[k] = true;
		error(c, f, whole(z),
		      "stack %zu is left with %d value%s at the end of the text; this 'zelto1(' "
		      "pushed the top one",
		      k, left, left == 1 ? "" : "s");
		// where the other values of that push went
		size_t taken = 0;
		for (size_t i = 0; i < c->npops; i++) {
			const checker::pop &x = c->poplog[i];
			if (x.stack != static_cast<int32_t>(k) || x.pusher != z)
				continue;
			if (++taken <= 3)
				add(c, NOTE, x.taker, KEYLEN,
				    "this 'zelto2(' took a value of that push");
		}
		if (taken > 3)
			add(c, NOTE, z, KEYLEN, "%zu more 'zelto2(' took its values", taken - 3);
		bool popped = false;
		for (size_t i = 0; i < c->npops && !popped; i++)
			popped = c->poplog[i].stack == static_cast<int32_t>(k);
		if (!popped && c->rmpop[k] == nullptr && !c->rep->full)
			add(c, NOTE, z, KEYLEN,
			    "no 'zelto2(' in the text pops stack %zu: nothing reads what is pushed "
			    "onto it",
			    k);
		if (c->rmpop[k] != nullptr && c->rmpop[k] > z)
			add(c, NOTE, c->rmpop[k], KEYLEN,
			    "this 'zelto2(' of stack %zu was removed unread, with the text of the "
			    "directive before it",
			    k);
	}
	// drop the notes of repeats that never came
	size_t n = 0;
	for (size_t i = 0; i < r->ndiags; i++)
		if (r->diags[i].kind != NOTE || r->diags[i].msglen > 0)
			r->diags[n++] = r->diags[i];
	r->ndiags = n;
}

void freecheck(checker *c)
{
	hashfree(&c->notes);
	hashfree(&c->past);
	std::free(c->pastreps);
	c->pastreps = nullptr;
	c->npast = c->cappast = 0;
	std::free(c->poplog);
	c->poplog = nullptr;
	c->npops = c->cappops = 0;
}
