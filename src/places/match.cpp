#include "places/match.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/chars.h"
#include "base/hash.h"
#include "base/util.h"

namespace {

// A growable array, as the expander keeps several.
template <typename T> struct buf {
	T *a;
	size_t n, cap;
	bool push(const T &v)
	{
		T *p = grow(&a, &n, &cap);
		if (p == nullptr)
			return false;
		*p = v;
		return true;
	}
};

// A token on its way through the expander: its bytes, and where they came
// from.
struct xtok {
	const char *s;
	uint32_t n;
	int32_t w;      // the written token it is, or -1
	int32_t frame;  // the expansion whose replacement spelled it, or -1
	uint32_t mtok;  // and that replacement's token
	int32_t use;    // the outermost use on the written line it is in, or -1
	bool painted;   // a macro's name that may expand no more
	bool wild;      // whatever an uncertain macro's use became
	int32_t wframe; // a wild one: the expansion whose replacement named it
};

// A run of the expansion between uses of uncertain macros: [s, s + k), and
// the checked tokens it starts at, at the earliest and at the latest.
struct run {
	size_t s, k;
	size_t first, last;
};

constexpr size_t DEPTHMAX = 64; // arguments expanded inside arguments, at most
constexpr size_t ALTNAMES = 4;  // names of several definitions tried on a line, at most
constexpr size_t COMBOS = 32;   // ways of taking their definitions tried, at most

// The ways the written line is expanded, each tried where the one before
// finds no match: as the preprocessor would with every macro the files
// define; with those whose names the checked line holds left as they are,
// since there the preprocessor did not expand them (a definition under an
// #if not taken); and with every macro standing for whatever its use
// became, so that only the tokens as written anchor the match.
enum { EXPAND, UNSEEN, ANCHORS, NPASS };

// What the expander keeps: at each depth of arguments, its tokens still to
// read (a stack: the next on top), and the arguments of the macro taken.
struct level {
	buf<xtok> pend;
	buf<xtok> args;     // the arguments' tokens, one after another,
	buf<size_t> bounds; // and where each begins, and the last ends
	buf<xtok> expanded; // each argument expanded
	buf<size_t> ebounds;
};

} // namespace

// The bytes of the tokens "##" made on the line, in blocks that stay where
// they are while the line is matched: blocks[cur] has used bytes taken.
struct pasteblocks {
	buf<char *> blocks;
	size_t cur, used;
};

struct matchwork {
	level lv[DEPTHMAX];
	buf<xtok> out; // the expansion of the written line
	buf<xtok> body;
	buf<size_t> fail; // a run's failure function, for findrun
	buf<run> runs;
	buf<span> cts; // the checked tokens' bytes
	buf<xtok> in;  // the written tokens
	pasteblocks pasted;
	buf<span> ptoks; // what a paste made, as tokens
	size_t budget;   // tokens the expander may still take
	nomatch why;
	int pass;      // how macros are taken (see matchline)
	hashset names; // the names of the checked line (pass UNSEEN)
	// the names of several definitions met on the line, and the one of
	// each taken this time (see matchline)
	uint32_t alted[ALTNAMES];
	uint8_t pick[ALTNAMES];
	size_t nalted;
	bool toomany; // more such names than are tried
	bool wild;    // the last expansion tried holds uses that stand for anything
	// the first match found, kept while the others are tried
	buf<ctoken> kept;
	buf<muse> keptuses;
	buf<frame> keptframes;
};

