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

namespace {

constexpr size_t LINEMAX = 4096;        // the longest line matched, in bytes
constexpr size_t TOKMAX = 256;          // the most tokens of a line matched
constexpr size_t SRCMAX = 64 << 20;     // the largest file read, in bytes
constexpr size_t WALKMAX = 1024;        // the most files looked through for "#define"s...
constexpr size_t WALKBYTES = 256 << 20; // ...and the most bytes of them
constexpr size_t DEPTHMAX = 8;          // the deepest macro in a macro noted
constexpr size_t SPANMAX = LINEMAX * 4; // the most bytes of a file one line may span

// Why a checked line keeps the text's places.
enum reason : uint8_t { MATCHED, CANTREAD, NOLINE, CHANGED, SPLIT, LONG, AMBIGUOUS, NREASON };

constexpr const char *BECAUSE[NREASON] = {
        "",
        "it cannot be read",
        "the file has no line %zu",
        "was the file changed since, or is a macro from the command line used?",
        "a macro's arguments go on to the next line",
        "the line is too long to match",
        "its macros match in more than one way",
};

// A line of a file as the preprocessor reads it: its bytes with the
// backslash-newlines and the CR before the line's end taken out, each
// comment one blank, and for each byte where it stands in the file.
struct logline {
	char b[LINEMAX];
	const char *from[LINEMAX];
	bool comment[LINEMAX]; // the blank stands for a comment
	size_t n;
};

// A token: its bytes in a line, and, for a name that is no token of the
// other line, how many tokens its use takes with its arguments (0 if a
// "(" after it does not close on the line).
struct token {
	uint32_t b, e;
	uint32_t group;
	bool name;
	bool param; // a macro's parameter in its replacement: never matched as it is
	bool fixed; // a name whose expansion is certain: the xn tokens from xtok[xb]
	uint32_t xb, xn;
};

// A file a marker names, read once.
struct srcfile {
	const char *name;
	size_t namelen;
	char *data;
	size_t size;
	lineindex lines;
	bool read;     // tried
	bool ok;       // and read
	bool borrowed; // its data is lent (see lend)
	bool noted;    // the note that its places are the checked text's was given
	bool chained;  // chain is known:
	size_t chain;  // the inclusion the first marker that names it enters
};

// A "#define NAME" line, and how many there are in the files named.
struct macrodef {
	const char *name;
	size_t len;
	size_t file;
	size_t line;
	size_t count;
};

// A checked line matched with its line in a file: for each token of the
// checked line, the token of the file's it is, or the use of a macro
// (in a use[] that spans file tokens [sb, se)) that produced it.
struct matched {
	const char *ls, *le; // the checked line
	reason why;          // MATCHED, or why its places stay the text's
	size_t file;
	logline src;
	token ct[TOKMAX], st[TOKMAX];
	size_t nct, nst;
	int32_t to[TOKMAX]; // >= 0: the file's token; < 0: -1 - the use
	struct use {
		uint32_t sb, se; // the file tokens of the name and its arguments
		uint32_t cb, ce; // the checked tokens it produced
	} uses[TOKMAX];
	size_t nuses;
};

} // namespace

struct sources {
	srcfile *files;
	size_t nfiles, capfiles;
	hashset byname; // the files by their names' hash: index
	macrodef *defs;
	size_t ndefs, capdefs;
	bool walked;          // every named file looked through for "#define"s,
	bool known;           // and they could all be
	matched cur;          // the last checked line matched
	matched body;         // a macro's replacement, while it is matched (src; no checked line)
	logline scratch;      // a definition read for its expansion,
	token xdef[TOKMAX];   // its tokens
	token xtok[TOKMAX];   // the fixed expansions of a line's names (see token)
	char xbytes[LINEMAX]; // and their bytes
	size_t nxtok, nxbytes;
	uint8_t *count, *more; // the matcher's tables
	report out;
	struct {
		const char *name;
		size_t namelen;
		const char *data;
		size_t size;
	} lent;
};

