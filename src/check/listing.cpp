/*
 * Turns the record of what each directive did into words: short labels, sentences, a table in
 * columns and JSON Lines. Places take two steps. askplaces queues requests in l->reqs and keeps
 * their indexes in the entries; once the caller has had them placed, describe, printlisting and
 * printjsonl read them back through those indexes. Whatever explains an entry tests its state
 * first, in the order removed, at fault, unknown, and looks at its kind only when none of these
 * holds, since the values of its step can be told as results only then.
 */
#include "check/listing.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "diag/diag.h"
#include "places/places.h"

namespace {

// Indexed by a step's kind, so the order must follow the kind numbers.
const char *const KINDS[NKIND] = {"zelto0", "zelto1", "zelto2", "zelto3", "zelto4"};

} // namespace

// Gives back a pointer into the line, not a terminated string, so the caller must print by *len.
// When cut, *len leaves 3 bytes for the "..." the caller adds: with most 32, a directive of 40
// bytes gives *len 29 and *cut true. most must be at least 3, or the subtraction wraps around.
const char *aswritten(const place &pl, size_t *len, bool *cut, size_t most)
{
	// A directive that runs past its line's end is shown only up to that end, and this alone does
	// not set *cut.
	size_t n = pl.at + pl.len <= pl.le ? pl.len : static_cast<size_t>(pl.le - pl.at);
	*cut = n > most;
	*len = *cut ? most - 3 : n;
	return pl.at;
}

size_t fmtplace(const place &w, char *buf, size_t cap)
{
	int n = std::snprintf(buf, cap, "%.*s:%zu:%zu", static_cast<int>(w.filelen), w.file, w.line,
	                      w.col);
	// snprintf returns the length the whole text needs, not what it stored, so a clipped place
	// counts as cap - 1. A negative result turns huge in the cast and takes the same way. cap must
	// not be 0.
	return static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
}

namespace {

// The inclusions that lead to pl, as the member "included_from": the steps
// the diagnostics show, innermost first, each "file" and "line", and how
// many are not shown ("included_more").
void jsonchain(FILE *f, const linemap *m, const place &pl)
{
	// Chain 0 stands for a place in no inclusion, and the member is then left out altogether.
	if (pl.chain == 0)
		return;
	size_t steps[CHAINSHOWN], skipped;
	size_t n = shownchain(m, pl.chain, steps, &skipped);
	std::fputs(",\"included_from\":[", f);
	for (size_t k = 0; k < n; k++) {
		const incl &in = inclusion(m, steps[k]);
		std::fputs(k > 0 ? ",{\"file\":\"" : "{\"file\":\"", f);
		putjson(f, in.file, in.filelen);
		std::fprintf(f, "\",\"line\":%zu}", in.line);
	}
	std::putc(']', f);
	if (skipped > 0)
		std::fprintf(f, ",\"included_more\":%zu", skipped);
}

// A place as a JSON object's members: "file", "line", "column", "offset".
void jsonplace(FILE *f, const place &w, const linemap *m, const char *at)
{
	// The braces are the caller's, which lets more members follow in the same object. The file,
	// line and column come from the place, but the offset is counted in the checked text, so at
	// must point into m->text.
	std::fputs("\"file\":\"", f);
	putjson(f, w.file, w.filelen);
	std::fprintf(f, "\",\"line\":%zu,\"column\":%zu,\"offset\":%zu", w.line, w.col,
	             static_cast<size_t>(at - m->text));
}

// Ask for a place; its index, or SIZE_MAX if memory ran out.
size_t ask(listing *l, const char *at, size_t len)
{
	// An index is handed out rather than a pointer, as it stays right if the array moves when it
	// grows.
	placereq *q = grow(&l->reqs, &l->nreqs, &l->capreqs);
	if (q == nullptr)
		return SIZE_MAX;
	*q = {at, len, {}};
	return l->nreqs - 1;
}

} // namespace

liststep keepstep(const steprec &r)
{
	// The values are listed by position, in the order of liststep's fields; a field added or moved
	// there must be moved here too. args starts as zeros and is filled by the loop. The pointers
	// are copied as they are, so the text must outlive the listing.
	liststep k{r.z,     r.close, r.end,   static_cast<uint32_t>(r.kind),
	           {},      r.ofs,   r.stack, r.pushes,
	           r.value, r.fbase, r.sz};
	for (size_t a = 0; a < MAXREADS; a++)
		k.args[a] = r.args[a].value;
	return k;
}