namespace {

bool same(const char *a, size_t an, const char *b, size_t bn)
{
	return an == bn && std::memcmp(a, b, an) == 0;
}

bool ischar(const xtok &t, char c) { return t.n == 1 && t.s[0] == c; }

// Does the checked line hold the name (n bytes at s)? Two names of one
// hash count as one: the pass then finds no match, and the next is tried.
bool seen(matchwork *wk, const char *s, size_t n)
{
	if (wk->names.cap == 0)
		return false;
	uint64_t key = fnv1a(s, n) | 1;
	size_t at = hashstart(&wk->names, key);
	return hashnext(&wk->names, key, &at) != nullptr;
}

// Is the macro at index mi being expanded in frame f, or any frame around
// it? Then its name there may not expand. Each frame looked at costs the
// budget, so that a chain of names each the next one's costs no more than
// the line may; false with why once it is spent.
bool disabled(const linematch *lm, uint32_t mi, int32_t f, bool *is)
{
	matchwork *wk = lm->scratch;
	*is = false;
	for (; f >= 0 && !*is; f = lm->frames[f].parent) {
		if (wk->budget-- == 0)
			return wk->why = DIFFERS, false;
		*is = lm->frames[f].macro == mi;
	}
	return true;
}

bool expandrun(linematch *lm, const macros *ms, const xtok *in, size_t n, buf<xtok> *out, size_t d);

// The name t, of the macro m, takes its arguments from the tokens to read
// at level L: split them at the commas outside parentheses into L.args and
// L.bounds. False if they do not close, with why.
bool takeargs(matchwork *wk, level *L, const macro *m, xtok *close)
{
	L->args.n = L->bounds.n = 0;
	if (!L->pend.n || !ischar(L->pend.a[L->pend.n - 1], '('))
		return false;
	L->pend.n--;
	if (!L->bounds.push(0))
		return wk->why = NOMEMORY, false;
	size_t depth = 0;
	for (;;) {
		if (L->pend.n == 0)
			return wk->why = UNCLOSED, false;
		xtok t = L->pend.a[--L->pend.n];
		if (ischar(t, ')') && depth == 0) {
			*close = t;
			break;
		}
		depth += ischar(t, '(');
		depth -= ischar(t, ')');
		if (ischar(t, ',') && depth == 0 &&
		    (m == nullptr || !m->variadic || L->bounds.n < m->nparams)) {
			if (!L->bounds.push(L->args.n))
				return wk->why = NOMEMORY, false;
			continue;
		}
		if (!L->args.push(t))
			return wk->why = NOMEMORY, false;
	}
	return L->bounds.push(L->args.n) || (wk->why = NOMEMORY, false);
}

// Keep the n bytes at s and the m at t, one after the other, where the
// tokens of the line being matched may point; null if memory ran out or
// they are longer than a block. The blocks are kept for the next line.
constexpr size_t PASTEBLOCK = 1 << 14;
const char *keeppasted(matchwork *wk, const char *s, size_t n, const char *t, size_t m)
{
	pasteblocks &p = wk->pasted;
	if (n + m > PASTEBLOCK)
		return nullptr;
	if (p.cur == p.blocks.n || PASTEBLOCK - p.used < n + m) {
		p.cur += p.cur < p.blocks.n; // the next block, which may be new
		p.used = 0;
		if (p.cur == p.blocks.n) {
			auto *b = static_cast<char *>(std::malloc(PASTEBLOCK));
			if (b == nullptr || !p.blocks.push(b))
				return std::free(b), nullptr;
		}
	}
	char *at = p.blocks.a[p.cur] + p.used;
	std::memcpy(at, s, n);
	std::memcpy(at + n, t, m);
	p.used += n + m;
	return at;
}

// Paste the token before the first from mark on in body onto it, as "##"
// does, at the replacement's token k of frame fi: one token if the two
// make one, else both as they are, as cpp leaves them in assembly. What
// a token standing for anything takes part in stands for anything.
bool paste(matchwork *wk, buf<xtok> *body, size_t mark, int32_t fi, uint32_t k, int32_t use)
{
	xtok &a = body->a[mark - 1], &b = body->a[mark];
	if (a.wild || b.wild) {
		a.wild = true;
		a.wframe = a.wframe >= 0 ? a.wframe : b.wframe;
	} else {
		size_t n = a.n + b.n;
		if (n > wk->budget)
			return wk->why = DIFFERS, false;
		wk->budget -= n;
		const char *s = keeppasted(wk, a.s, a.n, b.s, b.n);
		if (s == nullptr)
			return wk->why = n > PASTEBLOCK ? DIFFERS : NOMEMORY, false;
		if (!tokenize(s, n, &wk->ptoks.a, &wk->ptoks.n, &wk->ptoks.cap))
			return wk->why = NOMEMORY, false;
		if (wk->ptoks.n != 1)
			return true;
		a = {s, static_cast<uint32_t>(n), -1, fi, k, use, false, false, -1};
	}
	std::memmove(body->a + mark, body->a + mark + 1, (body->n - mark - 1) * sizeof(xtok));
	body->n--;
	return true;
}

// The replacement of m, the macro of the frame fi at the use use, into
// out, its parameters replaced by the arguments at level A (as expanded, or
// as written where "##" touches them) and what "##" pastes pasted. Each
// token it holds costs the budget as it is made, so that a parameter used
// many times over a long argument is cut short before it is held; false
// when the work is cut short (wk->why says why).
bool replacement(matchwork *wk, const level *A, const macro *m, int32_t fi, int32_t use,
                 buf<xtok> *out)
{
	buf<xtok> &body = *out;
	body.n = 0;
	for (size_t k = 0; k < m->ntoks; k++) {
		const mtoken &mt = m->toks[k];
		size_t mark = body.n, b = 0, e = 0;
		const xtok *from = A->args.a; // the tokens it stands for
		if (mt.param >= 0 && !mt.asis) {
			from = A->expanded.a;
			b = A->ebounds.a[mt.param], e = A->ebounds.a[mt.param + 1];
		} else if (mt.param >= 0 && static_cast<size_t>(mt.param) + 1 < A->bounds.n) {
			b = A->bounds.a[mt.param], e = A->bounds.a[mt.param + 1];
		}
		if (e - b > wk->budget)
			return wk->why = DIFFERS, false;
		wk->budget -= e - b;
		for (size_t i = b; i < e; i++) {
			xtok x = from[i];
			if (x.use < 0)
				x.use = use;
			if (!body.push(x))
				return wk->why = NOMEMORY, false;
		}
		if (mt.param < 0) {
			// a token of the replacement; what cpp quoted is not
			// followed, and stands for whatever the checked line
			// holds there
			bool quoted = mt.param == PASTED;
			xtok x{m->body + mt.s.b,
			       mt.s.e - mt.s.b,
			       -1,
			       fi,
			       static_cast<uint32_t>(k),
			       use,
			       false,
			       quoted,
			       quoted ? fi : -1};
			if (!body.push(x))
				return wk->why = NOMEMORY, false;
		}
		if (!mt.glued)
			continue;
		// pasted onto what came before: an empty argument is nothing
		// to paste, and takes a "," before it away where it is the
		// variadic one (as in ", ## __VA_ARGS__")
		bool variadic = m->variadic && mt.param >= 0 &&
		                static_cast<uint32_t>(mt.param) + 1 == m->nparams;
		if (body.n == mark) {
			if (variadic && mark > 0 && ischar(body.a[mark - 1], ',') &&
			    (k == 0 || m->toks[k - 1].param < 0))
				body.n--;
			continue;
		}
		if (mark > 0 && !paste(wk, &body, mark, fi, static_cast<uint32_t>(k), use))
			return false;
	}
	return true;
}

// Expand the n tokens at in into out, as the preprocessor does, at
// argument depth d; false when the work is cut short (wk->why says why).
bool expandrun(linematch *lm, const macros *ms, const xtok *in, size_t n, buf<xtok> *out, size_t d)
{
	matchwork *wk = lm->scratch;
	if (d == DEPTHMAX)
		return wk->why = DIFFERS, false;
	level *L = &wk->lv[d];
	macro uncertain; // a certain macro taken for an uncertain one (pass ANCHORS)
	L->pend.n = 0;
	for (size_t i = n; i-- > 0;)
		if (!L->pend.push(in[i]))
			return wk->why = NOMEMORY, false;
	while (L->pend.n > 0) {
		if (wk->budget-- == 0)
			return wk->why = DIFFERS, false;
		xtok t = L->pend.a[--L->pend.n];
		const macro *m = t.painted || t.wild || !namestart(t.s[0])
		                         ? nullptr
		                         : findmacro(ms, t.s, t.n);
		if (m != nullptr && wk->pass == UNSEEN && seen(wk, t.s, t.n))
			m = nullptr; // the checked line has the name: cpp did not expand it there
		if (m != nullptr && m->alts > 1 && wk->pass != ANCHORS) { // the definition taken
			uint32_t first = static_cast<uint32_t>(m - ms->m);
			size_t k = 0;
			while (k < wk->nalted && wk->alted[k] != first)
				k++;
			if (k == wk->nalted && k < ALTNAMES) {
				wk->alted[k] = first;
				wk->pick[k] = 0;
				wk->nalted++;
			}
			wk->toomany = wk->toomany || k == ALTNAMES;
			m += k < ALTNAMES ? wk->pick[k] : 0;
		}
		if (m != nullptr && wk->pass == ANCHORS && m->certain) {
			uncertain = *m; // stands for what it became, as if defined twice
			uncertain.certain = false;
			m = &uncertain;
		}
		uint32_t mi = m == nullptr ? UINT32_MAX // the preprocessor's own: none of ms
		              : m == &uncertain
		                      ? static_cast<uint32_t>(findmacro(ms, t.s, t.n) - ms->m)
		                      : static_cast<uint32_t>(m - ms->m);
		// a name of the preprocessor's own, unless the checked line holds
		// it: none of those stays as it is
		bool builtin = m == nullptr && !t.painted && !t.wild && t.n > 2 && t.s[0] == '_' &&
		               t.s[1] == '_' && !seen(wk, t.s, t.n);
		bool off = false;
		if (m != nullptr && !disabled(lm, mi, t.frame, &off))
			return false;
		if (off) {
			t.painted = true;
			m = nullptr;
		}
		bool call = L->pend.n > 0 && ischar(L->pend.a[L->pend.n - 1], '(');
		// a name that "##" made, called: cpp may have expanded it as a
		// macro, so the call is whatever the checked line holds there
		bool pastedcall = t.wild && call;
		if ((m == nullptr && !builtin && !pastedcall) || (m != nullptr && m->fn && !call)) {
			if (!out->push(t))
				return wk->why = NOMEMORY, false;
			continue;
		}
		// a use: of a certain macro, or of one whose expansion is unknown,
		// which takes its arguments if a "(" follows
		xtok close = t;
		bool fn = m != nullptr && m->certain ? m->fn : call;
		if (fn && !takeargs(wk, L, m != nullptr && m->certain ? m : nullptr, &close))
			return false;
		int32_t use = t.use;
		if (use < 0 && t.w >= 0) {
			muse u{static_cast<uint32_t>(t.w),
			       static_cast<uint32_t>(close.w >= 0 ? close.w : t.w), mi};
			if (grow(&lm->uses, &lm->nuses, &lm->capuses) == nullptr)
				return wk->why = NOMEMORY, false;
			lm->uses[lm->nuses - 1] = u;
			use = static_cast<int32_t>(lm->nuses - 1);
		} else if (use >= 0 && close.w >= 0 &&
		           static_cast<uint32_t>(close.w) > lm->uses[use].close) {
			lm->uses[use].close =
			        static_cast<uint32_t>(close.w); // arguments from after it
		}
		if (m == nullptr || !m->certain) {
			xtok x = t;
			x.wild = true;
			x.use = use;
			x.wframe = t.frame;
			if (!out->push(x))
				return wk->why = NOMEMORY, false;
			continue;
		}
		// the arguments, each expanded on its own
		level *A = L;
		size_t nargs = fn ? A->bounds.n - 1 : 0;
		if (fn && nargs > m->nparams &&
		    !(m->nparams == 0 && nargs == 1 && A->bounds.a[1] == 0))
			return wk->why = DIFFERS, false;
		A->expanded.n = A->ebounds.n = 0;
		if (!A->ebounds.push(0))
			return wk->why = NOMEMORY, false;
		for (size_t k = 0; k < m->nparams; k++) {
			// expanded at the deeper level, with its own arrays: this
			// level's stay as they are, and the expansion goes on the end
			if (k < nargs) {
				size_t b = A->bounds.a[k], e = A->bounds.a[k + 1];
				if (!expandrun(lm, ms, A->args.a + b, e - b, &A->expanded, d + 1))
					return false;
			}
			if (!A->ebounds.push(A->expanded.n))
				return wk->why = NOMEMORY, false;
		}
		auto *f = grow(&lm->frames, &lm->nframes, &lm->capframes);
		if (f == nullptr)
			return wk->why = NOMEMORY, false;
		*f = {mi, t.frame};
		int32_t fi = static_cast<int32_t>(lm->nframes - 1);
		// the replacement, its parameters replaced, read again before the
		// rest
		buf<xtok> &body = wk->body;
		if (!replacement(wk, A, m, fi, use, &body))
			return false;
		for (size_t i = body.n; i-- > 0;)
			if (!L->pend.push(body.a[i]))
				return wk->why = NOMEMORY, false;
	}
	return true;
}

bool tokeq(const xtok &x, const char *cb, const span &c)
{
	return same(x.s, x.n, cb + c.b, c.e - c.b);
}

// Give checked token j the origin of x.
void settle(linematch *lm, size_t j, const xtok &x)
{
	ctoken &c = lm->ct[j];
	c.how = x.w >= 0 ? WRITTEN : EXPANDED;
	c.w = x.w >= 0 ? static_cast<uint32_t>(x.w) : 0;
	c.use = x.use;
	c.frame = x.frame;
	c.mtok = x.mtok;
}

// Find the literal run p[0..k) among the checked tokens from `from` on
// (forward) or ending at `to` or before (backward), in linear time; the
// index it starts at, or -1.
long findrun(matchwork *wk, const xtok *p, size_t k, const char *cb, const span *ct, size_t lo,
             size_t hi, bool forward)
{
	if (k == 0)
		return forward ? static_cast<long>(lo) : static_cast<long>(hi);
	// the pattern and the text read in the direction of the search
	auto pat = [&](size_t i) -> const xtok & { return forward ? p[i] : p[k - 1 - i]; };
	auto txt = [&](size_t i) -> const span & { return forward ? ct[lo + i] : ct[hi - 1 - i]; };
	size_t len = hi - lo;
	wk->fail.n = 0;
	for (size_t i = 0; i < k; i++)
		if (grow(&wk->fail.a, &wk->fail.n, &wk->fail.cap) == nullptr)
			return wk->why = NOMEMORY, -2;
	wk->fail.a[0] = 0;
	for (size_t i = 1, q = 0; i < k; i++) {
		while (q > 0 && !same(pat(i).s, pat(i).n, pat(q).s, pat(q).n))
			q = wk->fail.a[q - 1];
		if (same(pat(i).s, pat(i).n, pat(q).s, pat(q).n))
			q++;
		wk->fail.a[i] = q;
	}
	for (size_t i = 0, q = 0; i < len; i++) {
		while (q > 0 && !tokeq(pat(q), cb, txt(i)))
			q = wk->fail.a[q - 1];
		if (tokeq(pat(q), cb, txt(i)))
			q++;
		if (q == k)
			return forward ? static_cast<long>(lo + i + 1 - k)
			               : static_cast<long>(hi - 1 - i);
	}
	return -1;
}

// Match the expansion, which has uses of uncertain macros among it, with
// the checked tokens: each run of other tokens between them is placed the
// earliest and the latest it can be; a token that both put at the same
// checked token is that one, and a checked token that both leave between
// the same two runs is in the uses between them, if they are one use.
nomatch align(linematch *lm, const char *cb)
{
	matchwork *wk = lm->scratch;
	const xtok *o = wk->out.a;
	size_t n = wk->out.n, m = lm->nct;
	// the runs of other tokens, [s, s + k) in o, and the wild ones after
	// each but the last, [s + k, next run's s)
	wk->runs.n = 0;
	for (size_t i = 0;;) {
		size_t s = i;
		while (i < n && !o[i].wild)
			i++;
		if (!wk->runs.push({s, i - s, 0, 0}))
			return NOMEMORY;
		if (i == n)
			break;
		while (i < n && o[i].wild)
			i++;
	}
	size_t nruns = wk->runs.n;
	run *rs = wk->runs.a;
	const span *ct = wk->cts.a; // the checked tokens' bytes, as matchline found them
	// earliest, left to right: the first run at the start, the last at the
	// end
	for (size_t r = 0, pos = 0; r < nruns; r++) {
		const xtok *p = o + rs[r].s;
		size_t k = rs[r].k;
		long at;
		if (r == 0)
			at = k <= m && findrun(wk, p, k, cb, ct, 0, k, true) == 0 ? 0 : -1;
		else if (r == nruns - 1)
			at = m >= k && m - k >= pos &&
			                     findrun(wk, p, k, cb, ct, m - k, m, true) ==
			                             static_cast<long>(m - k)
			             ? static_cast<long>(m - k)
			             : -1;
		else
			at = findrun(wk, p, k, cb, ct, pos, m, true);
		if (at < 0)
			return at == -2 ? NOMEMORY : DIFFERS;
		rs[r].first = static_cast<size_t>(at);
		pos = rs[r].first + k;
	}
	// latest, right to left
	for (size_t r = nruns, pos = m; r-- > 0;) {
		long at = r == nruns - 1 ? static_cast<long>(m - rs[r].k)
		          : r == 0       ? 0
		                         : findrun(wk, o + rs[r].s, rs[r].k, cb, ct, 0, pos, false);
		if (at < 0)
			return at == -2 ? NOMEMORY : DIFFERS;
		rs[r].last = static_cast<size_t>(at);
		pos = rs[r].last;
	}
	for (size_t j = 0; j < m; j++)
		lm->ct[j].how = UNKNOWN;
	for (size_t r = 0; r < nruns; r++) {
		if (rs[r].first == rs[r].last)
			for (size_t q = 0; q < rs[r].k; q++)
				settle(lm, rs[r].first + q, o[rs[r].s + q]);
		if (r + 1 == nruns)
			break;
		// the wild ones after run r, and the checked tokens surely between
		// runs r and r + 1: in their use, if they are all one
		size_t w = rs[r].s + rs[r].k, we = rs[r + 1].s;
		int32_t use = o[w].use, wf = o[w].wframe;
		for (size_t i = w; i < we; i++)
			if (o[i].use != use)
				use = -1;
		for (size_t j = rs[r].last + rs[r].k; use >= 0 && j < rs[r + 1].first; j++) {
			ctoken &c = lm->ct[j];
			c.how = INUSE;
			c.use = use;
			c.frame = wf;
		}
	}
	return MATCHES;
}

// Match the expansion, which has no uncertain use, with the checked tokens
// one for one.
nomatch onetoone(matchwork *wk, linematch *lm, const char *cb)
{
	if (wk->out.n != lm->nct)
		return DIFFERS;
	for (size_t j = 0; j < lm->nct; j++)
		if (!tokeq(wk->out.a[j], cb, lm->ct[j].s))
			return DIFFERS;
	for (size_t j = 0; j < lm->nct; j++)
		settle(lm, j, wk->out.a[j]);
	return MATCHES;
}

// Expand the written line once, with the definitions picked, and match
// the expansion with the checked tokens.
nomatch tryexpansion(linematch *lm, const char *cb, const macros *ms)
{
	matchwork *wk = lm->scratch;
	lm->nuses = lm->nframes = 0;
	wk->out.n = 0;
	wk->budget = 32 * (lm->nct + lm->nwt) + 4096;
	wk->why = MATCHES;
	wk->toomany = false;
	wk->pasted.cur = wk->pasted.used = 0;
	if (!expandrun(lm, ms, wk->in.a, wk->in.n, &wk->out, 0))
		return wk->why;
	if (wk->toomany) // a name whose definitions are not all tried
		return DIFFERS;
	wk->wild = false;
	for (size_t i = 0; i < wk->out.n; i++)
		wk->wild = wk->wild || wk->out.a[i].wild;
	return wk->wild ? align(lm, cb) : onetoone(wk, lm, cb);
}

// The next way of taking the definitions of the names met; false when
// every way was taken.
bool nextcombo(matchwork *wk, const macros *ms)
{
	for (size_t k = 0; k < wk->nalted; k++) {
		if (++wk->pick[k] < ms->m[wk->alted[k]].alts)
			return true;
		wk->pick[k] = 0;
	}
	return false;
}

template <typename T> bool copyto(buf<T> *to, const T *from, size_t n)
{
	to->n = 0;
	for (size_t i = 0; i < n; i++)
		if (!to->push(from[i]))
			return false;
	return true;
}

// Keep the match just made, while other ways are tried.
bool keepmatch(linematch *lm)
{
	matchwork *wk = lm->scratch;
	return copyto(&wk->kept, lm->ct, lm->nct) && copyto(&wk->keptuses, lm->uses, lm->nuses) &&
	       copyto(&wk->keptframes, lm->frames, lm->nframes);
}

// Another way matched too: a token it places elsewhere than the match
// kept is known no more.
bool mergematch(linematch *lm)
{
	matchwork *wk = lm->scratch;
	for (size_t j = 0; j < lm->nct; j++) {
		ctoken &a = wk->kept.a[j];
		const ctoken &b = lm->ct[j];
		bool same = a.how == b.how && a.use == b.use;
		if (same && a.how == WRITTEN)
			same = a.w == b.w;
		else if (same && a.how == EXPANDED)
			same = a.mtok == b.mtok &&
			       wk->keptframes.a[a.frame].macro == lm->frames[b.frame].macro;
		if (!same)
			a.how = UNKNOWN;
	}
	return true;
}

// The match kept, back in lm.
bool restorematch(linematch *lm)
{
	matchwork *wk = lm->scratch;
	std::memcpy(lm->ct, wk->kept.a, lm->nct * sizeof(ctoken));
	lm->nuses = lm->nframes = 0;
	for (size_t i = 0; i < wk->keptuses.n; i++) {
		if (grow(&lm->uses, &lm->nuses, &lm->capuses) == nullptr)
			return false;
		lm->uses[i] = wk->keptuses.a[i];
	}
	for (size_t i = 0; i < wk->keptframes.n; i++) {
		if (grow(&lm->frames, &lm->nframes, &lm->capframes) == nullptr)
			return false;
		lm->frames[i] = wk->keptframes.a[i];
	}
	return true;
}

} // namespace

