#include "check/layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "base/util.h"

namespace {

// a + b and a - b, wrapping around as the counter does
int32_t plus(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t minus(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Are a and b reads of one position of one frame, both in it or both not?
bool samepos(const lmark &a, const lmark &b)
{
	return a.box == b.box && a.pos == b.pos && a.outside == b.outside;
}

// The box of the push whose keyword is z, among the boxes in text order;
// null if none.
lbox *pushof(const listing *l, layout *y, const char *z)
{
	lbox *b = std::lower_bound(
	        y->boxes, y->boxes + y->nboxes, z,
	        [&](const lbox &x, const char *k) { return l->e[x.entry].r.z < k; });
	return b < y->boxes + y->nboxes && l->e[b->entry].r.z == z && !b->frame ? b : nullptr;
}

bool namechar(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
	       c == '_' || c == '.' || c == '$';
}

// The routines of a text, found as a reader goes through it: the label
// that names the routine each byte is in.
struct routines {
	const char *p;    // how far the text is read
	const char *name; // the last routine's label before p, null for none
	uint32_t len;
	uint32_t id; // how many labels are behind p
};

// Read r's text up to at, a byte of it.
void readto(routines *r, const char *at)
{
	for (const char *p = r->p; p < at; p++) {
		if (p != r->p && p[-1] != '\n' && p[-1] != ';')
			continue; // a label starts a line or a statement
		const char *n = p;
		while (*n == ' ' || *n == '\t')
			n++;
		const char *e = n;
		while (namechar(*e))
			e++;
		bool local = e == n || (*n >= '0' && *n <= '9') ||
		             (e - n > 2 && n[0] == '.' && n[1] == 'L');
		if (!local && *e == ':' && e < at) {
			r->name = n;
			r->len = static_cast<uint32_t>(e - n);
			r->id++;
		}
	}
	r->p = at > r->p ? at : r->p;
}

} // namespace

bool makelayout(const listing *l, layout *y)
{
	y->nboxes = y->nmarks = y->nblocks = y->nloose = 0;
	if (l->n >= NONE)
		return false;
	if (l->n > y->cape) {
		std::free(y->ebox);
		std::free(y->emark);
		y->ebox = static_cast<uint32_t *>(std::malloc(l->n * sizeof(uint32_t)));
		y->emark = static_cast<uint32_t *>(std::malloc(l->n * sizeof(uint32_t)));
		y->cape = y->ebox != nullptr && y->emark != nullptr ? l->n : 0;
		if (y->cape == 0)
			return false;
	}
	for (size_t i = 0; i < l->n; i++)
		y->ebox[i] = y->emark[i] = NONE;
	uint32_t frame = NONE, routine = NONE; // the routine of the last block
	bool framed = false;                   // and whether it has a frame
	routines rt{l->text, nullptr, 0, 0};
	const listentry *out = l->outside, *outend = l->outside + l->nout;
	auto mark = [&](size_t entry, int32_t pos, bool outside) {
		lmark *k = grow(&y->marks, &y->nmarks, &y->capmarks);
		if (k != nullptr)
			*k = {static_cast<uint32_t>(entry), frame, pos, outside};
		return k != nullptr;
	};
	for (size_t i = 0; i < l->n; i++) {
		const listentry &x = l->e[i];
		const liststep &r = x.r;
		auto entry = static_cast<uint32_t>(i);
		// the positions refused before it, in the frame then
		for (; out < outend && out->r.z < r.z; out++)
			if (frame != NONE &&
			    !mark(static_cast<size_t>(out - l->outside), out->r.args[0], true))
				return false;
		// a push or a frame whose offsets are not known is a box all the
		// same, drawn apart; no other entry whose value is not known counts
		bool unplaced = x.unknown != nullptr && (r.kind == 1 || r.kind == 3);
		// a position used before any frame is set: the check's error, and
		// a row of its routine's block
		bool loose = x.failed && r.kind == 4 && frame == NONE;
		if (x.removed || (x.failed && !loose) || (x.unknown != nullptr && !unplaced))
			continue;
		if (r.kind == 1 || r.kind == 3 || loose) {
			if (l->text != nullptr)
				readto(&rt, r.z);
			// a routine's first row, or a second frame of one, starts a block
			if (y->nblocks == 0 || rt.id != routine || (r.kind == 3 && framed)) {
				lblock *k = grow(&y->blocks, &y->nblocks, &y->capblocks);
				if (k == nullptr)
					return false;
				*k = {rt.name, rt.len};
				routine = rt.id;
				framed = false;
			}
			if (loose) {
				lmark *k = grow(&y->loose, &y->nloose, &y->caploose);
				if (k == nullptr)
					return false;
				*k = {entry, static_cast<uint32_t>(y->nblocks - 1), r.args[0],
				      true};
				continue;
			}
			framed = framed || r.kind == 3;
			lbox *b = grow(&y->boxes, &y->nboxes, &y->capboxes);
			if (b == nullptr)
				return false;
			auto block = static_cast<uint32_t>(y->nblocks - 1);
			if (r.kind == 1)
				*b = {entry,     unplaced ? 0 : minus(r.ofs, r.args[1]),
				      r.args[1], r.pushes > 0 ? static_cast<uint32_t>(r.pushes) : 0,
				      0,         block,
				      false,     unplaced};
			else
				*b = {entry,   unplaced ? 0 : r.fbase, r.sz, 0, 0, block, true,
				      unplaced};
			auto box = static_cast<uint32_t>(y->nboxes - 1);
			if (r.kind == 3)
				frame = box;
			y->ebox[i] = box;
		} else if (r.kind == 2 && x.pushedat != nullptr) {
			if (lbox *b = pushof(l, y, x.pushedat)) {
				b->pops++;
				y->ebox[i] = static_cast<uint32_t>(b - y->boxes);
			}
		} else if (r.kind == 4 && frame != NONE && !mark(i, r.args[0], false)) {
			return false;
		}
	}
	for (; out < outend; out++)
		if (frame != NONE &&
		    !mark(static_cast<size_t>(out - l->outside), out->r.args[0], true))
			return false;
	// each frame's positions in order, and each position's reads in text order
	std::sort(y->marks, y->marks + y->nmarks, [](const lmark &a, const lmark &b) {
		if (a.box != b.box || a.pos != b.pos || a.outside != b.outside)
			return a.box != b.box   ? a.box < b.box
			       : a.pos != b.pos ? a.pos < b.pos
			                        : b.outside;
		return a.entry < b.entry;
	});
	for (uint32_t k = 0, first = 0; k < y->nmarks; k++) { // once they are in order
		const lmark &m = y->marks[k];
		if (k == 0 || !samepos(m, y->marks[k - 1]))
			first = k;
		if (!m.outside) {
			y->ebox[m.entry] = m.box;
			y->emark[m.entry] = first;
		}
	}
	return true;
}

void freelayout(layout *y)
{
	std::free(y->blocks);
	std::free(y->boxes);
	std::free(y->marks);
	std::free(y->loose);
	std::free(y->ebox);
	std::free(y->emark);
	*y = layout{};
}

int32_t markat(const listing *l, const layout *y, const lmark &k)
{
	return plus(l->e[y->boxes[k.box].entry].r.fbase, k.pos);
}

size_t blockhead(const listing *l, const layout *y, size_t b, bool places, char *buf, size_t cap)
{
	size_t b0, b1;
	blockboxes(y, b, &b0, &b1);
	const lbox *frame = nullptr;
	for (size_t k = b0; k < b1 && frame == nullptr; k++)
		frame = y->boxes[k].frame ? &y->boxes[k] : nullptr;
	const lblock &k = y->blocks[b];
	int n = k.name != nullptr
	                ? std::snprintf(buf, cap, "%.*s: ", static_cast<int>(k.len), k.name)
	                : 0;
	size_t o = std::min(static_cast<size_t>(n), cap - 1);
	if (frame == nullptr) {
		n = std::snprintf(buf + o, cap - o, b0 < b1 ? "reservations" : "no frame");
	} else {
		if (frame->unknown)
			std::snprintf(buf + o, cap - o, "frame ?"); // where is not known
		else
			framehead(frame->at, frame->size, buf + o, cap - o);
		o += std::strlen(buf + o);
		char at[256];
		n = places ? std::snprintf(
		                     buf + o, cap - o, "%s%.*s", frame->size > 0 ? " at " : ", at ",
		                     static_cast<int>(fmtplace(l->reqs[l->e[frame->entry].pl].pl,
		                                               at, sizeof at)),
		                     at)
		           : 0;
	}
	return std::min(o + static_cast<size_t>(n), cap - 1);
}

void blockboxes(const layout *y, size_t b, size_t *b0, size_t *b1)
{
	const lbox *bb = std::lower_bound(y->boxes, y->boxes + y->nboxes, b,
	                                  [](const lbox &x, size_t v) { return x.block < v; });
	const lbox *be = bb;
	while (be < y->boxes + y->nboxes && be->block == b)
		be++;
	*b0 = static_cast<size_t>(bb - y->boxes);
	*b1 = static_cast<size_t>(be - y->boxes);
}

const lmark *marksof(const layout *y, size_t b0, size_t b1, const lmark **end)
{
	auto bybox = [](const lmark &x, size_t v) { return x.box < v; };
	const lmark *all = y->marks + y->nmarks;
	const lmark *mb = std::lower_bound(static_cast<const lmark *>(y->marks), all, b0, bybox);
	*end = std::lower_bound(mb, all, b1, bybox);
	return mb;
}

void blockloose(const layout *y, size_t b, const lmark **k0, const lmark **k1)
{
	auto byblock = [](const lmark &x, size_t v) { return x.box < v; };
	const lmark *all = y->loose, *end = all + y->nloose;
	*k0 = std::lower_bound(all, end, b, byblock);
	*k1 = std::lower_bound(*k0, end, b + 1, byblock);
}

const lmark *readsend(const lmark *k, const lmark *end)
{
	const lmark *e = k + 1;
	while (e < end && samepos(*e, *k))
		e++;
	return e;
}

bool neverpopped(const listing *l, const lbox &b)
{
	return !b.frame && b.pops < b.pushes && l->left[l->e[b.entry].r.stack];
}

bool outsideframe(const layout *y, const lmark &k)
{
	return k.outside || k.pos < 0 || k.pos >= y->boxes[k.box].size;
}

void boxwords(const listing *l, const lbox &b, char *buf, size_t cap)
{
	const char *past = l->e[b.entry].past ? "; past the stop" : "";
	if (b.unknown && b.frame) // its offsets: the listing says why
		std::snprintf(buf, cap, "frame, %d byte%s, where is not known%s", b.size,
		              b.size == 1 ? "" : "s", past);
	else if (b.unknown)
		std::snprintf(buf, cap, "stack %d, %d byte%s, where is not known%s",
		              l->e[b.entry].r.stack, b.size, b.size == 1 ? "" : "s", past);
	else if (b.frame)
		std::snprintf(buf, cap, "frame, %d byte%s%s", b.size, b.size == 1 ? "" : "s", past);
	else if (b.pushes == 0)
		std::snprintf(buf, cap, "%d byte%s, nothing pushed%s", b.size,
		              b.size == 1 ? "" : "s", past);
	else if (b.pops == b.pushes)
		std::snprintf(buf, cap, "stack %d, %d byte%s, popped %u of %u%s",
		              l->e[b.entry].r.stack, b.size, b.size == 1 ? "" : "s", b.pops,
		              b.pushes, past);
	else if (neverpopped(l, b))
		std::snprintf(buf, cap, "stack %d, %d byte%s, %u of %u never popped%s",
		              l->e[b.entry].r.stack, b.size, b.size == 1 ? "" : "s",
		              b.pushes - b.pops, b.pushes, past);
	else
		std::snprintf(buf, cap,
		              "stack %d, %d byte%s, popped %u of %u, the other pops not known%s",
		              l->e[b.entry].r.stack, b.size, b.size == 1 ? "" : "s", b.pops,
		              b.pushes, past);
}

namespace {

// The n bytes at s with every keyword and near miss in them broken
// ("zelto1(" written "zelto-1("), so that a picture pasted as a comment
// holds nothing zelto01 or the check would read: into buf, which has room
// for 2 n bytes. Its length.
size_t unkeyed(const char *s, size_t n, char *buf)
{
	size_t o = 0;
	for (size_t i = 0; i < n; i++) {
		buf[o++] = s[i];
		size_t k = 0;
		while (k < 5 && i + k < n && (s[i + k] | 0x20) == "zelto"[k])
			k++;
		if (k == 5 && i + 5 < n && s[i + 5] >= '0' && s[i + 5] <= '9') {
			std::memcpy(buf + o, s + i + 1, 4);
			o += 4;
			buf[o++] = '-';
			i += 4;
		}
	}
	return o;
}

// One row of a block: at an offset, a directive as written, indented
// inside its frame or not, what it is, and its place; a box's row has its
// box.
struct frow {
	int32_t at;
	const listentry *x;
	size_t box; // NONE for a position in no frame
	bool inner;
	char words[128];
};

void dashes(FILE *f, size_t ow, size_t w)
{
	spaces(f, ow + 1);
	std::putc('+', f);
	for (size_t k = 0; k < w; k++)
		std::putc('-', f);
	std::fputs("+\n", f);
}

// The rows of the block whose boxes are [b0, b1): by offset, each frame
// with its positions after it, one row a position however often it is
// read; into rows, which has room for them all.
size_t blockrows(const listing *l, const layout *y, size_t b0, size_t b1, frow *rows)
{
	size_t n = 0;
	for (size_t k = b0; k < b1; k++) {
		rows[n] = {y->boxes[k].at, &l->e[y->boxes[k].entry], k, false, {}};
		boxwords(l, y->boxes[k], rows[n++].words, sizeof rows[0].words);
	}
	// by offset, then text; those whose offsets are not known last
	std::sort(rows, rows + n, [&](const frow &p, const frow &q) {
		bool pu = y->boxes[p.box].unknown, qu = y->boxes[q.box].unknown;
		return pu != qu ? qu : p.at != q.at && !pu ? p.at < q.at : p.box < q.box;
	});
	frow *marks = rows + n; // built here, then moved in after their frame
	for (size_t r = 0; r < n; r++) {
		if (!y->boxes[rows[r].box].frame)
			continue;
		size_t box = rows[r].box, added = 0;
		const lmark *e, *k = marksof(y, box, box + 1, &e);
		for (const lmark *next; k < e; k = next) {
			next = readsend(k, e);
			auto reads = static_cast<size_t>(next - k);
			frow &w = marks[added++]; // its row names the first read
			w = {markat(l, y, *k),
			     k->outside ? &l->outside[k->entry] : &l->e[k->entry],
			     box,
			     true,
			     {}};
			w.inner = !outsideframe(y, *k); // drawn outside the box, at its offset
			char times[48] = "";
			if (reads > 1)
				std::snprintf(times, sizeof times, ", used %zu times", reads);
			std::snprintf(w.words, sizeof w.words, "position %d%s%s%s", k->pos,
			              w.inner ? "" : ": outside the frame", times,
			              w.x->past ? "; past the stop" : "");
		}
		if (added == 0)
			continue;
		// rows r+1 on move down behind the positions
		std::rotate(rows + r + 1, marks, marks + added);
		n += added;
		marks += added;
		r += added;
	}
	// a position outside its frame stands among the boxes, at its offset,
	// before the first box above it
	// (moved by rotations and swaps: the sorts that keep order take a buffer
	// from the C++ runtime)
	size_t mid = n;
	for (size_t r = n; r-- > 0;)
		if (rows[r].x->r.kind == 4 && !rows[r].inner) // to the end, in order
			std::rotate(rows + r, rows + r + 1, rows + mid--);
	for (size_t i = mid + 1; i < n; i++) // by offset
		for (size_t j = i; j > mid && rows[j].at < rows[j - 1].at; j--)
			std::swap(rows[j], rows[j - 1]);
	for (frow *o = rows + mid; o < rows + n; o++) {
		frow *to = std::find_if(
		        rows, o, [&](const frow &w) { return w.x->r.kind != 4 && w.at > o->at; });
		std::rotate(to, o, o + 1);
	}
	return n;
}

} // namespace

bool printblock(FILE *f, const listing *l, const layout *y, size_t b, bool places)
{
	size_t b0, b1;
	blockboxes(y, b, &b0, &b1);
	const lmark *me, *mb = marksof(y, b0, b1, &me);
	const lmark *k0, *k1;
	blockloose(y, b, &k0, &k1);
	size_t cap = (b1 - b0) + static_cast<size_t>(me - mb) + static_cast<size_t>(k1 - k0);
	auto *rows = static_cast<frow *>(std::malloc((cap > 0 ? cap : 1) * sizeof(frow)));
	if (rows == nullptr)
		return false;
	char buf[512];
	size_t n = blockrows(l, y, b0, b1, rows);
	for (const lmark *k = k0; k < k1; k++) { // last, where they are is no frame's
		rows[n] = {0, &l->e[k->entry], NONE, false, {}};
		std::snprintf(rows[n++].words, sizeof rows[0].words, "position %d: in no frame%s",
		              k->pos, l->e[k->entry].past ? "; past the stop" : "");
	}
	size_t ow = 1, lw = 0, ww = 0;
	for (size_t k = 0; k < n; k++) {
		int len = std::snprintf(buf, sizeof buf, "%d", rows[k].at);
		ow = static_cast<size_t>(len) > ow ? static_cast<size_t>(len) : ow;
		bool cut;
		size_t d;
		const char *s = aswritten(l->reqs[rows[k].x->pl].pl, &d, &cut);
		d = unkeyed(s, d, buf);
		d += (cut ? 3 : 0) + (rows[k].inner ? 2 : 0);
		lw = d > lw ? d : lw;
		size_t w = std::strlen(rows[k].words);
		ww = w > ww ? w : ww;
	}
	putesc(f, buf, blockhead(l, y, b, places, buf, sizeof buf));
	std::putc('\n', f);
	for (size_t k = 0; k < n; k++) {
		const frow &w = rows[k];
		if (!w.inner)
			dashes(f, ow, lw + ww + 4);
		if (!w.inner && (w.box == NONE || y->boxes[w.box].unknown))
			std::fprintf(f, "%*s | ", static_cast<int>(ow), "?");
		else
			std::fprintf(f, "%*d | ", static_cast<int>(ow), w.at);
		bool cut;
		size_t d;
		const place &pl = l->reqs[w.x->pl].pl;
		const char *s = aswritten(pl, &d, &cut);
		d = unkeyed(s, d, buf);
		if (w.inner)
			std::fputs("  ", f);
		putesc(f, buf, d);
		if (cut)
			std::fputs("...", f);
		spaces(f, lw - d - (cut ? 3 : 0) - (w.inner ? 2 : 0) + 2);
		std::fputs(w.words, f);
		spaces(f, ww - std::strlen(w.words));
		std::fputs(" |", f);
		if (places) {
			size_t p = fmtplace(pl, buf, sizeof buf);
			std::fputs("  ", f);
			putesc(f, buf, p);
		}
		std::putc('\n', f);
	}
	if (n > 0)
		dashes(f, ow, lw + ww + 4);
	std::free(rows);
	return true;
}

void printframes(FILE *f, const listing *l, const layout *y, const report *r, const diag *stop)
{
	for (size_t b = 0; b < y->nblocks; b++) {
		if (b > 0)
			std::putc('\n', f);
		if (!printblock(f, l, y, b, true)) {
			std::fputs("the layout is cut short: out of memory\n", f);
			return;
		}
	}
	if (y->nblocks > 0)
		std::putc('\n', f);
	if (l->stopped && stop != nullptr)
		stopline(f, l, r, stop);
	else
		std::fprintf(f, "counter at the end: %d\n", l->counter);
}
