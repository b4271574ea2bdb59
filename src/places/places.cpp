#include "places/places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/chars.h"
#include "base/hash.h"
#include "base/lineindex.h"
#include "base/util.h"
#include "files/infile.h"
#include "places/match.h"

namespace {

// What placing may spend on a text of n bytes: the memory of the files it
// reads (their bytes and their line index), and the bytes it reads of them
// as lines. Both grow with the text, so that no input costs more than a
// multiple of its size.
constexpr size_t membudget(size_t n) { return (size_t{64} << 20) + 16 * n; }
constexpr size_t workbudget(size_t n) { return (size_t{256} << 20) + 64 * n; }
constexpr size_t WALKMAX = 1024; // the most files looked through for "#define"s
constexpr size_t ALTMAX = 8;     // the most definitions of a name each tried
constexpr size_t DEPTHMAX = 8;   // the most levels of macro notes on one place
constexpr size_t JOINMAX = 64;   // the most lines a macro's arguments are followed over

// Why a place stays the checked text's.
enum reason : uint8_t {
	PLACED,
	CANTREAD,
	NOLINE,
	CHANGED,
	SPLIT,
	AMBIGUOUS,
	MANYFILES,
	NOMEM,
	NOWORK,
	MEMORY,
	NREASON
};

constexpr const char *BECAUSE[NREASON] = {
        "",
        "it cannot be read",
        "the file has no line %zu",
        "was the file changed since, or is a macro from the command line used?",
        "a macro's arguments go on for more than 64 lines",
        "its macros can be matched with it in more than one way here",
        "the line markers name more than 1024 files, too many to know their macros",
        "reading it would pass the memory set aside for placing this input",
        "placing has read as much of the files as it may for this input",
        "memory ran out",
};

// A file a marker names, read once.
struct srcfile {
	const char *name;
	size_t namelen;
	char *data;
	size_t size;
	lineindex lines;
	bool read; // tried
	bool ok;   // and read; else why not:
	reason why;
	bool borrowed; // its data is lent (see lend), or another's
	size_t owner;  // the file whose data it is: itself, or one read under another name
	bool noted;    // the note that its places are the checked text's was given
	dev_t dev;     // which file it is
	ino_t ino;
	bool chained; // chain is known:
	size_t chain; // the inclusion the first marker that names it enters
	// where each comment "*/" closes, found once when first needed, so
	// that a comment never closed is read once, not once a line
	const char **closers;
	size_t nclosers, capclosers;
	bool closersknown;
	const char *slashfrom, *slashto; // the last "//" comment followed, to its end
};

// A "#define NAME" line, and how many there are in the files named.
struct macrodef {
	const char *name;
	size_t len;
	size_t file;
	size_t line;
};

// Where a certain macro's replacement is written, for its note.
struct defplace {
	size_t file;
	const char *a, *b; // the replacement's bytes in the file
	size_t tok, byte;  // where its tokens and their bytes start in mtoks and mbytes
};

// A line as the preprocessor reads it, growing.
struct wline {
	char *b;
	const char **from;
	bool *comment;
	size_t n, cap;
};

// A place being found: for a diagnostic (diag), one of its fix-its (fix),
// or a request (req); at and len in the checked text.
struct query {
	const char *at;
	size_t len;
	size_t diag; // its diagnostic, or SIZE_MAX for a request
	size_t fix;  // its fix-it, or SIZE_MAX for the diagnostic's own place
	size_t req;
};

// What a query found: its place, why it stays the checked text's, and
// the macro notes it calls for: the notes of the report that refs[nb, ne)
// name.
struct found {
	place pl;
	reason why;
	long file;
	size_t nb, ne;
};

} // namespace

struct sources {
	srcfile *files;
	size_t nfiles, capfiles;
	hashset byname;   // the files by their names' hash: index
	hashset byid;     // the files read, by the hash of their device and inode: index
	size_t mem, work; // what placing may still spend (see membudget, workbudget)
	macrodef *defs;
	size_t ndefs, capdefs;
	bool walked; // every named file looked through for "#define"s,
	bool known;  // and they could all be
	macro *macs; // one a name, sorted, for matching
	size_t nmacs, capmacs;
	defplace *where; // for each of macs
	mtoken *mtoks;   // the certain ones' replacements
	size_t nmtoks, capmtoks;
	char *mbytes;
	size_t nmbytes, capmbytes;
	wline line, def; // a line as written, and a definition's
	linematch lm;
	// the current checked line, matched
	const char *ls;
	long lfile;
	reason lwhy;
	query *qs;
	size_t nqs, capqs;
	size_t *order;
	found *fs;
	int dir;        // the directory the markers' names are opened in
	report *rep;    // the report being placed, which holds the notes
	uint32_t *refs; // the notes the queries call for, as indexes into rep->notes
	size_t nrefs, caprefs;
	hashset notes;     // rep->notes by the hash of their place and words
	report reqout;     // the notes for files only requests placed
	hashset usesnoted; // the macro uses whose notes were given, by their place's hash
	hashset fixed;     // the bytes of the files that a fix-it given changes, by their hash
	struct {
		const char *name;
		size_t namelen;
		const char *data;
		size_t size;
	} lent[LENTMAX];
	size_t nlent;
};