void framehead(int32_t base, int32_t size, char *buf, size_t cap)
{
	// An empty frame has no last position: framelast would give base - 1, and a frame at 4 would
	// read "4..3".
	if (size > 0)
		std::snprintf(buf, cap, "frame %d..%d", base, framelast(base, size));
	else
		std::snprintf(buf, cap, "frame %d, empty", base);
}

// Whether the entry is removed is the caller's to say: a later "zelto0(" has x.removed unset, and
// without the flag it would be labelled as setting the counter.
void label(const listentry &x, bool removed, char *buf, size_t cap)
{
	const liststep &r = x.r;
	if (removed) {
		std::snprintf(buf, cap, "removed");
		return;
	}
	if (x.failed) {
		std::snprintf(buf, cap, "at fault");
		return;
	}
	if (x.unknown != nullptr) {
		std::snprintf(buf, cap, r.kind == 3 ? "frame ?" : "= ?");
		return;
	}
	switch (r.kind) {
	case 0:
		std::snprintf(buf, cap, "counter = %d", r.args[0]);
		break;
	case 1:
		// With no pushes there is no value or stack to name, only the amount reserved.
		if (r.pushes > 0)
			std::snprintf(buf, cap, "%d \u00d7%d \u2192 stack %d", r.value, r.pushes,
			              r.stack);
		else
			std::snprintf(buf, cap, "reserves %d", r.args[1]);
		break;
	case 3:
		framehead(r.fbase, r.sz, buf, cap);
		break;
	default: // a pop or a position: the text it leaves
		// The text is printed by its length, so the 12-byte array needs no NUL at its end.
		std::snprintf(buf, cap, "= %.*s", static_cast<int>(x.textlen), x.text);
		break;
	}
}

void describe(const listing *l, const listentry &x, const char *first, char *buf, size_t cap)
{
	const liststep &r = x.r;
	char at[256];
	if (x.removed) {
		// x.by points into the running text, so the precision of 7 in the format cuts it to the
		// keyword with its "(".
		fmtplace(l->reqs[x.bypl].pl, at, sizeof at);
		std::snprintf(buf, cap, "removed unread, with the tail of the '%.7s' at %s", x.by,
		              at);
		return;
	}
	if (x.failed) {
		std::string_view w(l->rep->words + x.errat, x.errlen);
		if (x.errlen == 0)
			std::snprintf(buf, cap, "at fault: its error follows from one before it");
		else
			std::snprintf(buf, cap, "at fault: %.*s", static_cast<int>(w.size()),
			              w.data());
		return;
	}
	if (x.unknown != nullptr) {
		if (x.cause != nullptr) {
			fmtplace(l->reqs[x.causepl].pl, at, sizeof at);
			std::snprintf(buf, cap, "not known: %s (the '%.7s' at %s)", x.unknown,
			              x.cause, at);
		} else {
			std::snprintf(buf, cap, "not known: %s", x.unknown);
		}
		return;
	}
	const char *t = x.text;
	int tl = static_cast<int>(x.textlen);
	switch (r.kind) {
	case 0:
		// Entries are told apart by their address in the text: two "zelto0(" with the same
		// argument are still different directives.
		if (r.z == first)
			std::snprintf(buf, cap, "counter starts at %d", r.args[0]);
		else
			std::snprintf(buf, cap, "removed unread: only the first 'zelto0(' counts");
		break;
	case 1:
		if (r.pushes > 0)
			std::snprintf(buf, cap, "pushes %d onto stack %d, %d time%s; counter %d",
			              r.value, r.stack, r.pushes, r.pushes == 1 ? "" : "s", r.ofs);
		else
			std::snprintf(buf, cap, "reserves %d; counter %d", r.args[1], r.ofs);
		break;
	case 2:
		fmtplace(l->reqs[x.pushpl].pl, at, sizeof at);
		std::snprintf(buf, cap, "pops %d from stack %d (pushed at %s), adds %d: '%.*s'",
		              r.value, r.stack, at, r.args[1], tl, t);
		break;
	case 3:
		if (r.sz > 0)
			std::snprintf(buf, cap,
			              "frame at %d, size %d (positions 0 to %d); counter %d",
			              r.fbase, r.sz, r.sz - 1, r.ofs);
		else
			std::snprintf(buf, cap, "frame at %d, size %d (no positions); counter %d",
			              r.fbase, r.sz, r.ofs);
		break;
	default:
		std::snprintf(buf, cap, "position %d: frame at %d, plus %d: '%.*s'", r.args[0],
		              r.fbase, r.args[0], tl, t);
		break;
	}
}