const char *closing(const char *p, const char *end)
{
	for (const char *q = p + 1; q < end && *q != '\n'; q++) {
		if (*q == '\\' && q + 1 < end && q[1] != '\n')
			q++;
		else if (*q == *p)
			return q;
	}
	return nullptr;
}

bool nameless(const char *a, size_t an, const char *b, size_t bn)
{
	int c = std::memcmp(a, b, std::min(an, bn));
	return c != 0 ? c < 0 : an < bn;
}

bool macroless(const macro &a, const macro &b) { return nameless(a.name, a.len, b.name, b.len); }

const macro *findmacro(const macros *ms, const char *name, size_t n)
{
	if (!ms->complete)
		return nullptr;
	macro key{};
	key.name = name;
	key.len = n;
	const macro *m = std::lower_bound(ms->m, ms->m + ms->n, key, macroless);
	return m != ms->m + ms->n && same(m->name, m->len, name, n) ? m : nullptr;
}

bool tokenize(const char *b, size_t n, span **t, size_t *nt, size_t *cap)
{
	*nt = 0;
	for (size_t i = 0; i < n;) {
		if (cppblank(b[i])) {
			i++;
			continue;
		}
		size_t s = i;
		if (namestart(b[i])) {
			while (i < n && namechar(b[i]))
				i++;
		} else if (digit(b[i]) || (b[i] == '.' && i + 1 < n && digit(b[i + 1]))) {
			for (i++; i < n;) {
				char c = b[i];
				if ((c == 'e' || c == 'E' || c == 'p' || c == 'P') && i + 1 < n &&
				    (b[i + 1] == '+' || b[i + 1] == '-'))
					i += 2;
				else if (namechar(b[i]) || b[i] == '.')
					i++;
				else
					break;
			}
		} else if (const char *q =
		                   b[i] == '"' || b[i] == '\'' ? closing(b + i, b + n) : nullptr) {
			i = static_cast<size_t>(q - b) + 1;
		} else {
			i++;
		}
		span *k = grow(t, nt, cap);
		if (k == nullptr)
			return false;
		*k = {static_cast<uint32_t>(s), static_cast<uint32_t>(i)};
	}
	return true;
}