namespace {

// Files.

bool indexfile(srcfile *f) { return indexlines(&f->lines, f->data, f->data + f->size); }

// Read the whole file at fd, of size bytes as fstat says (0 for a file
// whose size is known only by reading it, as in /proc), within *mem
// bytes; null if it cannot be.
char *readwhole(int fd, size_t size, size_t *mem, size_t *got, reason *why)
{
	size_t cap = size > 0 ? size : 4096, n = 0;
	*why = NOMEM;
	if (cap > *mem)
		return nullptr;
	char *data = static_cast<char *>(std::malloc(cap + 1));
	for (;;) {
		if (data == nullptr)
			return *why = MEMORY, nullptr;
		ssize_t k = readall(fd, data + n, cap - n);
		if (k < 0) {
			std::free(data);
			return *why = CANTREAD, nullptr;
		}
		n += static_cast<size_t>(k);
		if (n < cap || size > 0)
			break; // the end, or all that fstat promised
		if (2 * cap > *mem) {
			std::free(data);
			return nullptr;
		}
		cap *= 2;
		char *more = static_cast<char *>(std::realloc(data, cap + 1));
		if (more == nullptr)
			std::free(data);
		data = more;
	}
	if (size > 0 && n != size) {
		std::free(data);
		return *why = CANTREAD, nullptr;
	}
	data[n] = '\0';
	*got = n;
	return data;
}

// Read the file named (n bytes, no NUL among them) whole, if it is a
// regular file that fits the memory left: never a device or a FIFO, which
// a marker may name as well as anything else, and never opened unless its
// name leads to a regular file; or take the bytes lent for it. A file read
// under another name before is not read again.
reason readsrc(sources *s, srcfile *f, size_t self)
{
	f->owner = self;
	for (size_t k = 0; k < s->nlent; k++) {
		const auto &l = s->lent[k];
		if (l.namelen == f->namelen && std::memcmp(l.name, f->name, f->namelen) == 0) {
			f->data = const_cast<char *>(l.data); // never written, nor freed
			f->size = l.size;
			f->borrowed = true;
			return indexfile(f) ? PLACED : MEMORY;
		}
	}
	char path[PATH_MAX + 1];
	if (f->namelen == 0 || f->namelen > PATH_MAX || std::memchr(f->name, '\0', f->namelen))
		return CANTREAD;
	std::memcpy(path, f->name, f->namelen);
	path[f->namelen] = '\0';
	struct stat named, st;
	if (fstatat(s->dir, path, &named, 0) != 0 || !S_ISREG(named.st_mode))
		return CANTREAD;
	// the same file under another spelling: its data, read once
	uint64_t id =
	        fnv1a(reinterpret_cast<const char *>(&named.st_ino), sizeof named.st_ino,
	              fnv1a(reinterpret_cast<const char *>(&named.st_dev), sizeof named.st_dev)) |
	        1;
	if (!hashroom(&s->byid))
		return MEMORY;
	size_t at = hashstart(&s->byid, id);
	while (const hashent *e = hashnext(&s->byid, id, &at)) {
		const srcfile &o = s->files[e->val];
		if (o.dev == named.st_dev && o.ino == named.st_ino) {
			f->dev = o.dev;
			f->ino = o.ino;
			f->owner = o.owner;
			if (!o.ok) // refused once, under its first name: so under every other
				return o.why;
			f->data = o.data;
			f->size = o.size;
			f->lines = o.lines;
			f->borrowed = true;
			return PLACED;
		}
	}
	// from here on, what it is is known: a refusal is kept under it
	f->dev = named.st_dev;
	f->ino = named.st_ino;
	hashput(&s->byid, at, id, self);
	int fd = openat(s->dir, path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return CANTREAD;
	reason why = CANTREAD;
	size_t size = 0;
	char *data = nullptr;
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == named.st_dev &&
	    st.st_ino == named.st_ino)
		data = readwhole(fd, static_cast<size_t>(st.st_size), &s->mem, &size, &why);
	close(fd);
	if (data == nullptr)
		return why;
	// the line index, 8 bytes a line, within what is left too
	size_t breaks = 0;
	for (const char *p = data;
	     (p = static_cast<const char *>(std::memchr(p, '\n', data + size - p))) != nullptr; p++)
		breaks++;
	if (size + 8 * breaks > s->mem) {
		std::free(data);
		return NOMEM;
	}
	s->mem -= size + 8 * breaks;
	f->data = data;
	f->size = size;
	return indexfile(f) ? PLACED : MEMORY;
}

// The index of the file named (n bytes), added if it is new (it is read
// when first needed, see openfile); -1 if memory ran out.
long fileof(sources *s, const char *name, size_t n)
{
	if (!hashroom(&s->byname))
		return -1;
	uint64_t key = fnv1a(name, n) | 1;
	size_t at = hashstart(&s->byname, key);
	while (const hashent *e = hashnext(&s->byname, key, &at)) {
		const srcfile &f = s->files[e->val];
		if (f.namelen == n && std::memcmp(f.name, name, n) == 0)
			return static_cast<long>(e->val);
	}
	srcfile *f = grow(&s->files, &s->nfiles, &s->capfiles);
	if (f == nullptr)
		return -1;
	*f = srcfile{};
	f->name = name;
	f->namelen = n;
	hashput(&s->byname, at, key, s->nfiles - 1);
	return static_cast<long>(s->nfiles - 1);
}

// File i, read if it has not been tried yet.
srcfile *openfile(sources *s, size_t i)
{
	srcfile *f = &s->files[i];
	if (!f->read) {
		f->read = true;
		f->why = readsrc(s, f, i);
		f->ok = f->why == PLACED;
	}
	return f;
}

// The line (from 1) of file f that holds p, and its first byte and end.
size_t physline(const srcfile *f, const char *p, const char **ls, const char **le)
{
	size_t k = lineat(&f->lines, p);
	linebounds(&f->lines, k, ls, le);
	return k + 1;
}

// The first byte of line (from 1) of file f.
const char *linestart(const srcfile *f, size_t line)
{
	const char *ls, *le;
	linebounds(&f->lines, line - 1, &ls, &le);
	return ls;
}

// Where the comment that opens at p, in file f, closes: behind its "*/",
// or the end of the file. The file's closers are found once.
const char *closeof(srcfile *f, const char *p)
{
	const char *end = f->data + f->size;
	if (!f->closersknown) {
		f->closersknown = true;
		f->nclosers = 0;
		for (const char *q = f->data; q + 1 < end;) {
			auto c = static_cast<const char *>(std::memchr(q, '*', end - q - 1));
			if (c == nullptr)
				break;
			if (c[1] == '/') {
				const char **k = grow(&f->closers, &f->nclosers, &f->capclosers);
				if (k == nullptr) { // read it the long way: still right
					f->closersknown = false;
					break;
				}
				*k = c;
			}
			q = c + 1;
		}
	}
	if (!f->closersknown) {
		for (p += 2; p < end && !(*p == '*' && p + 1 < end && p[1] == '/');)
			p++;
		return p < end ? p + 2 : end;
	}
	const char **k = std::lower_bound(f->closers, f->closers + f->nclosers, p + 2);
	return k == f->closers + f->nclosers ? end : *k + 2;
}

// Lines as the preprocessor reads them.

// The length of a backslash-newline at p, before end, or 0.
size_t splice(const char *p, const char *end)
{
	if (*p != '\\')
		return 0;
	if (p + 1 < end && p[1] == '\n')
		return 2;
	return p + 2 < end && p[1] == '\r' && p[2] == '\n' ? 3 : 0;
}

bool put(wline *l, char c, const char *from, bool comment)
{
	if (l->n == l->cap) {
		size_t cap = l->cap == 0 ? 256 : 2 * l->cap;
		auto b = static_cast<char *>(std::realloc(l->b, cap));
		if (b != nullptr)
			l->b = b;
		auto fr = static_cast<const char **>(std::realloc(l->from, cap * sizeof(char *)));
		if (fr != nullptr)
			l->from = fr;
		auto cm = static_cast<bool *>(std::realloc(l->comment, cap));
		if (cm != nullptr)
			l->comment = cm;
		if (b == nullptr || fr == nullptr || cm == nullptr)
			return false;
		l->cap = cap;
	}
	l->b[l->n] = c;
	l->from[l->n] = from;
	l->comment[l->n++] = comment;
	return true;
}

// Where the comment "//" at p, in file f, ends: the end of its line, over
// backslash-newlines. The last one found is kept, so that a comment that
// runs on over many lines is followed once, not once a line.
const char *slashend(srcfile *f, const char *p)
{
	if (p >= f->slashfrom && p < f->slashto)
		return f->slashto;
	const char *end = f->data + f->size, *from = p;
	while (p < end && *p != '\n') {
		auto nl = static_cast<const char *>(std::memchr(p, '\n', end - p));
		p = nl == nullptr ? end : nl;
		if (p < end && (splice(p - 1, end) ||
		                (p - 1 > f->data && p[-1] == '\r' && splice(p - 2, end))))
			p++;
	}
	f->slashfrom = from;
	f->slashto = p;
	return p;
}

// Append the line of file f that starts at p to l as the preprocessor reads
// it: the backslash-newlines and the CR before the line's end taken out,
// each comment one blank (a comment that runs over lines takes them in), or,
// with keep, each that closes on its line as it is written, as cpp -C
// keeps it; *next gets where the next line starts. The bytes it reads come off *work;
// NOWORK when there are none left, MEMORY when memory ran out.
reason readlogical(wline *l, srcfile *f, const char *p, const char **next, size_t *work,
                   bool keep = false)
{
	const char *end = f->data + f->size, *start = p;
	while (p < end && *p != '\n') {
		if (static_cast<size_t>(p - start) >= *work)
			return *work = 0, NOWORK;
		if (size_t k = splice(p, end)) {
			p += k;
		} else if (*p == '\r' && (p + 1 == end || p[1] == '\n')) {
			p++;
		} else if (*p == '/' && p + 1 < end && (p[1] == '*' || p[1] == '/')) {
			const char *e = p[1] == '*' ? closeof(f, p) : slashend(f, p);
			if (keep && std::memchr(p, '\n', static_cast<size_t>(e - p)) == nullptr) {
				for (; p < e; p++) // kept as cpp -C keeps it: its bytes as written
					if (!put(l, *p, p, false))
						return MEMORY;
				continue;
			}
			if (!put(l, ' ', p, true))
				return MEMORY;
			p = e;
		} else if (const char *q = *p == '"' || *p == '\'' ? closing(p, end) : nullptr) {
			for (; p <= q; p++)
				if (!put(l, *p, p, false))
					return MEMORY;
		} else {
			if (!put(l, *p, p, false))
				return MEMORY;
			p++;
		}
	}
	size_t used = static_cast<size_t>(p - start) + 1;
	*work -= used < *work ? used : *work;
	*next = p < end ? p + 1 : end;
	return PLACED;
}

// Definitions.

// Read "#define NAME" at p, the start of a line before end; the name, or
// null if the line is none.
const char *defname(const char *p, const char *end, size_t *n)
{
	while (p < end && cppblank(*p))
		p++;
	if (p == end || *p++ != '#')
		return nullptr;
	while (p < end && cppblank(*p))
		p++;
	if (end - p < 7 || std::memcmp(p, "define", 6) != 0 || !cppblank(p[6]))
		return nullptr;
	for (p += 7; p < end && cppblank(*p);)
		p++;
	const char *name = p;
	while (p < end && namechar(*p))
		p++;
	*n = static_cast<size_t>(p - name);
	return *n > 0 && namestart(*name) ? name : nullptr;
}

bool defless(const macrodef &a, const macrodef &b)
{
	return nameless(a.name, a.len, b.name, b.len);
}

bool spanis(const char *b, const span &t, const char *s)
{
	size_t n = std::strlen(s);
	return t.e - t.b == n && std::memcmp(b + t.b, s, n) == 0;
}

// A definition's parameters, in the bytes of its line: an empty one is
// "..." (__VA_ARGS__).
struct defparams {
	span p[64];
	uint32_t n;
	bool variadic;
};

// What reading a part of a definition came to.
enum defread { DEFOK, UNCERTAIN, DEFNOMEM };

// The tokens of the bytes [from, to) of the definition line l, their spans
// in l->b, into *t (*n of them, in an array of the caller's to free); false
// if memory ran out.
bool tokensof(const wline *l, size_t from, size_t to, span **t, size_t *n)
{
	size_t cap = 0;
	*t = nullptr;
	if (!tokenize(l->b + from, to - from, t, n, &cap))
		return false;
	for (size_t k = 0; k < *n; k++)
		(*t)[k].b += static_cast<uint32_t>(from), (*t)[k].e += static_cast<uint32_t>(from);
	return true;
}

// The parameters of the definition line l between the "(" before open and
// the ")" at close: NAME or "..." or "NAME...", between commas, "..." only
// last; UNCERTAIN for anything else.
defread readparams(const wline *l, size_t open, size_t close, defparams *dp)
{
	span *pt;
	size_t np = 0;
	if (!tokensof(l, open, close, &pt, &np))
		return std::free(pt), DEFNOMEM;
	auto dots = [&](size_t k) {
		return k + 2 < np && spanis(l->b, pt[k], ".") && spanis(l->b, pt[k + 1], ".") &&
		       spanis(l->b, pt[k + 2], ".");
	};
	defread r = DEFOK;
	for (size_t k = 0; r == DEFOK && k < np;) {
		if (dp->n == 64 || dp->variadic) {
			r = UNCERTAIN;
		} else if (dots(k)) {
			dp->p[dp->n++] = {0, 0};
			dp->variadic = true;
			k += 3;
		} else if (namestart(l->b[pt[k].b])) {
			dp->p[dp->n++] = pt[k++];
			if (dots(k)) {
				dp->variadic = true;
				k += 3;
			}
		} else {
			r = UNCERTAIN;
		}
		if (r == DEFOK && k < np && !spanis(l->b, pt[k++], ","))
			r = UNCERTAIN;
	}
	std::free(pt);
	return r;
}

// Keep the n bytes at b in s->mbytes; false if memory ran out.
bool keepbytes(sources *s, const char *b, size_t n)
{
	while (s->nmbytes + n > s->capmbytes) {
		size_t cap = s->capmbytes == 0 ? 4096 : 2 * s->capmbytes;
		auto p = static_cast<char *>(std::realloc(s->mbytes, cap));
		if (p == nullptr)
			return false;
		s->mbytes = p;
		s->capmbytes = cap;
	}
	std::memcpy(s->mbytes + s->nmbytes, b, n);
	s->nmbytes += n;
	return true;
}

// The replacement of m, bytes [at, e) of the definition line l, as tokens
// appended to s->mtoks (their bytes to s->mbytes, from b0 on), each of its
// parameters dp known. "##" pastes the tokens on either side, and "#"
// before a parameter quotes it: what it quotes is not followed, and stands
// for whatever the checked line holds there. A "#" before anything else is
// a "#", as cpp keeps it in assembly.
defread readbody(sources *s, const wline *l, size_t at, size_t e, const macro *m,
                 const defparams *dp, size_t b0)
{
	span *bt;
	size_t nb = 0;
	if (!tokensof(l, at, e, &bt, &nb))
		return std::free(bt), DEFNOMEM;
	auto paramof = [&](span t) {
		if (namestart(l->b[t.b]))
			for (uint32_t q = 0; q < dp->n; q++) {
				const span &p = dp->p[q];
				bool va = p.e == p.b;
				if ((va && spanis(l->b, t, "__VA_ARGS__")) ||
				    (!va && p.e - p.b == t.e - t.b &&
				     std::memcmp(l->b + p.b, l->b + t.b, t.e - t.b) == 0))
					return static_cast<int32_t>(q);
			}
		return int32_t{-1};
	};
	size_t t0 = s->nmtoks;
	defread r = DEFOK;
	bool glue = false; // the next token is pasted onto the one before
	for (size_t k = 0; r == DEFOK && k < nb; k++) {
		span t = bt[k];
		int32_t param = paramof(t);
		if (k + 1 < nb && spanis(l->b, t, "#") && spanis(l->b, bt[k + 1], "#") &&
		    bt[k + 1].b == t.e) {                     // a paste
			if (s->nmtoks == t0 || k + 2 >= nb) { // at either end: no paste
				r = UNCERTAIN;
				break;
			}
			mtoken &op = s->mtoks[s->nmtoks - 1]; // the operand before it
			op.asis = op.param >= 0;
			glue = true; // onto the operand after it
			k++;
			continue;
		}
		if (m->fn && spanis(l->b, t, "#") && k + 1 < nb && paramof(bt[k + 1]) >= 0) {
			param = PASTED;
			k++;
		}
		size_t from = s->nmbytes - b0;
		mtoken *mt = grow(&s->mtoks, &s->nmtoks, &s->capmtoks);
		if (mt == nullptr || !keepbytes(s, l->b + t.b, t.e - t.b)) {
			r = DEFNOMEM;
			break;
		}
		*mt = {{static_cast<uint32_t>(from), static_cast<uint32_t>(s->nmbytes - b0)},
		       param,
		       glue,
		       glue && param >= 0};
		glue = false;
	}
	std::free(bt);
	return r;
}

// Fill m, the macro of the definition d, from its line: its parameters, and
// its replacement's tokens, kept in s; and w, where it is written. It stays
// uncertain where the line cannot be read so; what it quotes is one token
// PASTED. False if memory ran out.
bool readdef(sources *s, const macrodef *d, macro *m, defplace *w)
{
	srcfile *f = &s->files[d->file];
	wline *l = &s->def;
	l->n = 0;
	const char *next;
	reason why = readlogical(l, &s->files[f->owner], linestart(f, d->line), &next, &s->work);
	if (why != PLACED)
		return why != MEMORY; // else it stays uncertain
	size_t i = 0;                 // past "#define NAME"
	while (i < l->n && l->from[i] < d->name + d->len)
		i++;
	defparams dp{};
	defread r = DEFOK;
	m->fn = i < l->n && l->b[i] == '(' && !l->comment[i];
	if (m->fn) {
		size_t close = i + 1;
		while (close < l->n && l->b[close] != ')')
			close++;
		if (close == l->n)
			return true; // stays uncertain
		r = readparams(l, i + 1, close, &dp);
		i = close + 1;
	}
	while (i < l->n && cppblank(l->b[i]))
		i++;
	size_t at = i, e = l->n;
	while (e > at && cppblank(l->b[e - 1]))
		e--;
	size_t t0 = s->nmtoks, b0 = s->nmbytes;
	if (r == DEFOK)
		r = readbody(s, l, at, e, m, &dp, b0);
	if (r != DEFOK) { // what it made goes
		s->nmtoks = t0;
		s->nmbytes = b0;
		return r != DEFNOMEM;
	}
	m->certain = true;
	m->variadic = dp.variadic;
	m->nparams = dp.n;
	m->ntoks = s->nmtoks - t0;
	// the arrays may move while others are read: their pointers are set
	// once all are
	w->tok = t0;
	w->byte = b0;
	if (e > at) {
		w->file = d->file;
		w->a = l->from[at];
		w->b = l->from[e - 1] + 1;
	}
	return true;
}

// Look through every file the markers name for "#define" lines, once, and
// know each macro: false if there are too many files, or too many bytes of
// them, to be sure of any definition, or memory ran out.
bool walkdefs(sources *s, const linemap *m)
{
	if (s->walked)
		return s->known;
	s->walked = true;
	s->ndefs = s->nmacs = s->nmtoks = s->nmbytes = 0;
	for (size_t k = 1; k < m->nmarks; k++)
		if (fileof(s, m->marks[k].file, m->marks[k].filelen) < 0 || s->nfiles > WALKMAX)
			return false;
	for (size_t i = 0; i < s->nfiles; i++) {
		srcfile *f = openfile(s, i);
		if (!f->ok || f->owner != i) // one under another name: its definitions are known
			continue;
		for (size_t l = 0; l < nlines(&f->lines); l++) {
			size_t n;
			const char *ls, *le;
			linebounds(&f->lines, l, &ls, &le);
			const char *name = defname(ls, le, &n);
			if (name == nullptr)
				continue;
			macrodef *d = grow(&s->defs, &s->ndefs, &s->capdefs);
			if (d == nullptr)
				return s->ndefs = 0, false;
			*d = {name, n, i, l + 1};
		}
	}
	// a name's definitions in the order of the files and their lines
	std::sort(s->defs, s->defs + s->ndefs, [](const macrodef &a, const macrodef &b) {
		return defless(a, b) ||
		       (!defless(b, a) && (a.file != b.file ? a.file < b.file : a.line < b.line));
	});
	for (size_t i = 0; i < s->ndefs;) { // a macro a definition, of a name defined a few times
		size_t j = i;
		while (j < s->ndefs && !defless(s->defs[i], s->defs[j]))
			j++;
		size_t first = s->nmacs, alts = j - i <= ALTMAX ? j - i : 1;
		bool all = true; // every definition certain
		for (size_t k = 0; k < alts; k++) {
			macro *mc = grow(&s->macs, &s->nmacs, &s->capmacs);
			if (mc == nullptr)
				return s->nmacs = 0, false;
			*mc = macro{};
			mc->name = s->defs[i].name;
			mc->len = s->defs[i].len;
			mc->alts = 1;
			auto w = static_cast<defplace *>(
			        std::realloc(s->where, s->capmacs * sizeof(defplace)));
			if (w == nullptr)
				return s->nmacs = 0, false;
			s->where = w;
			s->where[s->nmacs - 1] = {SIZE_MAX, nullptr, nullptr, 0, 0};
			if (j - i <= ALTMAX &&
			    !readdef(s, &s->defs[i + k], mc, &s->where[s->nmacs - 1]))
				return s->nmacs = 0, false;
			all = all && mc->certain;
		}
		if (alts > 1 && !all) { // one that cannot be followed: the name stands for its use
			s->nmacs = first + 1;
			s->macs[first].certain = false;
		} else {
			s->macs[first].alts = static_cast<uint32_t>(alts);
		}
		i = j;
	}
	for (size_t i = 0; i < s->nmacs; i++) { // the arrays stay where they are now
		macro &mc = s->macs[i];
		if (!mc.certain)
			continue;
		mc.toks = s->mtoks + s->where[i].tok;
		mc.body = s->mbytes + s->where[i].byte;
	}
	return s->known = true;
}

// Matching a checked line.

// Match the checked line from ls to le, below a marker that names file f
// and line line, with that line of f, unless it is the one matched last.
void matchcur(sources *s, const linemap *m, const char *ls, const char *le, long f, size_t line)
{
	if (s->ls == ls && s->lfile == f)
		return;
	s->ls = ls;
	s->lfile = f;
	// the files' definitions first: looking them up adds files, and so may
	// move the array that holds this one
	bool known = walkdefs(s, m);
	srcfile *sf = openfile(s, static_cast<size_t>(f));
	if (!sf->ok) {
		s->lwhy = sf->why;
		return;
	}
	if (line < 1 || line > nlines(&sf->lines) ||
	    (line == nlines(&sf->lines) && linestart(sf, line) == sf->data + sf->size)) {
		s->lwhy = NOLINE;
		return;
	}
	macros ms{s->macs, known ? s->nmacs : 0, known};
	wline *l = &s->line;
	l->n = 0;
	const char *next;
	srcfile *own = &s->files[sf->owner]; // the comments' ends are found once a file
	if ((s->lwhy = readlogical(l, own, linestart(sf, line), &next, &s->work)) != PLACED)
		return;
	srcline w{l->b, l->from, l->comment, l->n};
	nomatch r = matchline(&s->lm, &w, ls, static_cast<size_t>(le - ls), &ms);
	// a line that keeps a comment (cpp -C keeps them): matched again with the
	// comments that close on their line read as they are written
	bool keep = false;
	if (r == DIFFERS && (memmem(ls, static_cast<size_t>(le - ls), "/*", 2) != nullptr ||
	                     memmem(ls, static_cast<size_t>(le - ls), "//", 2) != nullptr)) {
		keep = true;
		l->n = 0;
		if ((s->lwhy = readlogical(l, own, linestart(sf, line), &next, &s->work, true)) !=
		    PLACED)
			return;
		w = {l->b, l->from, l->comment, l->n};
		r = matchline(&s->lm, &w, ls, static_cast<size_t>(le - ls), &ms);
	}
	// a macro's arguments that go on: the lines after, up to where the
	// parentheses close, matched again only then
	long depth = 0;
	size_t counted = 0;
	for (size_t joined = 0; r == UNCLOSED && joined < JOINMAX && next < sf->data + sf->size;
	     joined++) {
		if (!put(l, ' ', next - 1, false)) {
			r = NOMEMORY;
			break;
		}
		if (reason why = readlogical(l, own, next, &next, &s->work, keep); why != PLACED) {
			s->lwhy = why;
			return;
		}
		w = {l->b, l->from, l->comment, l->n};
		for (; counted < l->n; counted++)
			depth += l->b[counted] == '(' ? 1 : l->b[counted] == ')' ? -1 : 0;
		if (depth > 0 && joined + 1 < JOINMAX && next < sf->data + sf->size)
			continue;
		r = matchline(&s->lm, &w, ls, static_cast<size_t>(le - ls), &ms);
	}
	s->lwhy = r == MATCHES    ? PLACED
	          : r == UNCLOSED ? SPLIT
	          : r == NOMEMORY ? MEMORY
	          : known         ? CHANGED
	                          : MANYFILES;
}

// The checked token that holds the byte at offset o of the line, or, for a
// blank, the one after it (after: true) or before it; -1 for none.
long tokenat(const linematch *lm, size_t o, bool after)
{
	const ctoken *t = std::upper_bound(lm->ct, lm->ct + lm->nct, o,
	                                   [](size_t v, const ctoken &k) { return v < k.s.b; });
	long j = static_cast<long>(t - lm->ct) - 1; // the last token that starts at o or before
	if (j >= 0 && o < lm->ct[j].s.e)
		return j;
	if (after)
		return j + 1 < static_cast<long>(lm->nct) ? j + 1 : -1;
	return j;
}

// The written line's byte for byte o of checked token j, which is a
// written token.
size_t wbyte(const linematch *lm, long j, size_t o)
{
	const ctoken &c = lm->ct[j];
	return lm->wt[c.w].b + (o - c.s.b);
}

// The file's byte for byte i of the line l, which has one at least; for
// i == l.n, the one after its last.
const char *filebyte(const wline &l, size_t i) { return i < l.n ? l.from[i] : l.from[l.n - 1] + 1; }

// The written bytes [i0, i1) of the use u: its name to its ")".
void usebytes(const linematch *lm, int32_t u, size_t *i0, size_t *i1)
{
	*i0 = lm->wt[lm->uses[u].name].b;
	*i1 = lm->wt[lm->uses[u].close].e;
}

// Are the written bytes [i0, i1) the file's, one after another, with no
// comment among them?
bool contiguous(const wline &l, size_t i0, size_t i1)
{
	if (i1 > l.n)
		return false;
	for (size_t i = i0; i < i1; i++)
		if (l.comment[i] || (i > i0 && l.from[i] != l.from[i - 1] + 1))
			return false;
	return true;
}

// Where a range of the matched checked line is in the file: its bytes there
// [a, b), whether they are certain (every byte the file's as written, with
// no comment or backslash-newline among them), and the checked token it
// starts in (-1 for none).
struct filerange {
	const char *a, *b;
	bool exact;
	long start;
};

// The point before byte o of the checked line: after a written byte, or
// before one; false if it is neither.
bool mappoint(const sources *s, size_t o, filerange *r)
{
	const linematch *lm = &s->lm;
	const wline &l = s->line;
	long j = o > 0 ? tokenat(lm, o - 1, false) : -1;
	if (j >= 0 && lm->ct[j].how == WRITTEN && o - 1 < lm->ct[j].s.e) {
		r->a = r->b = l.from[wbyte(lm, j, o - 1)] + 1;
		r->exact = true;
		return true;
	}
	j = tokenat(lm, o, true);
	if (j < 0 || lm->ct[j].how != WRITTEN)
		return false;
	r->a = r->b = l.from[wbyte(lm, j, std::max<size_t>(o, lm->ct[j].s.b))];
	r->exact = o >= lm->ct[j].s.b;
	return true;
}

// Only blanks between the checked tokens j1 and j0 after it: the file's
// blanks between them, where the two are written tokens side by side and
// all between them is blanks as written; false if that is not sure.
bool mapblanks(const sources *s, long j1, long j0, filerange *r)
{
	const linematch *lm = &s->lm;
	const wline &l = s->line;
	const ctoken &x = lm->ct[j1], &y = lm->ct[j0];
	if (x.how != WRITTEN || y.how != WRITTEN || y.w != x.w + 1 || x.use != y.use)
		return false;
	size_t w0 = lm->wt[x.w].e, w1 = lm->wt[y.w].b;
	bool sure = w1 > w0 && contiguous(l, w0, w1);
	for (size_t i = w0; sure && i < w1; i++)
		sure = cppblank(l.b[i]);
	if (!sure)
		return false;
	r->a = l.from[w0];
	r->b = l.from[w1 - 1] + 1;
	r->exact = true;
	return true;
}

// The range [o0, o1) from checked token j0 to j1 (j0 -1: past the line's
// last token; j1 before j0: blanks between them, not surely the file's,
// shown at the token after them and never a fix-it's, which would remove
// what stands there); false if a token at either end has no known origin.
bool maptokens(const sources *s, size_t o0, size_t o1, long j0, long j1, filerange *r)
{
	const linematch *lm = &s->lm;
	const wline &l = s->line;
	bool blanks = j0 >= 0 && j1 >= 0 && j1 < j0;
	bool past = j0 < 0; // after it
	if (past)
		j0 = static_cast<long>(lm->nct) - 1;
	if (j1 < 0 || j1 < j0)
		j1 = j0;
	const ctoken &x = lm->ct[j0], &y = lm->ct[j1];
	if (x.how == UNKNOWN || y.how == UNKNOWN)
		return false;
	r->start = j0;
	size_t i0, i1, u0, u1;
	if (x.how == WRITTEN) {
		i0 = past ? lm->wt[x.w].e : wbyte(lm, j0, std::max<size_t>(o0, x.s.b));
	} else {
		usebytes(lm, x.use, &u0, &u1);
		i0 = past ? u1 : u0;
	}
	if (blanks)
		i1 = i0 + 1;
	else if (y.how == WRITTEN)
		i1 = wbyte(lm, j1, std::min<size_t>(o1, y.s.e) - 1) + 1;
	else
		usebytes(lm, y.use, &u0, &i1);
	if (i1 <= i0)
		i1 = i0 + 1;
	r->a = filebyte(l, i0);
	r->b = filebyte(l, i1 - 1) + 1;
	bool sure = x.how == WRITTEN && !past;
	for (long j = j0; sure && j <= j1; j++) // the written tokens, one after another
		sure = lm->ct[j].how == WRITTEN && (j == j0 || lm->ct[j].w == lm->ct[j - 1].w + 1);
	r->exact = sure && !blanks && contiguous(l, i0, i1);
	return true;
}

// Map the range [o0, o1) of the matched checked line to the file, into *r;
// false if its place is not certain. An empty range is a point between two
// bytes.
bool maprange(const sources *s, size_t o0, size_t o1, filerange *r)
{
	const linematch *lm = &s->lm;
	*r = {nullptr, nullptr, false, -1};
	if (s->line.n == 0)
		return false;
	if (o0 == o1) {
		if (mappoint(s, o0, r))
			return true;
		o1 = o0 + 1;
	}
	long j0 = tokenat(lm, o0, true), j1 = tokenat(lm, o1 - 1, false);
	if (j0 >= 0 && j1 >= 0 && j1 < j0 && mapblanks(s, j1, j0, r))
		return true;
	if (lm->nct == 0) {
		r->a = r->b = s->line.from[0];
		return true;
	}
	return maptokens(s, o0, o1, j0, j1, r);
}

// The place of the file's bytes [a, b) of file f, cut at the end of the
// line a is on.
place fileplace(const sources *s, size_t f, const char *a, const char *b, size_t chain, bool exact)
{
	const srcfile &sf = s->files[f];
	const char *ls, *le;
	size_t line = physline(&sf, a, &ls, &le);
	if (b > le)
		b = le > a ? le : a + 1;
	return {sf.name, sf.namelen, line, static_cast<size_t>(a - ls) + 1,
	        ls,      le,         a,    static_cast<size_t>(b - a),
	        chain,   true,       true, exact};
}

// The place of the written bytes [i0, i1) of the current line.
place writtenplace(const sources *s, size_t i0, size_t i1, size_t chain, bool exact)
{
	const wline &l = s->line;
	return fileplace(s, static_cast<size_t>(s->lfile), filebyte(l, i0), filebyte(l, i1 - 1) + 1,
	                 chain, exact);
}

// The inclusion file f is entered in, by the first marker that names it.
size_t chainoffile(sources *s, const linemap *m, size_t f)
{
	srcfile *sf = &s->files[f];
	for (size_t k = 1; !sf->chained && k < m->nmarks; k++)
		if (m->marks[k].filelen == sf->namelen &&
		    std::memcmp(m->marks[k].file, sf->name, sf->namelen) == 0) {
			sf->chain = m->marks[k].chain;
			break;
		}
	sf->chained = true;
	return sf->chain;
}

// A macro note about the text's byte at, for the current query: "macro
// 'NAME' is defined here" if defined, else "in expansion of macro 'NAME'",
// at pl. The notes are the report's, each made once: a definition's note is
// the same for every diagnostic whose expansion went through it.
bool addnote(sources *s, const char *at, const char *name, size_t len, bool defined,
             const place &pl)
{
	report *r = s->rep;
	char buf[200];
	int n = std::snprintf(buf, sizeof buf,
	                      defined ? "macro '%.*s' is defined here"
	                              : "in expansion of macro '%.*s'",
	                      static_cast<int>(len), name);
	std::string_view say(buf, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof buf - 1));
	const void *where[4] = {pl.at, pl.ls, reinterpret_cast<const void *>(pl.len),
	                        reinterpret_cast<const void *>(pl.chain)};
	uint64_t key = fnv1a(say.data(), say.size(),
	                     fnv1a(reinterpret_cast<const char *>(where), sizeof where)) |
	               1;
	uint32_t *ref = grow(&s->refs, &s->nrefs, &s->caprefs);
	if (ref == nullptr || !hashroom(&s->notes))
		return false;
	size_t slot = hashstart(&s->notes, key);
	for (const hashent *e; (e = hashnext(&s->notes, key, &slot)) != nullptr;) {
		const diag &x = r->notes[e->val];
		if (x.pl.at == pl.at && x.pl.ls == pl.ls && x.pl.len == pl.len &&
		    x.pl.chain == pl.chain && words(r, x) == say) {
			*ref = static_cast<uint32_t>(e->val);
			return true;
		}
	}
	diag *d = sharednote(r, at);
	if (d == nullptr || r->nnotes > UINT32_MAX)
		return false;
	d->pl = pl;
	setwords(r, d, say.data(), say.size());
	*ref = static_cast<uint32_t>(r->nnotes - 1);
	hashput(&s->notes, slot, key, r->nnotes - 1);
	return true;
}