const char *firstzero(const listing *l)
{
	for (size_t i = 0; i < l->n; i++)
		if (!l->e[i].removed && l->e[i].r.kind == 0)
			return l->e[i].r.z;
	return nullptr;
}

bool askplaces(listing *l)
{
	// Starting over drops the earlier requests but keeps their memory; indexes from a former call
	// no longer hold.
	l->nreqs = 0;
	// where the arguments of a directive removed unread end: the first ")",
	// line break or NUL after its keyword, found once for all those on a
	// line that has none, since the entries come in the order of the text
	const char *stop = nullptr;
	size_t first = SIZE_MAX; // the first "zelto0(", whose value counts
	auto directive = [&](const listentry &x) {
		size_t len;
		if (x.r.close != nullptr) {
			len = dirlen(x.r.z, x.r.close);
		} else {
			// A stop found before serves again as long as it is not before this keyword's end: the
			// entries come in text order, so nothing that stops lies in between. This saves
			// scanning a long line once for each directive on it.
			if (stop == nullptr || stop < x.r.z + KEYLEN)
				stop = parenorline(x.r.z + KEYLEN);
			// A ")" belongs to the directive, a line break or NUL does not: with the stop 12 bytes
			// past the start, the length is 13 or 12.
			len = static_cast<size_t>(stop - x.r.z) + (*stop == ')');
		}
		return ask(l, x.r.z, len);
	};
	for (size_t i = 0; i < l->nout; i++)
		if ((l->outside[i].pl = directive(l->outside[i])) == SIZE_MAX)
			return false;
	// The second list starts again from the top of the text. A stop kept from the first could lie
	// far past its early entries and would be taken for theirs.
	stop = nullptr;
	for (size_t i = 0; i < l->n; i++) {
		listentry &x = l->e[i];
		x.pl = directive(x);
		// Index 0 fills in where there is no such place. It is also a real request's index, so
		// readers must test removed, pushedat or cause before using it; SIZE_MAX is kept for
		// failure.
		x.bypl = x.removed ? ask(l, x.by, 1) : 0;
		// All such entries share one request. If the first one's place has index 3, its own bypl
		// and that of each later one are 3.
		if (!x.removed && x.r.kind == 0) { // a later one is removed by the first
			if (first == SIZE_MAX)
				first = x.pl;
			x.bypl = first;
		}
		// One byte is enough to ask for, since only the position of the push is printed, not its
		// text.
		x.pushpl = !x.removed && x.r.kind == 2 && x.pushedat != nullptr
		                   ? ask(l, x.pushedat, 1)
		                   : 0;
		x.causepl = x.cause != nullptr ? ask(l, x.cause, 1) : 0;
		if (x.pl == SIZE_MAX || x.bypl == SIZE_MAX || x.pushpl == SIZE_MAX ||
		    x.causepl == SIZE_MAX)
			return false;
	}
	return true;
}

size_t stopwords(const listing *l, const report *r, const diag *stop, char *buf, size_t cap)
{
	char at[512];
	// The length doubles as the precision for the place in the formats below.
	int p = static_cast<int>(fmtplace(stop->pl, at, sizeof at));
	std::string_view z = zwords(r, *stop, false);
	int zl = static_cast<int>(z.size());
	// Here the place is that of the push, so it is told apart from where the stop happens.
	int n = stop->fault == STACKLEFT // at the text's end, not at the push
	                ? std::snprintf(buf, cap,
	                                "zelto01 stops at the end of the text: %.*s (its top value "
	                                "pushed at %.*s); the counter is %d there",
	                                zl, z.data(), p, at, l->counter)
	                : std::snprintf(buf, cap,
	                                "zelto01 stops at %.*s: %.*s; the counter is %d there", p,
	                                at, zl, z.data(), l->counter);
	// The length returned is what buf really holds: 0 on a failed format, at most cap - 1 on a
	// clipped one.
	return std::min(static_cast<size_t>(n > 0 ? n : 0), cap - 1);
}

