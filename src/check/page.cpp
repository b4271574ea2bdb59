#include "check/page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/hash.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "base/util.h"

namespace {

// The page's own parts: its style and its script, which hold none of the
// user's text (the script reads the data attributes the page is written
// with).
constexpr char STYLE[] = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:0;color:#1b1b1b;background:#fafafa}
header{padding:12px 20px;background:#263238;color:#fff}
header h1{font-size:18px;margin:0 0 4px}
header p{margin:0}
main{display:flex;gap:20px;padding:16px 20px;align-items:flex-start}
#picture{flex:0 0 auto;width:440px;position:sticky;top:0;max-height:100vh;overflow:auto}
#sources{flex:1 1 auto;min-width:0}
h2{font-size:15px;margin:12px 0 6px}
h3{font-size:14px;margin:10px 0 4px;font-family:monospace}
.block{margin-bottom:18px}
.unplaced{margin:4px 0 0;font:12px monospace;color:#555}
.incl{margin:0 0 4px;font:12px monospace;color:#555}
.column{position:relative;margin-left:64px;width:360px}
.box{position:absolute;left:0;width:100%;box-sizing:border-box;text-align:left;font:12px monospace;
 border:1px solid #37474f;border-radius:3px;padding:1px 6px;cursor:pointer;background:#eceff1;
 display:flex;flex-direction:column;justify-content:flex-start;align-items:flex-start}
.box::before{content:attr(data-label);max-width:100%;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.box::after{content:attr(data-at);position:absolute;left:-64px;width:56px;text-align:right;color:#555}
.box[data-kind=frame]::before,.box[data-kind=frame]>*{max-width:44%}
.box>span{color:#444;max-width:100%;overflow:hidden}
.box>small{color:#666;font-size:11px}
.box[data-stack="0"]{background:#bbdefb}.box[data-stack="1"]{background:#c8e6c9}
.box[data-stack="2"]{background:#ffe0b2}.box[data-stack="3"]{background:#e1bee7}
.box[data-kind=frame]{background:#fff9c4}
.box[data-left]{border:2px dashed #c62828}
.mark{position:absolute;z-index:4;left:45%;width:53%;height:16px;box-sizing:border-box;font:11px monospace;padding:0 4px;
 text-align:left;border:1px solid #8d6e63;border-radius:2px;background:#fffde7;cursor:pointer;overflow:hidden;white-space:nowrap}
.mark::before{content:attr(data-at) " " attr(data-label)}
.mark[data-outside="1"]{border:2px solid #c62828;background:#ffebee}
.sel{outline:3px solid #d81b60;outline-offset:1px;z-index:2}
.mark.sel{z-index:5}
.box:focus,.mark:focus,.d:focus{outline:3px solid #1565c0;z-index:3}
pre.src{background:#fff;border:1px solid #ddd;padding:6px 0;overflow-x:auto;font:13px/1.45 monospace;tab-size:8}
pre.src{counter-reset:ln}
pre.src b{display:inline-block;width:5ch;padding-right:1ch;text-align:right;color:#999;font-weight:normal;user-select:none}
pre.src b::before{counter-increment:ln;content:counter(ln)}
.d{background:#e3f2fd;border-radius:2px;cursor:pointer}
.d.sel{background:#f8bbd0}
pre i{font-style:normal;color:#00695c;background:#e0f2f1;border-radius:8px;padding:0 5px;margin-left:4px;font-size:12px}
.diag{display:block;margin:1px 0 3px 6ch;padding:2px 6px;white-space:pre-wrap;border-left:3px solid}
.diag.error{background:#ffebee;border-color:#c62828}.diag.warning{background:#fff8e1;border-color:#f9a825}
#status{min-height:1.4em;margin:6px 0;font-style:italic}
table{border-collapse:collapse;font:12px monospace;margin:12px 20px 24px}
td,th{border:1px solid #ccc;padding:2px 6px;text-align:left}
caption{text-align:left;font:bold 14px system-ui,sans-serif;padding:4px 0}
)";

constexpr char SCRIPT[] = R"(
(function () {
  'use strict';
  var status = document.getElementById('status');
  function all(s) { return Array.prototype.slice.call(document.querySelectorAll(s)); }
  function words(e, a) { var v = e.getAttribute(a); return v ? v.split(' ') : []; }
  function one(s) { return document.querySelector(s); }
  // what a box or a position is, in words
  function say(e) {
    var w = e.classList.contains('box') ? e.querySelector('span').textContent
          : 'position ' + e.getAttribute('data-pos') + ' at ' + e.getAttribute('data-at') +
            (e.getAttribute('data-outside') ? ', outside the frame' : '');
    return e.getAttribute('data-label') + ': ' + w;
  }
  // light a box or a position and every directive that goes with it
  function light(box, mark, from) {
    all('.sel').forEach(function (e) { e.classList.remove('sel'); });
    var lit = [], first = null;
    var b = box !== null ? one('.box[data-box="' + box + '"]') : null;
    var m = mark !== null ? one('.mark[data-mark="' + mark + '"]') : null;
    if (b) lit.push(b);
    if (m) lit.push(m);
    all('.d').forEach(function (d) {
      var on = mark !== null ? words(d, 'data-m').indexOf(mark) >= 0
                             : words(d, 'data-b').indexOf(box) >= 0;
      if (on) { lit.push(d); if (!first) first = d; }
    });
    lit.forEach(function (e) { e.classList.add('sel'); });
    var shown = m || b;
    status.textContent = shown ? say(shown) : '';
    var to = from === 'picture' ? first : from === 'source' ? shown : null;
    if (to && to.scrollIntoView) to.scrollIntoView({block: 'nearest'});
  }
  function fromdir(d) {
    var bs = words(d, 'data-b'), ms = words(d, 'data-m');
    light(bs.length ? bs[0] : null, ms.length ? ms[0] : null, 'source');
    d.classList.add('sel');
  }
  all('.box').forEach(function (e) {
    e.setAttribute('aria-label', say(e));
    e.addEventListener('click', function () { light(e.getAttribute('data-box'), null, 'picture'); });
  });
  all('.mark').forEach(function (e) {
    e.setAttribute('aria-label', say(e));
    e.addEventListener('click', function () {
      light(e.getAttribute('data-box'), e.getAttribute('data-mark'), 'picture');
    });
  });
  all('.d').forEach(function (d) {
    d.tabIndex = 0;
    d.setAttribute('role', 'button');
    d.addEventListener('click', function () { fromdir(d); });
    d.addEventListener('keydown', function (ev) {
      if (ev.key === 'Enter' || ev.key === ' ') { ev.preventDefault(); fromdir(d); }
    });
  });
  // a link that selects a box or a position: #select=b3, #select=m7
  var h = /^#select=([bm])([0-9]+)$/.exec(location.hash);
  if (h && h[1] === 'b') light(h[2], null, 'link');
  if (h && h[1] === 'm') {
    var k = one('.mark[data-mark="' + h[2] + '"]');
    if (k) light(k.getAttribute('data-box'), h[2], 'link');
  }
})();
)";
constexpr auto SCRIPTHASH = sha256base64({SCRIPT, sizeof SCRIPT - 1});

// The user's text, escaped.
void esc(FILE *f, const char *s, size_t n) { puthtml(f, s, n); }
void esc(FILE *f, const char *s) { puthtml(f, s, std::strlen(s)); }

// The n bytes of a file's line at s, from its column *col (in characters
// from the line's start) on, each tab as the spaces to the next multiple
// of 8: so that tab stops are the text's, whatever goes before or inside
// it on the page (the line's number, a directive's hint).
void srctext(FILE *f, const char *s, size_t n, size_t *col)
{
	for (size_t i = 0; i < n;) {
		size_t t = i;
		while (t < n && s[t] != '\t')
			t++;
		esc(f, s + i, t - i);
		for (; i < t; i++)
			*col += (static_cast<unsigned char>(s[i]) & 0xc0) !=
			        0x80; // a character's first byte
		if (t == n)
			break;
		size_t to = (*col / 8 + 1) * 8;
		for (; *col < to; ++*col)
			std::putc(' ', f);
		i = t + 1;
	}
}

void escplace(FILE *f, const place &pl)
{
	char buf[512];
	esc(f, buf, fmtplace(pl, buf, sizeof buf));
}

// A file the page shows, as written: the bytes placing read, or the
// checked text itself where no marker moved its places.
struct pagefile {
	const char *name;
	size_t namelen;
	size_t chain; // the inclusion it is shown for: a header is shown once for each
	const char *data;
	size_t size;
};

// A header's name, and how many of its inclusions have a copy of their own.
struct pagename {
	const char *name;
	size_t len;
	size_t copies;
};

// A header is shown once for each inclusion up to this many, and once more
// for all the others.
constexpr size_t COPIESMAX = 16;
constexpr size_t OTHERS = SIZE_MAX; // the chain of that last copy

// A directive, or directives, at the same bytes of a file.
struct dirspan {
	size_t file, off, len;
	size_t entry;
};

// A diagnostic at the line of a file that holds off, and the walk of the
// report just past it, where its notes follow.
struct diagat {
	size_t file, off;
	const diag *d;
	diagwalk notes;
};

// The files of the page, the directives and the diagnostics in them.
struct pagedata {
	pagefile *files;
	size_t nfiles, capfiles;
	hashset byname; // the files by their name's hash and their inclusion
	pagename *names;
	size_t nnames, capnames;
	hashset bynames; // the names by their hash
	bool full;       // memory ran out adding one
	dirspan *spans;
	size_t nspans, capspans;
	diagat *diags;
	size_t ndiags, capdiags;
};

// The key of a file's name of len bytes for inclusion chain: never 0.
uint64_t filekey(const char *name, size_t len, size_t chain)
{
	return (fnv1a(name, len) ^ chain * 0x9e3779b97f4a7c15u) | 1;
}

// The file name of len bytes shown for inclusion chain, among pd's: its
// index, or pd->nfiles with *at where to put it; false if memory ran out.
bool findfile(pagedata *pd, const char *name, size_t len, size_t chain, size_t *k, size_t *at)
{
	uint64_t key = filekey(name, len, chain);
	if (!hashroom(&pd->byname))
		return pd->full = true, false;
	*at = hashstart(&pd->byname, key);
	*k = pd->nfiles;
	for (const hashent *e; (e = hashnext(&pd->byname, key, at)) != nullptr;) {
		const pagefile &f = pd->files[e->val];
		if (f.chain == chain && f.namelen == len && std::memcmp(f.name, name, len) == 0) {
			*k = e->val;
			break;
		}
	}
	return true;
}

// The count of copies of the header name of len bytes; null if memory ran out.
pagename *copiesof(pagedata *pd, const char *name, size_t len)
{
	uint64_t key = fnv1a(name, len) | 1;
	if (!hashroom(&pd->bynames))
		return pd->full = true, nullptr;
	size_t at = hashstart(&pd->bynames, key);
	for (const hashent *e; (e = hashnext(&pd->bynames, key, &at)) != nullptr;)
		if (pd->names[e->val].len == len &&
		    std::memcmp(pd->names[e->val].name, name, len) == 0)
			return &pd->names[e->val];
	pagename *n = grow(&pd->names, &pd->nnames, &pd->capnames);
	if (n == nullptr)
		return pd->full = true, nullptr;
	hashput(&pd->bynames, at, key, pd->nnames - 1);
	*n = {name, len, 0};
	return n;
}

// The index among the files of the file pl names, for its inclusion (a
// header's first COPIESMAX, then the others'), added if new (false, with
// pd->full, if memory ran out); where pl's bytes lie in it, into *off;
// false where they lie in none the page shows.
bool fileat(pagedata *pd, const place &pl, const linemap *m, sources *s, size_t *fi, size_t *off)
{
	size_t k, at, chain = pl.chain;
	if (!findfile(pd, pl.file, pl.filelen, chain, &k, &at))
		return false;
	if (k == pd->nfiles && chain != 0) { // a new inclusion: one more copy, or the others'
		pagename *n = copiesof(pd, pl.file, pl.filelen);
		if (n == nullptr)
			return false;
		if (n->copies < COPIESMAX)
			n->copies++;
		else if (chain = OTHERS; !findfile(pd, pl.file, pl.filelen, chain, &k, &at))
			return false;
	}
	if (k == pd->nfiles) {
		pagefile *pf = grow(&pd->files, &pd->nfiles, &pd->capfiles);
		if (pf == nullptr)
			return pd->full = true, false;
		hashput(&pd->byname, at, filekey(pl.file, pl.filelen, chain), k);
		*pf = {pl.file, pl.filelen, chain, nullptr, 0};
		if (!pl.written && !pl.moved) { // the checked text's own
			pf->data = m->text;
			pf->size = static_cast<size_t>(m->end - m->text);
		} else if (s != nullptr) {
			(void)sourcetext(s, pl.file, pl.filelen, &pf->data, &pf->size);
		}
	}
	const pagefile &pf = pd->files[k];
	*fi = k;
	if (pf.data == nullptr || pl.at < pf.data || pl.at >= pf.data + pf.size)
		return false;
	*off = static_cast<size_t>(pl.at - pf.data);
	return true;
}

// Where the first read of mark k is written.
const place &placeof(const listing *l, const lmark &k)
{
	return l->reqs[(k.outside ? l->outside[k.entry] : l->e[k.entry]).pl].pl;
}

// What mark m, used reads times, is, in words, into buf of cap bytes.
void markwords(const listing *l, const layout *y, const lmark &m, size_t reads, char *buf,
               size_t cap)
{
	char times[48] = "";
	if (reads > 1)
		std::snprintf(times, sizeof times, ", used %zu times", reads);
	std::snprintf(buf, cap, "position %d at %d%s%s", m.pos, markat(l, y, m),
	              outsideframe(y, m) ? ": outside the frame" : "", times);
}

// The directive as written at pl, as an attribute.
void writtenattr(FILE *f, const place &pl)
{
	bool cut;
	size_t d;
	const char *w = aswritten(pl, &d, &cut, WRITTENMAX);
	std::fputs(" data-label=\"", f);
	esc(f, w, d);
	std::putc('"', f);
}

// The side each box of [b0, b1) of y drawn in the column takes where
// others start at its offset too, so that none hides another: its lane of
// how many, into lanes (two numbers a box) by the boxes' order; false if
// memory ran out.
bool lanes(const layout *y, size_t b0, size_t b1, uint32_t *lanes)
{
	size_t n = b1 - b0;
	auto *order = static_cast<uint32_t *>(std::malloc((n > 0 ? n : 1) * sizeof(uint32_t)));
	if (order == nullptr)
		return false;
	const lbox *bx = y->boxes + b0;
	size_t placed = 0; // those drawn in the column: not those whose offsets are not known
	for (size_t k = 0; k < n; k++)
		if (!bx[k].unknown)
			order[placed++] = static_cast<uint32_t>(k);
	n = placed;
	std::sort(order, order + n, [&](uint32_t p, uint32_t q) {
		return bx[p].at != bx[q].at ? bx[p].at < bx[q].at : p < q;
	});
	for (size_t i = 0; i < n;) {
		size_t e = i + 1;
		while (e < n && bx[order[e]].at == bx[order[i]].at)
			e++;
		for (size_t k = i; k < e; k++) {
			lanes[2 * order[k]] = static_cast<uint32_t>(k - i);
			lanes[2 * order[k] + 1] = static_cast<uint32_t>(e - i);
		}
		i = e;
	}
	std::free(order);
	return true;
}

// A directive of a block that has no place in its column, x, and what it
// is, in words.
void unplacedrow(FILE *f, const listing *l, const listentry &x, const char *words)
{
	bool cut;
	size_t d;
	const char *w = aswritten(l->reqs[x.pl].pl, &d, &cut, WRITTENMAX);
	std::fputs("<p class=unplaced>", f);
	esc(f, w, d);
	std::fputs(" at ", f);
	escplace(f, l->reqs[x.pl].pl);
	std::fputs(": ", f);
	esc(f, words);
	std::fputs("</p>\n", f);
}

// The picture of block bl.
void block(FILE *f, const listing *l, const layout *y, size_t bl)
{
	size_t b0, b1;
	blockboxes(y, bl, &b0, &b1);
	auto *side = static_cast<uint32_t *>(std::calloc(2 * (b1 - b0) + 2, sizeof(uint32_t)));
	if (side != nullptr && !lanes(y, b0, b1, side)) {
		std::free(side);
		side = nullptr; // drawn over each other, as they are
	}
	// the counter's space the block covers, and the scale it is drawn at
	int64_t lo = INT64_MAX, hi = INT64_MIN;
	const lmark *me, *mb = marksof(y, b0, b1, &me);
	for (size_t k = b0; k < b1; k++) {
		if (y->boxes[k].unknown) // drawn apart, below
			continue;
		lo = std::min<int64_t>(lo, y->boxes[k].at);
		hi = std::max<int64_t>(hi, int64_t{y->boxes[k].at} + std::max(y->boxes[k].size, 1));
	}
	if (lo > hi) // none placed
		lo = hi = 0;
	for (const lmark *k = mb; k < me; k++) {
		lo = std::min<int64_t>(lo, markat(l, y, *k));
		hi = std::max<int64_t>(hi, int64_t{markat(l, y, *k)} + 1);
	}
	double ppb = std::min(14.0, std::max(0.02, 480.0 / static_cast<double>(hi - lo)));
	auto top = [&](int64_t at) {
		return static_cast<long>(static_cast<double>(at - lo) * ppb);
	};
	std::fputs("<div class=\"block\">\n<h2>", f);
	char words[640];
	esc(f, words, blockhead(l, y, bl, true, words, sizeof words));
	long height = top(hi) + 20;
	std::fprintf(f, "</h2>\n<div class=\"column\" style=\"height:%ldpx\">\n", height);
	for (size_t k = b0; k < b1; k++) {
		const lbox &b = y->boxes[k];
		const listentry &x = l->e[b.entry];
		if (b.unknown)
			continue;
		long t = top(b.at), h = std::max(top(int64_t{b.at} + b.size) - t, 18L);
		boxwords(l, b, words, sizeof words);
		std::fprintf(f,
		             "<button class=box data-box=%zu data-kind=%s data-at=%d data-size=%d",
		             k, b.frame ? "frame" : "push", b.at, b.size);
		if (!b.frame)
			std::fprintf(f,
			             neverpopped(l, b) ? " data-stack=%d data-left=%u"
			                               : " data-stack=%d",
			             x.r.stack, b.pushes - b.pops);
		writtenattr(f, l->reqs[x.pl].pl);
		std::fprintf(f, " style=\"top:%ldpx;height:%ldpx", t, h);
		if (uint32_t *lane = side != nullptr ? side + 2 * (k - b0) : nullptr;
		    lane && lane[1] > 1)
			std::fprintf(f, ";left:%.3f%%;width:%.3f%%", 100.0 * lane[0] / lane[1],
			             100.0 / lane[1]);
		std::fputs("\"><span>", f);
		esc(f, words);
		const place &pl = l->reqs[x.pl].pl; // and where it is written
		std::fputs("</span><small>", f);
		esc(f, pl.file, pl.filelen);
		std::fprintf(f, ":%zu</small></button>\n", pl.line);
	}
	// each position once, at its offset, however often it is read
	for (const lmark *k = mb, *next; k < me; k = next) {
		next = readsend(k, me);
		auto id = static_cast<size_t>(k - y->marks), reads = static_cast<size_t>(next - k);
		const lmark &m = *k;
		std::fprintf(f,
		             "<button class=mark data-mark=%zu data-box=%u data-pos=%d data-at=%d",
		             id, m.box, m.pos, markat(l, y, m));
		if (reads > 1)
			std::fprintf(f, " data-reads=%zu", reads);
		if (outsideframe(y, m))
			std::fputs(" data-outside=1", f);
		writtenattr(f, placeof(l, m));
		std::fprintf(f, " style=\"top:%ldpx\"></button>\n", top(markat(l, y, m)));
	}
	std::free(side);
	std::fputs("</div>\n", f);
	for (size_t k = b0; k < b1; k++) { // those whose offsets an error made unknown
		const lbox &b = y->boxes[k];
		if (!b.unknown)
			continue;
		boxwords(l, b, words, sizeof words);
		unplacedrow(f, l, l->e[b.entry], words);
	}
	const lmark *k0, *k1;
	blockloose(y, bl, &k0, &k1);
	for (const lmark *k = k0; k < k1; k++) { // positions used where no frame is set
		std::snprintf(words, sizeof words, "position %d, in no frame", k->pos);
		unplacedrow(f, l, l->e[k->entry], words);
	}
	std::fputs("</div>\n", f);
}

// The box ids and the position ids of the directives entries [e0, e1) of
// spans, as attributes: data-b and data-m, each a list of ids.
void linkattrs(FILE *f, const layout *y, const dirspan *e0, const dirspan *e1)
{
	auto ids = [&](const char *name, auto idof) {
		uint32_t n = 0, last = NONE;
		for (const dirspan *p = e0; p < e1; p++)
			if (uint32_t id = idof(p->entry); id != NONE && id != last)
				n++, last = id;
		if (n == 0)
			return;
		std::fprintf(f, n > 1 ? " %s=\"" : " %s=", name); // one needs no quotes
		last = NONE;
		for (const dirspan *p = e0; p < e1; p++)
			if (uint32_t id = idof(p->entry); id != NONE && id != last) {
				std::fprintf(f, last == NONE ? "%u" : " %u", id);
				last = id;
			}
		if (n > 1)
			std::putc('"', f);
	};
	ids("data-b", [&](size_t e) { return y->ebox[e]; });
	ids("data-m", [&](size_t e) { return y->emark[e]; });
}

// File fi, pf, as written, each line numbered: the directives [sb, se)
// in it, each with its hint, and the diagnostics [db, de) after their
// lines.
void sourcefile(FILE *f, const listing *l, const layout *y, const linemap *m, const report *r,
                const pagefile &pf, size_t fi, const dirspan *sb, const dirspan *se,
                const diagat *db, const diagat *de)
{
	const char *first = firstzero(l);
	std::fprintf(f, "<h3 id=\"f%zu\">", fi);
	esc(f, pf.name, pf.namelen);
	std::fputs("</h3>\n", f);
	if (pf.chain == OTHERS) {
		std::fprintf(f, "<p class=incl>In its other inclusions, past the first %zu</p>\n",
		             COPIESMAX);
	} else if (pf.chain != 0) { // which inclusion, as the diagnostics say it
		size_t steps[CHAINSHOWN], skipped;
		size_t n = shownchain(m, pf.chain, steps, &skipped);
		std::fputs("<p class=incl>In file included from ", f);
		for (size_t k = 0; k < n; k++) {
			if (k > 0 && k == n - 1 && skipped > 0)
				std::fprintf(f, ", [%zu more inclusions]", skipped);
			std::fputs(k > 0 ? ", from " : "", f);
			const incl &in = inclusion(m, steps[k]);
			esc(f, in.file, in.filelen);
			std::fprintf(f, ":%zu", in.line);
		}
		std::fputs("</p>\n", f);
	}
	if (pf.data == nullptr) {
		std::fputs(
		        "<p>This file could not be read: its directives are shown in the picture "
		        "and the table only.</p>\n",
		        f);
		return;
	}
	std::fputs("<pre class=\"src\">", f);
	const char *p = pf.data, *end = pf.data + pf.size;
	char hint[160];
	for (size_t line = 1; p < end || line == 1; line++) {
		const char *le = static_cast<const char *>(
		        std::memchr(p, '\n', static_cast<size_t>(end - p)));
		le = le == nullptr ? end : le;
		std::fputs("<b></b>", f); // its number
		size_t lo = static_cast<size_t>(p - pf.data),
		       hi = static_cast<size_t>(le - pf.data);
		if (hi > lo &&
		    pf.data[hi - 1] == '\r') // the line break's, hidden as the excerpts hide it
			hi--;
		size_t at = lo, col = 0; // col: the text's own, past the number
		auto text = [&](size_t from, size_t n) { srctext(f, pf.data + from, n, &col); };
		while (sb < se && sb->off < hi) {
			const dirspan *e = sb + 1; // the entries at the same bytes
			while (e < se && e->off == sb->off && e->len == sb->len)
				e++;
			size_t end2 = std::min(sb->off + sb->len, hi);
			if (sb->off < at) { // overlaps the one before: its hint only
				sb = e;
				continue;
			}
			text(at, sb->off - at);
			std::fputs("<span class=d", f);
			linkattrs(f, y, sb, e);
			std::putc('>', f);
			text(sb->off, end2 - sb->off);
			std::fputs("</span><i>", f);
			for (const dirspan *k = sb; k < e; k++) {
				const listentry &x = l->e[k->entry];
				label(x, x.removed || (x.r.kind == 0 && x.r.z != first), hint,
				      sizeof hint);
				if (k > sb)
					std::fputs("; ", f);
				esc(f, hint);
			}
			std::fputs("</i>", f);
			at = end2;
			sb = e;
		}
		text(at, hi - at);
		std::putc('\n', f);
		for (; db < de && db->off <= hi; db++) {
			const diag &d = *db->d;
			bool err = d.kind == ERROR || d.promoted;
			std::fprintf(f, "<span class=\"diag %s\" data-kind=\"%s\">",
			             err ? "error" : "warning", err ? "error" : "warning");
			std::string_view w = words(r, d);
			std::fputs(err ? "error: " : "warning: ", f);
			esc(f, w.data(), w.size());
			diagwalk nw = db->notes; // its notes, the check's and placing's
			for (const diag *n; (n = nextdiag(r, &nw)) != nullptr && n->kind == NOTE;) {
				std::string_view say = words(r, *n);
				std::putc('\n', f);
				escplace(f, n->pl);
				std::fputs(": note: ", f);
				esc(f, say.data(), say.size());
			}
			std::fputs("</span>", f);
		}
		if (le == end)
			break;
		p = le + 1;
	}
	std::fputs("</pre>\n", f);
}

// The picture as a table: a row a box, each frame's positions after it.
void table(FILE *f, const listing *l, const layout *y)
{
	std::fputs("<table id=\"table\">\n<caption>Every reservation and frame, and the positions "
	           "read in each frame</caption>\n<thead><tr><th scope=\"col\">offset</th>"
	           "<th scope=\"col\">what</th><th scope=\"col\">directive</th>"
	           "<th scope=\"col\">place</th></tr></thead>\n<tbody>\n",
	           f);
	char words[160];
	auto row = [&](int32_t at, const place &pl, const char *what) {
		bool cut;
		size_t d;
		const char *w = aswritten(pl, &d, &cut);
		std::fprintf(f, "<tr><td>%d<td>", at); // end tags implied
		esc(f, what);
		std::fputs("<td>", f);
		esc(f, w, d);
		if (cut)
			std::fputs("...", f);
		std::fputs("<td>", f);
		escplace(f, pl);
		std::putc('\n', f);
	};
	for (size_t k = 0; k < y->nboxes; k++) {
		const lbox &b = y->boxes[k];
		boxwords(l, b, words, sizeof words);
		row(b.at, l->reqs[l->e[b.entry].pl].pl, words);
		const lmark *me, *m = marksof(y, k, k + 1, &me);
		for (const lmark *next; m < me; m = next) {
			next = readsend(m, me);
			markwords(l, y, *m, static_cast<size_t>(next - m), words, sizeof words);
			row(markat(l, y, *m), placeof(l, *m), words);
		}
	}
	std::fputs("</tbody>\n</table>\n", f);
}

} // namespace

void printhtml(FILE *f, const char *name, const listing *l, const layout *y, const linemap *m,
               const report *r, const diag *stop, sources *s)
{
	pagedata pd{};
	bool whole = true; // memory did not run out
	for (size_t i = 0; i < l->n && whole; i++) {
		const place &pl = l->reqs[l->e[i].pl].pl;
		size_t fi, off;
		if (!fileat(&pd, pl, m, s, &fi, &off)) { // in no file shown, or memory ran out
			whole = !pd.full;
			continue;
		}
		dirspan *d = grow(&pd.spans, &pd.nspans, &pd.capspans);
		whole = d != nullptr;
		if (whole)
			*d = {fi, off, pl.len, i};
	}
	// the headers too, those that hold a directive (in their macros)
	for (size_t k = 1; k < m->nmarks && whole && s != nullptr; k++) {
		place pl{};
		pl.file = m->marks[k].file;
		pl.filelen = m->marks[k].filelen;
		pl.chain = m->marks[k].chain;
		const char *data;
		size_t size;
		if (pl.filelen == 0 || pl.file[0] == '<' || // cpp's own, or one without a directive
		    !sourcetext(s, pl.file, pl.filelen, &data, &size) ||
		    memmem(data, size, "zelto", 5) == nullptr)
			continue;
		pl.written = pl.moved = true;
		size_t fi, off;
		(void)fileat(&pd, pl, m, s, &fi, &off);
		whole = !pd.full;
	}
	diagwalk w{};
	for (const diag *d; whole && (d = nextdiag(r, &w)) != nullptr;) {
		size_t fi, off;
		if (d->kind == NOTE || !fileat(&pd, d->pl, m, s, &fi, &off)) {
			whole = !pd.full;
			continue;
		}
		diagat *a = grow(&pd.diags, &pd.ndiags, &pd.capdiags);
		whole = a != nullptr;
		if (whole)
			*a = {fi, off, d, w};
	}
	std::sort(pd.spans, pd.spans + pd.nspans, [](const dirspan &a, const dirspan &b) {
		return a.file != b.file ? a.file < b.file
		       : a.off != b.off ? a.off < b.off
		                        : a.entry < b.entry;
	});
	std::sort(pd.diags, pd.diags + pd.ndiags, [](const diagat &a, const diagat &b) {
		return a.file != b.file ? a.file < b.file
		       : a.off != b.off ? a.off < b.off
		                        : a.d < b.d;
	});

	std::fputs("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
	           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
	           "style-src 'unsafe-inline'; script-src 'sha256-",
	           f);
	std::fputs(SCRIPTHASH.data(), f); // the one script, by its hash
	std::fputs("'\">\n<meta name=\"generator\" content=\"zelto01-check\">\n<title>Layout of ",
	           f);
	esc(f, name);
	std::fprintf(f, "</title>\n<style>%s</style>\n</head>\n<body>\n<header>\n<h1>Layout of ",
	             STYLE);
	esc(f, name);
	std::fputs("</h1>\n<p id=\"end\">", f);
	if (l->stopped && stop != nullptr) {
		char buf[1024];
		esc(f, buf, stopwords(l, r, stop, buf, sizeof buf));
		std::fputs(". What is past it is drawn as the check goes on.", f);
	} else {
		std::fprintf(f, "The counter at the end: %d.", l->counter);
	}
	std::fputs("</p>\n</header>\n<main>\n<section id=\"picture\" aria-label=\"the layout, "
	           "drawn\">\n<p id=\"status\" aria-live=\"polite\"></p>\n",
	           f);
	for (size_t b = 0; b < y->nblocks; b++)
		block(f, l, y, b);
	if (y->nblocks == 0)
		std::fputs("<p>No reservation and no frame.</p>\n", f);
	std::fputs("</section>\n<section id=\"sources\" aria-label=\"the sources as written\">\n"
	           "<h2>Sources</h2>\n",
	           f);
	if (!whole)
		std::fputs("<p>The sources are cut short: out of memory.</p>\n", f);
	const dirspan *sb = pd.spans, *se = sb + pd.nspans;
	const diagat *db = pd.diags, *de = db + pd.ndiags;
	for (size_t fi = 0; fi < pd.nfiles; fi++) {
		const dirspan *s1 = sb;
		while (s1 < se && s1->file == fi)
			s1++;
		const diagat *d1 = db;
		while (d1 < de && d1->file == fi)
			d1++;
		sourcefile(f, l, y, m, r, pd.files[fi], fi, sb, s1, db, d1);
		sb = s1;
		db = d1;
	}
	std::fputs("</section>\n</main>\n", f);
	table(f, l, y);
	std::fprintf(f, "<script>%s</script>\n</body>\n</html>\n", SCRIPT);
	std::free(pd.files);
	hashfree(&pd.byname);
	std::free(pd.names);
	hashfree(&pd.bynames);
	std::free(pd.spans);
	std::free(pd.diags);
}