// The notes about the text's byte at for the use u on the current line:
// its expansion at the use, then the definitions it went through, outermost
// first: those of the expansions from frame on up to the use (-1: the use's
// macro alone, if certain).
bool noteuse(sources *s, const linemap *m, const char *at, int32_t u, int32_t frame, size_t chain,
             size_t *levels)
{
	const linematch *lm = &s->lm;
	size_t i0, i1;
	usebytes(lm, u, &i0, &i1);
	const span &nt = lm->wt[lm->uses[u].name];
	const char *name = s->line.from[nt.b]; // the file's bytes stay, the line's do not
	size_t len = nt.e - nt.b;
	if (!addnote(s, at, name, len, false, writtenplace(s, i0, i1, chain, false)))
		return false;
	uint32_t chainmacs[DEPTHMAX];
	size_t n = 0;
	if (frame < 0 && lm->uses[u].macro < s->nmacs && s->macs[lm->uses[u].macro].certain)
		chainmacs[n++] = lm->uses[u].macro;
	for (int32_t f = frame; f >= 0; f = lm->frames[f].parent) {
		if (n == DEPTHMAX)
			std::memmove(chainmacs, chainmacs + 1, --n * sizeof chainmacs[0]);
		chainmacs[n++] = lm->frames[f].macro;
	}
	for (size_t k = n; k-- > 0 && *levels < DEPTHMAX; ++*levels) { // outermost first
		const defplace &w = s->where[chainmacs[k]];
		if (w.a == nullptr)
			continue;
		const macro &mc = s->macs[chainmacs[k]];
		if (!addnote(s, at, mc.name, mc.len, true,
		             fileplace(s, w.file, w.a, w.b, chainoffile(s, m, w.file), false)))
			return false;
	}
	return true;
}

