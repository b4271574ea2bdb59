// Coverage-guided fuzzing of the engine: the start value, the pass and the
// end check over one input, as a run does them, with no files; the check
// over the same input, which must stop as the run does; and the argument
// reader over it, against a plain reference.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/chars.h"
#include "check/check.h"
#include "check/layout.h"
#include "diag/sarif.h"
#include "engine/expand.h"
#include "engine/getnum.h"
#include "map/linemap.h"
#include "places/places.h"

namespace {

char text[TEXTMAX + 1];
char out[OUTLEN];
// the second expansion writes its output below its own copy of the text,
// with the least gap, as zelto01 does
char shared[sharegap(TEXTMAX) + TEXTMAX + 1];
state st;
checker chk;
report rep;
listing lst;
char relisted[OUTLEN];
linemap map;

// Text without "zelto" and without a NUL expands to itself.
bool isplain(const uint8_t *data, size_t size)
{
	return std::memchr(data, 0, size) == nullptr && memmem(data, size, "zelto", 5) == nullptr;
}

// Expand the text at in into o and return the status the run would end
// with; f gets its fault. The start value is read by the pass itself, or,
// with first, before it, as with the settings line.
int expandinto(const char *in, char *o, bool first, int32_t mul, size_t *n, fault *f)
{
	initstate(&st, mul);
	if (first && !startval(&st, in, nullptr, f))
		return f->status;
	if (!expand(&st, in, o, n, f) || !endcheck(&st, f))
		return f->status;
	return 0;
}

// The plain argument reader: terms as getterm reads them, joined by "+".
// getnum takes shortcuts for common arguments and must read alike.
int32_t refnum(const char **pp)
{
	const char *p = *pp;
	uint32_t sum = static_cast<uint32_t>(getterm(&p));
	while (*p == '+') {
		p++;
		sum += static_cast<uint32_t>(getterm(&p));
	}
	*pp = p;
	return static_cast<int32_t>(sum);
}

// The tail that a directive of this kind takes from p, written plainly.
const char *reftail(size_t kind, const char *p)
{
	while (*p != '\0' && *p != ')')
		p++;
	if (*p == ')')
		p++;
	if (kind == 1 || kind == 0 || kind == 3) {
		while (*p != '\0' && *p != ';')
			p++;
		if (*p == ';')
			p++;
	}
	return p;
}

// Step through the text as the check does, and hold each step record
// against a plain reading of its directive: every argument's value and
// bytes, where the reading stopped, the tail's end and the text left.
void records(const char *in, int32_t mul)
{
	initstate(&st, mul);
	fault f;
	(void)startval(&st, in, nullptr, &f);
	const char *end = in + std::strlen(in);
	for (const char *p = in; p < end;) {
		if (!iskey(p)) {
			p++;
			continue;
		}
		steprec r;
		char num[16], *o = num;
		bool ok = step(&st, &p, &o, &r);
		if (r.z == nullptr || r.kind != static_cast<size_t>(r.z[5] - '0') || p != r.end ||
		    ok != (r.f.status == 0))
			std::abort();
		size_t reads = r.kind == 4 && r.z[KEYLEN] == ')' ? 0 : NREADS[r.kind];
		const char *c = r.z + KEYLEN;
		size_t present = 0;
		for (size_t i = 0; i < reads; i++) {
			const arg &a = r.args[i];
			if (i > 0 && *c != ',') { // not in the text: 0, with no bytes
				if (a.value != 0 || a.at != c || a.end != c)
					std::abort();
				continue;
			}
			if (i > 0)
				c++;
			const char *at = c;
			int32_t v = refnum(&c);
			present = i + 1;
			if (a.at != at || a.end != c || (argended(c) && a.value != v))
				std::abort();
		}
		if (r.nargs != present || r.stop != c || r.end != reftail(r.kind, c) ||
		    r.close != reftail(2, c))
			std::abort();
		if (!ok)
			continue;
		char want[16];
		int n = 0;
		if (r.kind == 2)
			n = std::snprintf(
			        want, sizeof want, "%d",
			        static_cast<int32_t>(static_cast<uint32_t>(r.value) +
			                             static_cast<uint32_t>(r.args[1].value)));
		else if (r.kind == 4)
			n = std::snprintf(
			        want, sizeof want, "%d",
			        static_cast<int32_t>(static_cast<uint32_t>(r.fbase) +
			                             static_cast<uint32_t>(r.args[0].value)));
		if (r.out != num || r.outlen != static_cast<size_t>(n) ||
		    std::memcmp(num, want, r.outlen) != 0)
			std::abort();
	}
}

// The same fault, at the same place of texts that start at a and b.
bool samefault(const fault &fa, const char *a, const fault &fb, const char *b)
{
	bool sameplace =
	        fa.at == nullptr ? fb.at == nullptr : fb.at != nullptr && fa.at - a == fb.at - b;
	return fa.status == fb.status && sameplace && fa.len == fb.len &&
	       std::memcmp(fa.msg, fb.msg, fa.len) == 0;
}

// A place starts in the line it shows, and in a file as written ends
// there too (one past it at most).
bool inline_(const place &pl)
{
	return pl.ls <= pl.at && pl.at <= pl.le &&
	       pl.col == static_cast<size_t>(pl.at - pl.ls) + 1 &&
	       (!pl.written || pl.len <= static_cast<size_t>(pl.le - pl.at) + 1);
}

// A fix-it in a file as written replaces what it would in the text: the
// same bytes, blanks aside (a blank as placing takes it: a CR inside a line
// too).
bool sametokens(const fixit &x)
{
	if (!x.pl.written)
		return true;
	const char *a = x.at, *ae = x.at + x.len, *b = x.pl.at, *be = x.pl.at + x.pl.len;
	for (;; a++, b++) {
		while (a < ae && cppblank(*a))
			a++;
		while (b < be && cppblank(*b))
			b++;
		if (a == ae || b == be)
			return a == ae && b == be;
		if (*a != *b)
			return false;
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > TEXTMAX)
		return -1;
	std::memcpy(text, data, size);
	text[size] = '\0';
	// The multiplier varies with the length, so that 0, negative and
	// doubled pushes are reached too.
	int32_t mul = static_cast<int32_t>(size % 4) - 1;

	char *text1 = shared + sharegap(size);
	std::memcpy(text1, text, size + 1);
	size_t n0 = 0, n1 = 0;
	fault f0{}, f1{};
	int s0 = expandinto(text, out, false, mul, &n0, &f0);
	(void)expandinto(text1, shared, true, mul, &n1, &f1);
	if (s0 < 0 || s0 > 2 || !samefault(f0, text, f1, text1))
		std::abort(); // the engine ends runs with 1 or 2 only, the same both ways
	if (s0 == 0) {
		if (n0 > OUTLEN || n0 != n1 || std::memcmp(out, shared, n0) != 0)
			std::abort();
		if (isplain(data, size) && (n0 != size || std::memcmp(out, data, size) != 0))
			std::abort();
	}

	records(text, mul);

	// The check's first error is the run's: its status, its message and,
	// but for the end check, its place. Every diagnostic points into the
	// text, and what is printed holds no control byte but line breaks.
	chk.list = &lst;
	check(&chk, text, mul, 0, &rep);
	// The listing is exact: where the run expands the text, each directive
	// carried out, its bytes replaced by the text it leaves, gives the output.
	if (s0 == 0 && !lst.full) {
		if (lst.stopped)
			std::abort();
		size_t n = 0;
		const char *from = text;
		for (size_t i = 0; i < lst.n; i++) {
			const listentry &x = lst.e[i];
			if (x.removed)
				continue;
			if (x.r.z < from || n + static_cast<size_t>(x.r.z - from) + x.textlen > n0)
				std::abort(); // out of order, or longer than the output

			std::memcpy(relisted + n, from, static_cast<size_t>(x.r.z - from));
			n += static_cast<size_t>(x.r.z - from);
			std::memcpy(relisted + n, x.text, x.textlen);
			n += x.textlen;
			from = x.r.end;
		}
		size_t rest = std::strlen(from);
		if (n + rest != n0)
			std::abort();
		std::memcpy(relisted + n, from, rest);
		n += rest;
		if (n != n0 || std::memcmp(relisted, out, n) != 0)
			std::abort();
	}
	// The layout: each pop counted on the push whose value it took, never
	// more than it pushed; each position on a frame.
	static layout lay{};
	if (!lst.full && makelayout(&lst, &lay)) {
		for (size_t k = 0; k < lay.nboxes; k++) {
			const lbox &b = lay.boxes[k];
			if (b.entry >= lst.n || b.block >= lay.nblocks || b.pops > b.pushes ||
			    (k > 0 && b.block < lay.boxes[k - 1].block))
				std::abort();
		}
		for (size_t k = 0; k < lay.nmarks; k++)
			if (lay.marks[k].box >= lay.nboxes || !lay.boxes[lay.marks[k].box].frame)
				std::abort();
	}
	if (rep.full)
		return 0;
	if (rep.status != s0)
		std::abort();
	const char *end = text + std::strlen(text);
	const diag *first = nullptr;
	size_t keys = 0, errs = 0;
	for (const char *p = text; p < end; p++)
		keys += iskey(p);
	for (size_t i = 0; i < rep.ndiags; i++) {
		const diag &d = rep.diags[i];
		if (d.at < text || d.at > end || d.at + d.len > end + 1)
			std::abort();
		if (d.kind != ERROR)
			continue;
		errs++;
		if (first == nullptr) {
			first = &d;
			continue;
		}
		// one mistake, one error: every later error stands at a directive,
		// on its keyword's line (an argument takes no line break but the
		// one it is refused on)
		const char *k = d.at;
		while (k > text && !iskey(k)) // iskey stops at the NUL
			k--;
		if (!iskey(k) || std::memchr(k, '\n', static_cast<size_t>(d.at - k)) != nullptr)
			std::abort();
	}
	if (errs > keys)
		std::abort(); // no more errors than directives
	if (s0 != 0 &&
	    (first == nullptr || zwords(&rep, *first, true) != std::string_view(f0.msg, f0.len) ||
	     (f0.at != nullptr && first->at != f0.at)))
		std::abort();
	if (rep.ndiags > 0) {
		// a marker that names "in.S" names the text itself, so that
		// placing matches its lines with others of its own
		static sources *src = newsources();
		if (src == nullptr)
			return 0;
		lend(src, "in.S", text, static_cast<size_t>(end - text));
		// the first few diagnostics only: printing thousands would slow
		// the fuzzer down for no new paths
		rep.ndiags = std::min<size_t>(rep.ndiags, 4);
		if (!mapfile(&map, "in.s", 4, text, end, true) || !mapchars(&map) ||
		    !placeall(&rep, &map, src, nullptr, 0))
			return 0;
		for (size_t i = 0; i < rep.ndiags; i++) {
			const diag &d = rep.diags[i];
			if (!inline_(d.pl))
				std::abort();
			for (size_t k = 0; k < d.nfix; k++)
				if (!inline_(fixesof(&rep, d)[k].pl) ||
				    !sametokens(fixesof(&rep, d)[k]))
					std::abort();
		}
		static char buf[1 << 18];
		static FILE *f = fmemopen(buf, sizeof buf, "w");
		if (f == nullptr)
			std::abort();
		std::rewind(f);
		size_t chain = 0;
		textopts opts{};
		opts.parseable = true;
		readcolours(&opts, nullptr);
		printtext(f, &rep, &map, &opts, &chain);
		// the log's head, the same for every input (the tool and its
		// rules), is written with the first only
		static bool begun = false;
		if (!begun)
			sarifbegin(f, "0", "/w d");
		begun = true;
		size_t nresults = 0;
		sarifresults(f, &rep, &map, &nresults);
		sarifend(f, nullptr, 0);
		std::fflush(f);
		size_t len = static_cast<size_t>(std::ftell(f));
		if (len >= sizeof buf)
			std::abort();
		buf[len] = '\0'; // what a longer output before left behind it is not ours
		// (libc's scans, which the fuzzer does not trace byte by byte)
		static const char controls[] = "\1\2\3\4\5\6\7\10\11\13\14\15\16\17\20\21\22"
		                               "\23\24\25\26\27\30\31\32\33\34\35\36\37\177";
		if (std::memchr(buf, '\0', len) != nullptr || std::strcspn(buf, controls) != len)
			std::abort();
		for (const char *c = buf;
		     (c = static_cast<const char *>(std::memchr(c, '\xc2', len - (c - buf)))) !=
		     nullptr;
		     c++)
			if (c + 1 < buf + len && (c[1] & 0xe0) == 0x80)
				std::abort(); // a C1 control as UTF-8
	}

	// Both readers stop on the same byte, and where it ends an argument
	// they read the same value.
	const char *c0 = text, *c1 = text;
	int32_t v0 = getnum(&c0);
	int32_t v1 = refnum(&c1);
	if (c0 != c1 || (argended(c0) && v0 != v1))
		std::abort();
	return 0;
}