void stopline(FILE *f, const listing *l, const report *r, const diag *stop)
{
	char buf[1024];
	putesc(f, buf, stopwords(l, r, stop, buf, sizeof buf));
	std::putc('\n', f);
}

// Goes over the entries twice: first to find the widths of the place and directive columns, then
// to print. Both passes must clip alike, with the same buffer size and the same limit, or the
// padding, an unsigned difference, would wrap around.
void printlisting(FILE *f, const listing *l, const linemap *m, const report *r, const diag *stop)
{
	const char *first = firstzero(l);
	size_t pw = 0, dw = 0; // the widths of the first two columns
	char buf[512];
	for (size_t i = 0; i < l->n; i++) {
		const place &pl = l->reqs[l->e[i].pl].pl;
		bool cut;
		size_t p = fmtplace(pl, buf, sizeof buf), d;
		aswritten(pl, &d, &cut);
		pw = p > pw ? p : pw;
		d += cut ? 3 : 0;
		dw = d > dw ? d : dw;
	}
	size_t chain = 0;  // the inclusion of the entry before, as the diagnostics tell it
	bool told = false; // where zelto01 stops, said before the entries past it
	for (size_t i = 0; i < l->n; i++) {
		const listentry &x = l->e[i];
		const place &pl = l->reqs[x.pl].pl;
		if (x.past && !told && l->stopped && stop != nullptr) {
			stopline(f, l, r, stop);
			told = true;
		}
		// The inclusions are told at each change, not once each: for chains 0, 2, 2, 0, 2 they are
		// printed twice. Going back to 0 prints nothing but is remembered, which makes the next
		// entry in chain 2 tell them again.
		if (pl.chain != chain) {
			if (pl.chain != 0)
				printchain(f, m, pl.chain);
			chain = pl.chain;
		}
		size_t p = fmtplace(pl, buf, sizeof buf);
		putesc(f, buf, p);
		spaces(f, pw - p + 2);
		bool cut;
		size_t d;
		const char *w = aswritten(pl, &d, &cut);
		putesc(f, w, d);
		if (cut)
			std::fputs("...", f);
		// The dots count as part of the column: with dw 32, a cut directive of 29 bytes gets 2
		// spaces, and a whole one of 20 gets 14.
		spaces(f, dw - d - (cut ? 3 : 0) + 2);
		// buf held the place until now; it can be used again because the place is already printed
		// and w points into the line, not into buf.
		describe(l, x, first, buf, sizeof buf);
		putesc(f, buf, std::strlen(buf));
		std::putc('\n', f);
	}
	if (l->stopped && stop != nullptr) {
		// No entry lay past the stop, so the loop had no occasion to say it.
		if (!told)
			stopline(f, l, r, stop);
	} else {
		std::fprintf(f, "counter at the end: %d%s\n", l->counter,
		             l->stopped ? " (zelto01 stops at the first error: see the diagnostics)"
		                        : "");
	}
}