// The macro notes for a place, at the text's byte p, that starts in
// checked token j of the current line: for the use it came from and each
// use around it.
bool macronotes(sources *s, const linemap *m, const char *p, long j, size_t chain)
{
	const linematch *lm = &s->lm;
	const ctoken &c = lm->ct[j];
	int32_t u = c.how == WRITTEN ? -1 : c.use;
	uint32_t at = c.how == WRITTEN ? c.w : 0;
	size_t levels = 0;
	if (u >= 0) {
		if (!noteuse(s, m, p, u, c.frame, chain, &levels))
			return false;
		at = lm->uses[u].name;
	}
	// the uses around it, innermost first: those whose arguments hold it
	uint32_t inner = UINT32_MAX;
	for (size_t k = 0; k < DEPTHMAX; k++) {
		int32_t best = -1;
		for (size_t v = 0; v < lm->nuses; v++) {
			const muse &x = lm->uses[v];
			if (static_cast<int32_t>(v) == u || x.name >= at || x.close < at ||
			    (inner != UINT32_MAX && x.name >= inner))
				continue;
			if (best < 0 || x.name > lm->uses[best].name)
				best = static_cast<int32_t>(v);
		}
		if (best < 0)
			return true;
		if (!noteuse(s, m, p, best, -1, chain, &levels))
			return false;
		inner = lm->uses[best].name;
	}
	return true;
}