nomatch matchline(linematch *lm, const srcline *w, const char *cb, size_t cn, const macros *ms)
{
	if (lm->scratch == nullptr &&
	    (lm->scratch = static_cast<matchwork *>(std::calloc(1, sizeof(matchwork)))) == nullptr)
		return NOMEMORY;
	matchwork *wk = lm->scratch;
	lm->nuses = lm->nframes = 0;
	// the checked tokens' bytes stay in cts, where align reads them
	if (!tokenize(w->b, w->n, &lm->wt, &lm->nwt, &lm->capwt) ||
	    !tokenize(cb, cn, &wk->cts.a, &wk->cts.n, &wk->cts.cap))
		return NOMEMORY;
	lm->nct = 0;
	for (size_t j = 0; j < wk->cts.n; j++) {
		if (grow(&lm->ct, &lm->nct, &lm->capct) == nullptr)
			return NOMEMORY;
		lm->ct[j] = {wk->cts.a[j], UNKNOWN, 0, -1, -1, 0};
	}
	// the written tokens, to be expanded
	wk->in.n = 0;
	for (size_t i = 0; i < lm->nwt; i++) {
		const span &s = lm->wt[i];
		xtok x{w->b + s.b, s.e - s.b, static_cast<int32_t>(i), -1, 0, -1, false, false, -1};
		if (!wk->in.push(x))
			return NOMEMORY;
	}
	// the names the checked line holds; where memory runs out, fewer are
	// known
	hashclear(&wk->names);
	for (size_t j = 0; j < lm->nct; j++) {
		const span &s = lm->ct[j].s;
		if (namestart(cb[s.b]))
			(void)hashadded(&wk->names, fnv1a(cb + s.b, s.e - s.b) | 1);
	}
	nomatch r = DIFFERS;
	for (wk->pass = EXPAND; wk->pass < NPASS && r == DIFFERS; wk->pass++) {
		// each way of taking the definitions of the names defined more
		// than once (one way where there are none): those that make the
		// checked line place each of its tokens where they agree
		wk->nalted = 0;
		r = tryexpansion(lm, cb, ms);
		if (r == NOMEMORY || wk->nalted == 0)
			continue;
		// a way that makes the checked tokens one for one is taken over
		// those that match only through uses that stand for anything
		bool found = r == MATCHES, exact = found && !wk->wild;
		if (found && !keepmatch(lm))
			return NOMEMORY;
		for (size_t combo = 1; combo < COMBOS && nextcombo(wk, ms); combo++) {
			nomatch x = tryexpansion(lm, cb, ms);
			if (x == NOMEMORY)
				return NOMEMORY;
			if (x != MATCHES || (exact && wk->wild))
				continue;
			bool first = !found || (!exact && !wk->wild);
			if (!(first ? keepmatch(lm) : mergematch(lm)))
				return NOMEMORY;
			found = true;
			exact = exact || !wk->wild;
		}
		if (found && !restorematch(lm))
			return NOMEMORY;
		r = found ? MATCHES : r;
	}
	return r;
}

void freematch(linematch *lm)
{
	if (matchwork *wk = lm->scratch) {
		for (level &l : wk->lv) {
			std::free(l.pend.a);
			std::free(l.args.a);
			std::free(l.bounds.a);
			std::free(l.expanded.a);
			std::free(l.ebounds.a);
		}
		std::free(wk->out.a);
		std::free(wk->body.a);
		std::free(wk->fail.a);
		std::free(wk->runs.a);
		std::free(wk->cts.a);
		std::free(wk->in.a);
		for (size_t i = 0; i < wk->pasted.blocks.n; i++)
			std::free(wk->pasted.blocks.a[i]);
		std::free(wk->pasted.blocks.a);
		std::free(wk->ptoks.a);
		std::free(wk->kept.a);
		std::free(wk->keptuses.a);
		std::free(wk->keptframes.a);
		hashfree(&wk->names);
		std::free(wk);
	}
	std::free(lm->wt);
	std::free(lm->ct);
	std::free(lm->uses);
	std::free(lm->frames);
	*lm = linematch{};
}