// Each entry is one object on one line. The branches for removed, at fault and unknown entries
// close their object themselves and go on to the next, so members added at the end reach only
// entries whose result is known.
void printjsonl(FILE *f, const listing *l, const linemap *m, const report *r, const diag *stop)
{
	const char *first = firstzero(l);
	for (size_t i = 0; i < l->n; i++) {
		const listentry &x = l->e[i];
		const liststep &r = x.r;
		const place &pl = l->reqs[x.pl].pl;
		std::putc('{', f);
		jsonplace(f, pl, m, r.z);
		// false where the place stays the checked text's: a file that
		// cannot say
		std::fprintf(f, ",\"exact\":%s,\"kind\":\"%s\"",
		             !pl.moved || pl.written ? "true" : "false", KINDS[r.kind]);
		jsonchain(f, m, pl);
		bool cut;
		size_t wl;
		const char *w = aswritten(pl, &wl, &cut, WRITTENMAX);
		std::fputs(",\"as_written\":\"", f);
		putjson(f, w, wl);
		std::fputs(cut ? "...\"" : "\"", f);
		if (x.past) // as the check goes on past where zelto01 stops
			std::fputs(",\"after_stop\":true", f);
		if (x.removed) {
			std::fputs(",\"removed\":true,\"removed_by\":{", f);
			jsonplace(f, l->reqs[x.bypl].pl, m, x.by);
			std::fputs("}}\n", f);
			continue;
		}
		if (x.failed) { // at fault: its error, unless it only repeats one before it
			// An entry at fault may have no end; its own start is then given, so the member is
			// there in either case.
			std::fprintf(
			        f, ",\"end\":%zu,\"failed\":true",
			        static_cast<size_t>((r.end != nullptr ? r.end : r.z) - m->text));
			if (x.errlen > 0) {
				std::fputs(",\"error\":\"", f);
				putjson(f, l->rep->words + x.errat, x.errlen);
				std::putc('"', f);
			}
			std::fputs("}\n", f);
			continue;
		}
		if (x.unknown != nullptr) { // what it resolves to is not known
			std::fprintf(f, ",\"end\":%zu,\"certain\":false,\"why\":\"",
			             static_cast<size_t>(r.end - m->text));
			putjson(f, x.unknown, std::strlen(x.unknown));
			std::putc('"', f);
			if (x.cause != nullptr) {
				std::fputs(",\"because_of\":{", f);
				jsonplace(f, l->reqs[x.causepl].pl, m, x.cause);
				std::putc('}', f);
			}
			std::fputs("}\n", f);
			continue;
		}
		// Unlike the entries removed above, this one goes on to the common members, with empty
		// args and no counter_after, as it read nothing and left the counter alone.
		if (r.kind == 0 && r.z != first) { // removed unread: only the first counts
			std::fputs(",\"removed\":true,\"removed_by\":{", f);
			jsonplace(f, l->reqs[x.bypl].pl, m, first);
			std::putc('}', f);
		}
		// The number of args printed follows the kind, so unused slots of the fixed array do not
		// show up as zeros.
		size_t reads = r.kind == 0 ? (r.z == first ? 1 : 0) : NREADS[r.kind];
		std::fprintf(f, ",\"end\":%zu,\"args\":[", static_cast<size_t>(r.end - m->text));
		for (size_t a = 0; a < reads; a++)
			std::fprintf(f, a > 0 ? ",%d" : "%d", r.args[a]);
		std::fputs("],\"text\":\"", f);
		putjson(f, x.text, x.textlen);
		std::putc('"', f);
		switch (r.kind) {
		case 0:
			if (r.z == first)
				std::fprintf(f, ",\"counter_after\":%d", r.args[0]);
			break;
		case 1:
			// A count of pushes below zero is given as 0, since nothing was pushed.
			std::fprintf(
			        f, ",\"stack\":%d,\"pushed\":%d,\"count\":%d,\"counter_after\":%d",
			        r.stack, r.value, r.pushes > 0 ? r.pushes : 0, r.ofs);
			break;
		case 2:
			std::fprintf(f, ",\"stack\":%d,\"popped\":%d,\"pushed_at\":{", r.stack,
			             r.value);
			jsonplace(f, l->reqs[x.pushpl].pl, m, x.pushedat);
			std::putc('}', f);
			break;
		case 3:
			std::fprintf(f, ",\"frame_base\":%d,\"frame_size\":%d,\"counter_after\":%d",
			             r.fbase, r.sz, r.ofs);
			break;
		default:
			std::fprintf(f, ",\"frame_base\":%d,\"frame_size\":%d", r.fbase, r.sz);
			break;
		}
		std::fputs("}\n", f);
	}
	// Written even when there are no entries, so a reader who does not find this object knows the
	// output was cut short.
	std::fputs("{\"kind\":\"end\",\"input\":\"", f); // the checked file, which it closes
	putjson(f, m->marks[0].file, m->marks[0].filelen);
	std::fprintf(f, "\",\"counter_after\":%d,\"stopped\":%s", l->counter,
	             l->stopped ? "true" : "false");
	// Without a stop diagnostic, "stopped" can be true with no "stopped_at" after it.
	if (l->stopped && stop != nullptr) {
		std::fputs(",\"stopped_at\":{", f);
		jsonplace(f, stop->pl, m, stop->at);
		jsonchain(f, m, stop->pl);
		// a stack left with values: zelto01 stops at the text's end, and
		// the place is the push of its top value
		std::fputs(stop->fault == STACKLEFT ? "},\"at_end\":true" : "}", f);
		std::fputs(",\"message\":\"", f);
		std::string_view z = zwords(r, *stop, false);
		putjson(f, z.data(), z.size());
		std::putc('"', f);
	}
	std::fputs("}\n", f);
}