// The place of the len bytes at p of the checked text (len 0: the point
// before p), and why it is the text's, if it is; with notes, the macro
// notes it calls for.
place locate(sources *s, const linemap *m, const char *p, size_t len, bool notes, reason *why,
             long *file)
{
	*why = PLACED;
	*file = -1;
	place t = textplace(m, p, len);
	if (!t.moved)
		return t;
	long f = fileof(s, t.file, t.filelen);
	if (f < 0) {
		*why = MEMORY;
		t.exact = false;
		return t;
	}
	*file = f;
	matchcur(s, m, t.ls, t.le, f, t.line);
	if ((*why = s->lwhy) != PLACED) {
		t.exact = false;
		return t;
	}
	size_t o0 = static_cast<size_t>(p - t.ls), o1 = o0 + len;
	if (o1 > static_cast<size_t>(t.le - t.ls))
		o1 = static_cast<size_t>(t.le - t.ls);
	if (o0 > o1)
		o0 = o1;
	filerange r;
	if (!maprange(s, o0, o1, &r)) {
		*why = AMBIGUOUS;
		t.exact = false;
		return t;
	}
	place pl = fileplace(s, static_cast<size_t>(f), r.a, r.b, t.chain, r.exact);
	if (notes && r.start >= 0 && !macronotes(s, m, p, r.start, t.chain))
		*why = MEMORY;
	return pl;
}