namespace {

// Files.

// Index the lines of f's data.
bool indexfile(srcfile *f) { return indexlines(&f->lines, f->data, f->data + f->size); }

// Read the file named (n bytes, no NUL among them) whole, if it is a
// regular file of at most SRCMAX bytes: never a device or a FIFO, which a
// marker may name as well as anything else; or take the bytes lent for it.
bool readsrc(const sources *s, srcfile *f)
{
	if (s->lent.name != nullptr && s->lent.namelen == f->namelen &&
	    std::memcmp(s->lent.name, f->name, f->namelen) == 0) {
		f->data = const_cast<char *>(s->lent.data); // never written, nor freed
		f->size = s->lent.size;
		f->borrowed = true;
		return indexfile(f);
	}
	char path[PATH_MAX + 1];
	if (f->namelen == 0 || f->namelen > PATH_MAX || std::memchr(f->name, '\0', f->namelen))
		return false;
	std::memcpy(path, f->name, f->namelen);
	path[f->namelen] = '\0';
	int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
	          static_cast<uintmax_t>(st.st_size) <= SRCMAX;
	size_t size = ok ? static_cast<size_t>(st.st_size) : 0;
	char *data = ok ? static_cast<char *>(std::malloc(size + 1)) : nullptr;
	ssize_t got = data != nullptr ? readall(fd, data, size) : -1;
	close(fd);
	if (got < 0 || static_cast<size_t>(got) != size) {
		std::free(data);
		return false;
	}
	data[size] = '\0';
	f->data = data;
	f->size = size;
	return indexfile(f);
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
		f->ok = readsrc(s, f);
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

// The closing quote of the string or character literal that opens at p, on
// its line before end, or null: a lone quote is a byte like any other, as
// the preprocessor takes it in assembly.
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

// Read the line of a file that starts at p, before end, into l; false if it
// is longer than LINEMAX bytes, or spans more than SPANMAX.
bool readlogical(logline *l, const char *p, const char *end)
{
	const char *start = p;
	l->n = 0;
	auto put = [l](char c, const char *from, bool comment) {
		if (l->n == LINEMAX)
			return false;
		l->b[l->n] = c;
		l->from[l->n] = from;
		l->comment[l->n++] = comment;
		return true;
	};
	while (p < end && *p != '\n') {
		if (p - start > static_cast<ptrdiff_t>(SPANMAX))
			return false;
		if (size_t k = splice(p, end)) {
			p += k;
		} else if (*p == '\r' && (p + 1 == end || p[1] == '\n')) {
			p++;
		} else if (*p == '/' && p + 1 < end && p[1] == '*') {
			if (!put(' ', p, true))
				return false;
			for (p += 2; p < end && !(*p == '*' && p + 1 < end && p[1] == '/');)
				p++;
			p = p < end ? p + 2 : end;
		} else if (*p == '/' && p + 1 < end && p[1] == '/') {
			if (!put(' ', p, true))
				return false;
			while (p < end && *p != '\n')
				p += splice(p, end) > 0 ? splice(p, end) : 1;
		} else if (const char *q = *p == '"' || *p == '\'' ? closing(p, end) : nullptr) {
			for (; p <= q; p++)
				if (!put(*p, p, false))
					return false;
		} else {
			if (!put(*p, p, false))
				return false;
			p++;
		}
	}
	return true;
}

// Split the n bytes at b into tokens as the preprocessor does, for
// matching: names (no "$" in them), numbers, closed string and character
// literals, and every other byte alone. False if there are more than cap.
bool tokenize(const char *b, size_t n, token *t, size_t cap, size_t *nt)
{
	*nt = 0;
	for (size_t i = 0; i < n;) {
		if (cppblank(b[i])) {
			i++;
			continue;
		}
		if (*nt == cap)
			return false;
		size_t s = i;
		bool name = namestart(b[i]);
		if (name) {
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
		token &k = t[(*nt)++];
		k = token{};
		k.b = static_cast<uint32_t>(s);
		k.e = static_cast<uint32_t>(i);
		k.name = name;
	}
	return true;
}

bool ischar(const token &t, const char *b, char c) { return t.e - t.b == 1 && b[t.b] == c; }

// Give each name that is followed by "(" the tokens of its use with the
// arguments, up to the ")" that closes them; false if one does not close.
bool groupargs(token *t, size_t n, const char *b)
{
	bool closed = true;
	for (size_t i = 0; i + 1 < n; i++) {
		if (!t[i].name || !ischar(t[i + 1], b, '('))
			continue;
		size_t depth = 0, j = i + 1;
		for (; j < n; j++) {
			depth += ischar(t[j], b, '(');
			if (ischar(t[j], b, ')') && --depth == 0)
				break;
		}
		if (j < n)
			t[i].group = static_cast<uint32_t>(j - i + 1);
		else
			closed = false;
	}
	return closed;
}

// Matching: the file's tokens st (bytes in sb) with the checked ones ct
// (in cb). A file token that is the same as the checked one is that token;
// a name that is not is a macro's use, alone or with its arguments (alone
// where both would do), and stands for any run of checked tokens, empty
// too. count[i][j] is the number of ways (0, 1, or 2 for more) in which
// the file's tokens from i match the checked ones from j, where a token
// that can be matched as it is always is; more[i][j] sums count[i][j..].
struct matcher {
	const token *st, *ct;
	const char *sb, *cb;
	size_t n, m;
	uint8_t *count, *more;
	const sources *s; // the fixed expansions' tokens
	uint8_t &cnt(size_t i, size_t j) const { return count[i * (m + 1) + j]; }
	uint8_t &suf(size_t i, size_t j) const { return more[i * (m + 2) + j]; }
	bool same(size_t i, size_t j) const
	{
		const token &a = st[i], &b = ct[j];
		return !a.param && a.e - a.b == b.e - b.b &&
		       std::memcmp(sb + a.b, cb + b.b, a.e - a.b) == 0;
	}
	// Does the fixed expansion of st[i] stand at checked token j?
	bool expands(size_t i, size_t j) const
	{
		const token &a = st[i];
		if (j + a.xn > m)
			return false;
		for (size_t k = 0; k < a.xn; k++) {
			const token &xt = s->xtok[a.xb + k], &b = ct[j + k];
			if (xt.e - xt.b != b.e - b.b ||
			    std::memcmp(s->xbytes + xt.b, cb + b.b, xt.e - xt.b) != 0)
				return false;
		}
		return true;
	}
	// The tokens the use of the name st[i] takes, given the ways that
	// follow, or 0 if it can take none.
	size_t usewidth(size_t i, size_t j) const
	{
		if (!st[i].name || st[i].fixed)
			return 0;
		if (suf(i + 1, j) > 0)
			return 1;
		return st[i].group > 1 && suf(i + st[i].group, j) > 0 ? st[i].group : 0;
	}
};

// The number of ways (0, 1 or 2) the tokens match; with 1, to[] and uses
// get the match (see matched).
int match(sources *s, const token *st, size_t n, const char *sb, const token *ct, size_t m,
          const char *cb, int32_t *to, matched::use *uses, size_t *nuses)
{
	matcher mt{st, ct, sb, cb, n, m, s->count, s->more, s};
	// A file token that is no name, nor in a name's arguments, can only be
	// matched as it is: unless those stand among the checked tokens in
	// their order, there is no way, and the table need not be filled.
	for (size_t i = 0, j = 0; i < n; i++) {
		if (st[i].name) {
			i += st[i].group > 1 ? st[i].group - 1 : 0;
			continue;
		}
		while (j < m && !mt.same(i, j))
			j++;
		if (j++ == m)
			return 0;
	}
	for (size_t i = n + 1; i-- > 0;) {
		mt.suf(i, m + 1) = 0;
		for (size_t j = m + 1; j-- > 0;) {
			uint8_t c = 0;
			if (i == n) {
				c = j == m;
			} else {
				if (j < m && mt.same(i, j))
					c = mt.cnt(i + 1, j + 1);
				if (c == 0 && st[i].fixed) {
					c = mt.expands(i, j) ? mt.cnt(i + 1, j + st[i].xn) : 0;
				} else if (c == 0) {
					size_t w = mt.usewidth(i, j);
					c = w > 0 ? mt.suf(i + w, j) : 0;
				}
			}
			mt.cnt(i, j) = c;
			mt.suf(i, j) = static_cast<uint8_t>(std::min(2, c + mt.suf(i, j + 1)));
		}
	}
	int ways = mt.cnt(0, 0);
	if (ways != 1)
		return ways;
	*nuses = 0;
	for (size_t i = 0, j = 0; i < n;) {
		if (j < m && mt.same(i, j) && mt.cnt(i + 1, j + 1) > 0) {
			to[j++] = static_cast<int32_t>(i++);
			continue;
		}
		size_t w = st[i].fixed ? 1 : mt.usewidth(i, j),
		       k = j + (st[i].fixed ? st[i].xn : 0);
		while (mt.cnt(i + w, k) == 0)
			k++;
		uses[*nuses] = {static_cast<uint32_t>(i), static_cast<uint32_t>(i + w),
		                static_cast<uint32_t>(j), static_cast<uint32_t>(k)};
		for (; j < k; j++)
			to[j] = -1 - static_cast<int32_t>(*nuses);
		++*nuses;
		i += w;
	}
	return 1;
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
	int c = std::memcmp(a.name, b.name, std::min(a.len, b.len));
	return c != 0 ? c < 0 : a.len < b.len;
}

// Look through every file the markers name for "#define" lines, once;
// false if there are too many files, or too many bytes of them, to be sure
// of any definition.
bool walkdefs(sources *s, const linemap *m)
{
	if (s->walked)
		return s->known;
	s->walked = true;
	s->ndefs = 0;
	for (size_t k = 1; k < m->nmarks; k++)
		if (fileof(s, m->marks[k].file, m->marks[k].filelen) < 0 || s->nfiles > WALKMAX)
			return false;
	size_t bytes = 0;
	for (size_t i = 0; i < s->nfiles; i++) {
		srcfile *f = openfile(s, i);
		if (!f->ok)
			continue;
		if ((bytes += f->size) > WALKBYTES)
			return s->ndefs = 0, false;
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
			*d = {name, n, i, l + 1, 0};
		}
	}
	std::sort(s->defs, s->defs + s->ndefs, defless);
	for (size_t i = 0; i < s->ndefs;) { // each gets how many share its name
		size_t j = i;
		while (j < s->ndefs && !defless(s->defs[i], s->defs[j]))
			j++;
		for (size_t k = i; k < j; k++)
			s->defs[k].count = j - i;
		i = j;
	}
	return s->known = true;
}

// The first "#define" of the name (n bytes), or null if there is none.
const macrodef *lookup(const sources *s, const char *name, size_t n)
{
	macrodef key{name, n, 0, 0, 0};
	const macrodef *d = std::lower_bound(s->defs, s->defs + s->ndefs, key, defless);
	if (d == s->defs + s->ndefs || d->len != n || std::memcmp(d->name, name, n) != 0)
		return nullptr;
	return d;
}

// The one "#define" of the name, or null if there is none or more than one.
const macrodef *definition(const sources *s, const char *name, size_t n)
{
	const macrodef *d = lookup(s, name, n);
	return d != nullptr && d->count == 1 ? d : nullptr;
}

// Read the "#define" line of d into l: its replacement's tokens into t
// (bytes in l->b), its parameters marked, from *at to *end of l; and
// whether it takes arguments. False if it cannot be read so.
bool readdef(const sources *s, const macrodef *d, logline *l, token *t, size_t *nt, size_t *at,
             size_t *end, bool *fn)
{
	const srcfile &f = s->files[d->file];
	if (!readlogical(l, linestart(&f, d->line), f.data + f.size))
		return false;
	// "#define NAME", then "(" and the parameters at once after the name
	size_t i = 0;
	while (i < l->n && l->from[i] < d->name + d->len)
		i++;
	token params[32];
	size_t np = 0;
	*fn = i < l->n && l->b[i] == '(' && !l->comment[i];
	if (*fn) {
		size_t close = i;
		while (close < l->n && l->b[close] != ')')
			close++;
		if (close == l->n || !tokenize(l->b + i + 1, close - i - 1, params, 32, &np))
			return false;
		for (size_t k = 0; k < np; k++)
			params[k].b += static_cast<uint32_t>(i + 1),
			        params[k].e += static_cast<uint32_t>(i + 1);
		i = close + 1;
	}
	while (i < l->n && cppblank(l->b[i]))
		i++;
	*at = i;
	*end = l->n;
	while (*end > *at && cppblank(l->b[*end - 1]))
		--*end;
	if (!tokenize(l->b + *at, *end - *at, t, TOKMAX, nt))
		return false;
	for (size_t k = 0; k < *nt; k++) {
		token &tk = t[k];
		tk.b += static_cast<uint32_t>(*at);
		tk.e += static_cast<uint32_t>(*at);
		for (size_t q = 0; q < np && tk.name; q++)
			tk.param |= params[q].e - params[q].b == tk.e - tk.b &&
			            std::memcmp(l->b + params[q].b, l->b + tk.b, tk.e - tk.b) == 0;
	}
	return true;
}

// Can the name (n bytes) be a macro's use: does a "#define" in the files
// name it, or is it the preprocessor's own, starting with "__"?
bool ismacro(const sources *s, bool known, const char *name, size_t n)
{
	return (n > 2 && name[0] == '_' && name[1] == '_') ||
	       (known && lookup(s, name, n) != nullptr);
}

// Mark the names among the n tokens t (bytes in b) that can be a macro's
// use (a parameter always can), and give those whose expansion is certain
// it: a macro without arguments, defined once, whose replacement names no
// macro. False if the files could not all be looked through.
bool markmacros(sources *s, const linemap *m, token *t, size_t n, const char *b)
{
	bool known = walkdefs(s, m);
	s->nxtok = s->nxbytes = 0;
	for (size_t i = 0; i < n; i++) {
		token &a = t[i];
		if (!a.name || a.param)
			continue;
		a.name = ismacro(s, known, b + a.b, a.e - a.b);
		const macrodef *d = a.name && known ? definition(s, b + a.b, a.e - a.b) : nullptr;
		token *def = s->xdef;
		size_t nx, at, end;
		bool fn;
		if (d == nullptr || !readdef(s, d, &s->scratch, def, &nx, &at, &end, &fn) || fn ||
		    s->nxtok + nx > TOKMAX || s->nxbytes + (end - at) > LINEMAX)
			continue;
		bool plain = true;
		for (size_t k = 0; plain && k < nx; k++)
			plain = !def[k].name ||
			        !ismacro(s, known, s->scratch.b + def[k].b, def[k].e - def[k].b);
		if (!plain)
			continue;
		a.fixed = true;
		a.xb = static_cast<uint32_t>(s->nxtok);
		a.xn = static_cast<uint32_t>(nx);
		for (size_t k = 0; k < nx; k++) { // the tokens' bytes, kept
			size_t len = def[k].e - def[k].b;
			std::memcpy(s->xbytes + s->nxbytes, s->scratch.b + def[k].b, len);
			token &tk = s->xtok[s->nxtok++];
			tk = token{};
			tk.b = static_cast<uint32_t>(s->nxbytes);
			tk.e = static_cast<uint32_t>(s->nxbytes + len);
			s->nxbytes += len;
		}
	}
	return known;
}

// Match the checked line from ls to le, below a marker that names file f
// and line line, with that line of f, into s->cur.
void matchline(sources *s, const linemap *m, const char *ls, const char *le, size_t f, size_t line)
{
	matched *ml = &s->cur;
	if (ml->ls == ls && ml->le == le && ml->file == f)
		return;
	ml->ls = ls;
	ml->le = le;
	ml->file = f;
	srcfile *sf = openfile(s, f);
	size_t len = static_cast<size_t>(le - ls);
	if (!sf->ok)
		ml->why = CANTREAD;
	else if (line < 1 || line > nlines(&sf->lines) ||
	         (line == nlines(&sf->lines) && linestart(sf, line) == sf->data + sf->size))
		ml->why = NOLINE;
	else if (len > LINEMAX ||
	         !readlogical(&ml->src, linestart(sf, line), sf->data + sf->size) ||
	         !tokenize(ls, len, ml->ct, TOKMAX, &ml->nct) ||
	         !tokenize(ml->src.b, ml->src.n, ml->st, TOKMAX, &ml->nst))
		ml->why = LONG;
	else
		ml->why = MATCHED;
	if (ml->why != MATCHED)
		return;
	// most lines use no macro: the same tokens, one for one
	bool same = ml->nst == ml->nct;
	for (size_t i = 0; same && i < ml->nst; i++) {
		const token &a = ml->st[i], &b = ml->ct[i];
		same = a.e - a.b == b.e - b.b &&
		       std::memcmp(ml->src.b + a.b, ls + b.b, a.e - a.b) == 0;
		ml->to[i] = static_cast<int32_t>(i);
	}
	if (same) {
		ml->nuses = 0;
		return;
	}
	markmacros(s, m, ml->st, ml->nst, ml->src.b);
	bool closed = groupargs(ml->st, ml->nst, ml->src.b);
	int ways = match(s, ml->st, ml->nst, ml->src.b, ml->ct, ml->nct, ls, ml->to, ml->uses,
	                 &ml->nuses);
	ml->why = ways == 1 ? MATCHED : ways == 2 ? AMBIGUOUS : closed ? CHANGED : SPLIT;
}

// The checked token that holds the byte at offset o of the line, or, for a
// blank, the one after it (after: true) or before it; -1 for none.
long tokenat(const matched *ml, size_t o, bool after)
{
	const token *t = std::upper_bound(ml->ct, ml->ct + ml->nct, o,
	                                  [](size_t v, const token &k) { return v < k.b; });
	long j = static_cast<long>(t - ml->ct) - 1; // the last token that starts at o or before
	if (j >= 0 && o < ml->ct[j].e)
		return j;
	if (after)
		return j + 1 < static_cast<long>(ml->nct) ? j + 1 : -1;
	return j;
}

// The byte of the logical line for byte o of checked token j, which
// matched a file token as it is.
size_t srcbyte(const matched *ml, long j, size_t o)
{
	const token &c = ml->ct[j], &f = ml->st[ml->to[j]];
	return f.b + (o - c.b);
}

// The file's byte for byte i of the logical line l, which has one at
// least; for i == l.n, the one after its last.
const char *filebyte(const logline &l, size_t i)
{
	return i < l.n ? l.from[i] : l.from[l.n - 1] + 1;
}

// Map the range [o0, o1) of the matched checked line to the file: its
// bytes there, whether they are certain (every byte the file's as written,
// with no comment or backslash-newline among them), and the use the range
// starts in (-1 for none). An empty range is a point between two bytes.
void maprange(const matched *ml, size_t o0, size_t o1, const char **a, const char **b, bool *exact,
              long *use)
{
	const logline &l = ml->src;
	*use = -1;
	*exact = false;
	if (o0 == o1) {
		long j = o0 > 0 ? tokenat(ml, o0 - 1, false) : -1;
		if (j >= 0 && ml->to[j] >= 0 && o0 - 1 < ml->ct[j].e) {
			*a = *b = l.from[srcbyte(ml, j, o0 - 1)] + 1;
			*exact = true;
			return;
		}
		j = tokenat(ml, o0, true);
		if (j >= 0 && ml->to[j] >= 0) {
			*a = *b = l.from[srcbyte(ml, j, o0 > ml->ct[j].b ? o0 : ml->ct[j].b)];
			*exact = o0 >= ml->ct[j].b;
			return;
		}
		o1 = o0 + 1;
	}
	long j0 = tokenat(ml, o0, true), j1 = tokenat(ml, o1 - 1, false);
	if (j0 >= 0 && j1 >= 0 && j1 < j0 && ml->to[j0] >= 0 && ml->to[j1] >= 0) {
		// only blanks, between two tokens that are the file's: the file's
		// blanks between them, if that is all there is
		size_t i0 = ml->st[ml->to[j1]].e, i1 = ml->st[ml->to[j0]].b;
		bool sure = i1 > i0 && ml->to[j0] == ml->to[j1] + 1;
		for (size_t i = i0; sure && i < i1; i++)
			sure = !l.comment[i] && cppblank(l.b[i]) &&
			       (i == i0 || l.from[i] == l.from[i - 1] + 1);
		if (sure) {
			*a = l.from[i0];
			*b = l.from[i1 - 1] + 1;
			*exact = true;
			return;
		}
	}
	if (j0 < 0)
		j0 = static_cast<long>(ml->nct) - 1;
	if (j1 < 0)
		j1 = 0;
	if (j0 < 0) { // no token on the line
		*a = *b = l.n > 0 ? l.from[0] : nullptr;
		return;
	}
	size_t i0, i1;            // the logical line's bytes [i0, i1)
	if (o0 >= ml->ct[j0].e) { // past the line's last token: after it
		i0 = ml->to[j0] >= 0 ? ml->st[ml->to[j0]].e
		                     : ml->st[ml->uses[-1 - ml->to[j0]].se - 1].e;
	} else if (ml->to[j0] >= 0) {
		i0 = srcbyte(ml, j0, std::max<size_t>(o0, ml->ct[j0].b));
	} else {
		*use = -1 - ml->to[j0];
		i0 = ml->st[ml->uses[*use].sb].b;
	}
	if (j1 < j0)
		j1 = j0;
	if (ml->to[j1] >= 0) {
		i1 = srcbyte(ml, j1, std::min<size_t>(o1, ml->ct[j1].e) - 1) + 1;
	} else {
		const matched::use &u = ml->uses[-1 - ml->to[j1]];
		i1 = ml->st[u.se - 1].e;
	}
	if (i1 <= i0)
		i1 = i0 + 1;
	*a = filebyte(l, i0);
	*b = filebyte(l, i1 - 1) + 1;
	bool sure = *use < 0 && i1 <= l.n;
	for (long j = j0; sure && j <= j1; j++) // the file's tokens, one after another
		sure = ml->to[j] >= 0 && (j == j0 || ml->to[j] == ml->to[j - 1] + 1);
	for (size_t i = i0; sure && i < i1; i++)
		sure = !l.comment[i] && (i == i0 || l.from[i] == l.from[i - 1] + 1);
	*exact = sure;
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

// The place of the len bytes at p of the checked text (len 0: the point
// before p), with the use of a macro it starts in (-1 for none) and why it
// is the text's, if it is.
place locate(sources *s, const linemap *m, const char *p, size_t len, long *use, reason *why,
             long *file)
{
	*use = -1;
	*why = MATCHED;
	*file = -1;
	place t = textplace(m, p, len);
	if (!t.moved)
		return t;
	long f = fileof(s, t.file, t.filelen);
	if (f < 0) {
		*why = CANTREAD;
		t.exact = false;
		return t;
	}
	*file = f;
	matchline(s, m, t.ls, t.le, static_cast<size_t>(f), t.line);
	const matched *ml = &s->cur;
	if ((*why = ml->why) != MATCHED) {
		t.exact = false;
		return t;
	}
	size_t o0 = static_cast<size_t>(p - t.ls), o1 = o0 + len;
	if (o1 > static_cast<size_t>(t.le - t.ls))
		o1 = static_cast<size_t>(t.le - t.ls);
	if (o0 > o1)
		o0 = o1;
	const char *a, *b;
	bool exact;
	maprange(ml, o0, o1, &a, &b, &exact, use);
	if (a == nullptr) {
		*why = CHANGED;
		t.exact = false;
		return t;
	}
	return fileplace(s, static_cast<size_t>(f), a, b, t.chain, exact);
}

// Notes.

// A note at pl about the text's byte at.
[[gnu::format(printf, 4, 5)]] diag *note(report *out, const char *at, const place &pl,
                                         const char *fmt, ...)
{
	diag *d = newdiag(out, NOTE, at, 1);
	if (d == nullptr)
		return nullptr;
	d->pl = pl;
	va_list ap;
	va_start(ap, fmt);
	vwords(d, fmt, ap);
	va_end(ap);
	return d;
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

// Note the definition of each macro that produced checked token jp of the
// current line, from the use u of it on the line outward in: each where
// its one "#define" is certain, the range on its replacement, and then the
// macro within it that the token came from, if that is certain too.
void notedefs(sources *s, const linemap *m, report *out, const char *at, long u, size_t jp)
{
	const matched *ml = &s->cur;
	const token *ct = ml->ct;
	const char *cb = ml->ls;
	size_t cbeg = ml->uses[u].cb, cend = ml->uses[u].ce;
	const token &nt = ml->st[ml->uses[u].sb];
	const char *name = ml->src.b + nt.b;
	size_t n = nt.e - nt.b;
	char keep[64]; // the name, which the next level's line replaces
	for (size_t depth = 0; depth < DEPTHMAX && n < sizeof keep; depth++) {
		std::memcpy(keep, name, n);
		const macrodef *d = definition(s, keep, n);
		if (d == nullptr)
			return;
		matched *b = &s->body;
		b->ls = b->le = nullptr; // no checked line of its own
		size_t bodyat, bodyend;
		bool fn;
		if (!readdef(s, d, &b->src, b->st, &b->nst, &bodyat, &bodyend, &fn) ||
		    bodyend == bodyat)
			return;
		const logline &l = b->src;
		place pl = fileplace(s, d->file, l.from[bodyat], l.from[bodyend - 1] + 1,
		                     chainoffile(s, m, d->file), false);
		note(out, at, pl, "macro '%.*s' is defined here", static_cast<int>(n), keep);
		markmacros(s, m, b->st, b->nst, l.b);
		groupargs(b->st, b->nst, l.b);
		if (match(s, b->st, b->nst, l.b, ct + cbeg, cend - cbeg, cb, b->to, b->uses,
		          &b->nuses) != 1)
			return;
		int32_t to = b->to[jp - cbeg];
		if (to >= 0)
			return; // the token is the replacement's own
		const matched::use &inner = b->uses[-1 - to];
		const token &it = b->st[inner.sb];
		if (it.param)
			return; // it came from an argument
		name = l.b + it.b;
		n = it.e - it.b;
		cend = cbeg + inner.ce;
		cbeg = cbeg + inner.cb;
	}
}

// The checked token that the use u's place starts in, for its notes.
size_t firsttoken(const matched *ml, long u, const char *p)
{
	long j = tokenat(ml, static_cast<size_t>(p - ml->ls), true);
	const matched::use &k = ml->uses[u];
	if (j < static_cast<long>(k.cb) || j >= static_cast<long>(k.ce))
		j = k.cb;
	return static_cast<size_t>(j);
}

// Forget the files of the last text checked, whose names its map held.
void forget(sources *s)
{
	for (size_t i = 0; i < s->nfiles; i++) {
		if (!s->files[i].borrowed)
			std::free(s->files[i].data);
		freelines(&s->files[i].lines);
	}
	s->nfiles = s->ndefs = 0;
	s->walked = s->known = false;
	hashclear(&s->byname);
	s->cur.ls = s->cur.le = nullptr;
}

} // namespace

void lend(sources *s, const char *name, const char *data, size_t size)
{
	s->lent = {name, name != nullptr ? std::strlen(name) : 0, data, size};
}

place placeat(sources *s, const linemap *m, const char *p, size_t len)
{
	long use, file;
	reason why;
	return locate(s, m, p, len, &use, &why, &file);
}

bool placeall(report *r, const linemap *m, sources *s)
{
	forget(s);
	if (m->nmarks == 1) { // no marker: every place is the text's, and no note is added
		for (size_t i = 0; i < r->ndiags; i++) {
			diag &d = r->diags[i];
			d.pl = textplace(m, d.at, d.len);
			for (size_t k = 0; k < d.nfix; k++)
				d.fix[k].pl = textplace(m, d.fix[k].at, d.fix[k].len);
		}
		return true;
	}
	if (s->count == nullptr) {
		size_t cells = (TOKMAX + 1) * (TOKMAX + 2);
		s->count = static_cast<uint8_t *>(std::malloc(cells));
		s->more = static_cast<uint8_t *>(std::malloc(cells));
		if (s->count == nullptr || s->more == nullptr)
			return false;
	}
	report *out = &s->out;
	out->ndiags = 0;
	out->full = false;
	for (size_t i = 0; i < r->ndiags; i++) {
		const diag &d = r->diags[i];
		long use, file;
		reason why;
		place pl = locate(s, m, d.at, d.len, &use, &why, &file);
		if (why != MATCHED && file < 0)
			return false; // memory ran out
		diag *c = grow(&out->diags, &out->ndiags, &out->cap);
		if (c == nullptr)
			return false;
		*c = d;
		c->pl = pl;
		size_t at = out->ndiags - 1;
		// the notes on a macro come from the line just matched, before a
		// fix-it's place matches another
		if (d.kind != NOTE && use >= 0) {
			const matched *ml = &s->cur;
			const token &nt = ml->st[ml->uses[use].sb];
			size_t jp = firsttoken(ml, use, d.at);
			note(out, d.at, pl, "in expansion of macro '%.*s'",
			     static_cast<int>(nt.e - nt.b), ml->src.b + nt.b);
			if (walkdefs(s, m))
				notedefs(s, m, out, d.at, use, jp);
		}
		if (why != MATCHED && !s->files[file].noted) {
			s->files[file].noted = true;
			char because[160];
			std::snprintf(because, sizeof because, BECAUSE[why], pl.line);
			note(out, d.at, pl, "columns %s those of the preprocessed text%s%s",
			     why == CANTREAD ? "in this file are" : "here are",
			     why == CANTREAD
			             ? ": "
			             : ", as on each line of this file that differs from it: ",
			     because);
		}
		if (out->full)
			return false;
		diag *placed = &out->diags[at];
		placed->nfix = 0;
		for (size_t k = 0; k < d.nfix; k++) {
			fixit fx = d.fix[k];
			long u, fl;
			reason w;
			fx.pl = locate(s, m, fx.at, fx.len, &u, &w, &fl);
			if (fx.pl.exact)
				placed->fix[placed->nfix++] = fx;
		}
	}
	std::swap(r->diags, out->diags);
	std::swap(r->ndiags, out->ndiags);
	std::swap(r->cap, out->cap);
	return true;
}

sources *newsources()
{
	// plain data, zero to start with
	return static_cast<sources *>(std::calloc(1, sizeof(sources)));
}

void freesources(sources *s)
{
	if (s == nullptr)
		return;
	forget(s);
	std::free(s->files);
	hashfree(&s->byname);
	std::free(s->defs);
	std::free(s->count);
	std::free(s->more);
	std::free(s->out.diags);
	std::free(s);
}