// Notes.

// Give the note d, of r, the words fmt makes.
[[gnu::format(printf, 3, 4)]] void say(report *r, diag *d, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vwords(r, d, fmt, ap);
	va_end(ap);
}

// Make d, a new note of r (null if memory ran out), the note that a file's
// places stay the checked text's, at pl, for why: the lines too where the
// file cannot say which they are. False if d is null.
bool fallback(report *r, diag *d, const place &pl, reason why)
{
	if (d == nullptr)
		return false;
	d->pl = pl;
	char because[200];
	std::snprintf(because, sizeof because, BECAUSE[why], pl.line);
	bool lines = why == SPLIT;                    // the line is cpp's, and may not be this one
	bool whole = why == CANTREAD || why == NOMEM; // the file was not read at all
	say(r, d, "%s %s those of the preprocessed text%s%s",
	    lines ? "lines and columns" : "columns", whole ? "in this file are" : "here are",
	    whole ? ": " : ", as on each line of this file that differs from it: ", because);
	return true;
}

// Every place the text's, as where there is no marker, and no macro note:
// with fixes, every fix-it kept at its place in the text; else none kept,
// for where placing could not be done.
void textplaces(report *r, const linemap *m, placereq *reqs, size_t nreqs, bool fixes)
{
	r->nnotes = r->nrefs = 0;
	for (size_t i = 0; i < r->ndiags; i++) {
		diag &d = r->diags[i];
		d.pl = textplace(m, d.at, d.len);
		d.nnotes = 0;
		if (!fixes)
			d.nfix = 0;
		for (size_t k = 0; k < d.nfix; k++) {
			fixit &x = r->fixes[d.fixat + k];
			x.pl = textplace(m, x.at, x.len);
		}
	}
	for (size_t i = 0; i < nreqs; i++)
		reqs[i].pl = textplace(m, reqs[i].at, reqs[i].len);
}

// Every place asked for: each diagnostic's, each of its fix-its', and the
// requests'; and their order in the text, ties in the order asked.
bool askall(const report *r, sources *s, const placereq *reqs, size_t nreqs)
{
	s->nqs = 0;
	for (size_t i = 0; i < r->ndiags; i++) {
		const diag &d = r->diags[i];
		query *q = grow(&s->qs, &s->nqs, &s->capqs);
		if (q == nullptr)
			return false;
		*q = {d.at, d.len, i, SIZE_MAX, SIZE_MAX};
		for (size_t k = 0; k < d.nfix; k++) {
			if ((q = grow(&s->qs, &s->nqs, &s->capqs)) == nullptr)
				return false;
			const fixit &x = r->fixes[d.fixat + k];
			*q = {x.at, x.len, i, k, SIZE_MAX};
		}
	}
	for (size_t i = 0; i < nreqs; i++) {
		query *q = grow(&s->qs, &s->nqs, &s->capqs);
		if (q == nullptr)
			return false;
		*q = {reqs[i].at, reqs[i].len, SIZE_MAX, SIZE_MAX, i};
	}
	auto order = static_cast<size_t *>(std::realloc(s->order, (s->nqs + 1) * sizeof(size_t)));
	if (order != nullptr)
		s->order = order;
	auto fs = static_cast<found *>(std::realloc(s->fs, (s->nqs + 1) * sizeof(found)));
	if (fs != nullptr)
		s->fs = fs;
	if (order == nullptr || fs == nullptr)
		return false;
	for (size_t i = 0; i < s->nqs; i++)
		s->order[i] = i;
	// a sort that needs no memory of its own: the check links no more than
	// the C library
	std::sort(s->order, s->order + s->nqs, [s](size_t a, size_t b) {
		return s->qs[a].at != s->qs[b].at ? s->qs[a].at < s->qs[b].at : a < b;
	});
	return true;
}

// Find every place asked for, in the order of the text, so that each
// checked line is matched once however the places alternate; with the
// macro notes of a diagnostic's own place.
bool findall(const report *r, const linemap *m, sources *s)
{
	s->nrefs = 0;
	hashclear(&s->notes);
	for (size_t k = 0; k < s->nqs; k++) {
		size_t i = s->order[k];
		const query &q = s->qs[i];
		found &f = s->fs[i];
		bool notes =
		        q.diag != SIZE_MAX && q.fix == SIZE_MAX && r->diags[q.diag].kind != NOTE;
		f.nb = s->nrefs;
		f.pl = locate(s, m, q.at, q.len, notes, &f.why, &f.file);
		f.ne = s->nrefs;
		if (f.why == MEMORY)
			return false;
	}
	return true;
}

// Note a reference to r's note n for the diagnostic being given notes.
bool addref(report *r, uint32_t n)
{
	uint32_t *ref = grow(&r->refs, &r->nrefs, &r->caprefs);
	if (ref != nullptr)
		*ref = n;
	return ref != nullptr;
}

// Give each diagnostic its place, its macro notes (once a use: for a
// second diagnostic at the same use they would say nothing new), the note
// on a file whose places stay the text's (once a file, however named), and
// its certain fix-its.
bool giveall(report *r, sources *s)
{
	hashclear(&s->usesnoted);
	hashclear(&s->fixed);
	for (size_t i = 0, qi = 0; i < r->ndiags; i++) {
		diag &d = r->diags[i];
		const found &f = s->fs[qi];
		d.pl = f.pl;
		d.noteat = static_cast<uint32_t>(r->nrefs);
		uint64_t use = f.nb < f.ne ? fnv1a(reinterpret_cast<const char *>(
		                                           &r->notes[s->refs[f.nb]].pl.at),
		                                   sizeof(const char *)) |
		                                     1
		                           : 0;
		bool again = use != 0 && hashadded(&s->usesnoted, use);
		for (size_t n = f.nb; !again && n < f.ne; n++)
			if (!addref(r, s->refs[n]))
				return false;
		if (f.why != PLACED && !s->files[s->files[f.file].owner].noted) {
			s->files[s->files[f.file].owner].noted = true;
			if (!fallback(r, sharednote(r, d.at), f.pl, f.why) ||
			    r->nnotes > UINT32_MAX ||
			    !addref(r, static_cast<uint32_t>(r->nnotes - 1)))
				return false;
		}
		d.nnotes = static_cast<uint32_t>(r->nrefs - d.noteat);
		// an edit of bytes once, however many inclusions of a file lead to
		// them: a tool that makes every edit must not make it twice
		uint32_t kept = 0;
		for (size_t k = 0; k < d.nfix; k++) {
			const found &x = s->fs[qi + 1 + k];
			const void *key[2] = {x.pl.at, reinterpret_cast<const void *>(x.pl.len)};
			if (x.pl.exact &&
			    !hashadded(&s->fixed,
			               fnv1a(reinterpret_cast<const char *>(key), sizeof key) |
			                       1)) {
				fixit &y = r->fixes[d.fixat + kept++];
				y = r->fixes[d.fixat + k];
				y.pl = x.pl;
			}
		}
		qi += 1 + d.nfix;
		d.nfix = kept;
	}
	return !r->full;
}

// Give the requests their places, and the note once a file that they
// alone fall back in.
bool giverequests(sources *s, placereq *reqs, size_t nreqs)
{
	for (size_t i = 0, qi = s->nqs - nreqs; i < nreqs; i++, qi++) {
		const found &f = s->fs[qi];
		reqs[i].pl = f.pl;
		if (f.why != PLACED && f.file >= 0 && !s->files[s->files[f.file].owner].noted) {
			s->files[s->files[f.file].owner].noted = true;
			if (!fallback(&s->reqout, newdiag(&s->reqout, NOTE, reqs[i].at, 1), f.pl,
			              f.why))
				return false;
		}
	}
	return true;
}

// Place r's diagnostics and the requests in the text m maps, with the
// files s has read of it and those it reads now.
bool placetext(report *r, const linemap *m, sources *s, placereq *reqs, size_t nreqs)
{
	clearreport(&s->reqout);
	s->rep = r;
	r->nnotes = r->nrefs = 0;
	if (m->nmarks == 1) { // no marker: every place is the text's, and no note is added
		textplaces(r, m, reqs, nreqs, true);
		return true;
	}
	if (askall(r, s, reqs, nreqs) && findall(r, m, s) && giveall(r, s) &&
	    giverequests(s, reqs, nreqs))
		return true;
	textplaces(r, m, reqs, nreqs, false);
	return false;
}

// Forget the files of the last text checked, whose names its map held.
void forget(sources *s)
{
	for (size_t i = 0; i < s->nfiles; i++) {
		srcfile &f = s->files[i];
		if (f.read && f.owner == i) { // data and lines its own, unless lent
			if (!f.borrowed)
				std::free(f.data);
			freelines(&f.lines);
		}
		std::free(f.closers);
	}
	s->nfiles = s->ndefs = s->nmacs = 0;
	s->walked = s->known = false;
	hashclear(&s->byname);
	hashclear(&s->byid);
	s->ls = nullptr;
	s->lfile = -1;
}

} // namespace

bool lend(sources *s, const char *name, const char *data, size_t size)
{
	if (name == nullptr) {
		s->nlent = 0;
		return true;
	}
	size_t n = std::strlen(name), k = 0;
	while (k < s->nlent &&
	       (s->lent[k].namelen != n || std::memcmp(s->lent[k].name, name, n) != 0))
		k++;
	if (k == LENTMAX)
		return false;
	s->lent[k] = {name, n, data, size};
	s->nlent += k == s->nlent;
	return true;
}

const report *reqnotes(const sources *s) { return &s->reqout; }

bool placeall(report *r, const linemap *m, sources *s, placereq *reqs, size_t nreqs)
{
	if (s == nullptr) {
		textplaces(r, m, reqs, nreqs, false);
		return false;
	}
	forget(s);
	s->mem = membudget(static_cast<size_t>(m->end - m->text));
	s->work = workbudget(static_cast<size_t>(m->end - m->text));
	return placetext(r, m, s, reqs, nreqs);
}

bool placerequests(const linemap *m, sources *s, placereq *reqs, size_t n)
{
	report none{}; // the diagnostics are placed
	if (s == nullptr) {
		textplaces(&none, m, reqs, n, false);
		return false;
	}
	return placetext(&none, m, s, reqs, n);
}

void placedir(sources *s, int dir) { s->dir = dir; }

size_t definesof(sources *s, const linemap *m, const char *name, size_t len, size_t *first)
{
	*first = 0;
	if (!walkdefs(s, m))
		return 0;
	auto r = std::equal_range(s->defs, s->defs + s->ndefs, macrodef{name, len, 0, 0}, defless);
	*first = static_cast<size_t>(r.first - s->defs);
	return static_cast<size_t>(r.second - r.first);
}

bool sourcetext(sources *s, const char *name, size_t n, const char **data, size_t *size)
{
	long i = fileof(s, name, n);
	if (i < 0)
		return false;
	const srcfile *f = openfile(s, static_cast<size_t>(i));
	if (!f->ok)
		return false;
	const srcfile &o = s->files[f->owner];
	*data = o.data;
	*size = o.size;
	return true;
}

bool defineline(sources *s, size_t i, place *pl, const char **text, size_t *n)
{
	const macrodef &d = s->defs[i];
	*pl = fileplace(s, d.file, d.name, d.name + d.len, 0, true);
	wline *l = &s->def;
	l->n = 0;
	const char *next;
	if (readlogical(l, &s->files[d.file], linestart(&s->files[d.file], d.line), &next,
	                &s->work) != PLACED)
		return false;
	*text = l->b;
	*n = l->n;
	return true;
}

sources *newsources()
{
	// plain data, zero to start with
	auto *s = static_cast<sources *>(std::calloc(1, sizeof(sources)));
	if (s != nullptr) {
		s->lfile = -1;
		s->dir = AT_FDCWD;
	}
	return s;
}

void freesources(sources *s)
{
	if (s == nullptr)
		return;
	forget(s);
	std::free(s->files);
	hashfree(&s->byname);
	hashfree(&s->byid);
	hashfree(&s->usesnoted);
	hashfree(&s->fixed);
	std::free(s->defs);
	std::free(s->macs);
	std::free(s->where);
	std::free(s->mtoks);
	std::free(s->mbytes);
	for (wline *l : {&s->line, &s->def}) {
		std::free(l->b);
		std::free(l->from);
		std::free(l->comment);
	}
	freematch(&s->lm);
	std::free(s->qs);
	std::free(s->order);
	std::free(s->fs);
	std::free(s->refs);
	hashfree(&s->notes);
	freereport(&s->reqout);
	std::free(s);
}
