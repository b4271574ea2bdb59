#include "lsp/trust.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "files/infile.h"
#include "lsp/message.h"

namespace {

std::string_view basename(std::string_view p)
{
	size_t k = p.rfind('/');
	return k == std::string_view::npos ? p : p.substr(k + 1);
}

bool startswith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool iscache(std::string_view base) { return base == "ccache" || base == "sccache"; }

std::string realof(const std::string &p)
{
	char buf[PATH_MAX];
	return realpath(p.c_str(), buf) != nullptr ? buf : "";
}

// Is what st describes root's, and writable by no one else? A group may
// write only where it is root's.
bool rootonly(const struct stat &st)
{
	return st.st_uid == 0 && (st.st_mode & S_IWOTH) == 0 &&
	       ((st.st_mode & S_IWGRP) == 0 || st.st_gid == 0);
}

// Are the directory at the real path p and every directory above it root's
// alone?
bool rootdirs(std::string p)
{
	for (;;) {
		struct stat st;
		if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !rootonly(st))
			return false;
		if (p == "/")
			return true;
		p = dirname(p);
	}
}

// Is fd a file of /proc or /sys, whose bytes are made as they are read?
bool pseudofile(int fd)
{
	struct statfs fs;
	return fstatfs(fd, &fs) != 0 || fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

// Open the file at p for reading if it is a regular one, and of no /proc
// or /sys; -1 with *why if it is not. A device is never opened: opening
// some does something (a watchdog's starts it).
int openregular(const std::string &p, struct stat *st, std::string *why)
{
	if (stat(p.c_str(), st) != 0)
		return *why = std::strerror(errno), -1;
	if (!S_ISREG(st->st_mode))
		return *why = "not a regular file", -1;
	int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return *why = std::strerror(errno), -1;
	if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) // it changed since
		*why = "not a regular file";
	else if (pseudofile(fd))
		*why = "a file of /proc or /sys";
	else
		return fd;
	close(fd);
	return -1;
}

// Is the file at p a regular one, of no /proc or /sys?
bool regularfile(const std::string &p)
{
	struct stat st;
	std::string why;
	int fd = openregular(p, &st, &why);
	if (fd >= 0)
		close(fd);
	return fd >= 0;
}

// Is the file at p an ELF program, not a script?
bool iself(const std::string &p)
{
	struct stat st;
	std::string why;
	int fd = openregular(p, &st, &why);
	if (fd < 0)
		return false;
	char magic[4];
	bool elf = readall(fd, magic, sizeof magic) == 4 && std::memcmp(magic,
	                                                                "\x7f"
	                                                                "ELF",
	                                                                4) == 0;
	close(fd);
	return elf;
}

// The absolute entries of PATH: a relative one is the project's.
std::vector<std::string> pathdirs()
{
	std::vector<std::string> dirs;
	const char *path = std::getenv("PATH");
	for (const char *p = path != nullptr ? path : ""; *p != '\0';) {
		const char *e = std::strchr(p, ':');
		std::string entry(p, e != nullptr ? static_cast<size_t>(e - p) : std::strlen(p));
		p += entry.size() + (e != nullptr);
		if (!entry.empty() && entry[0] == '/')
			dirs.push_back(entry);
	}
	return dirs;
}

// The program the word w names, run in dir, found as a shell finds it: a
// name with a "/" against dir, a bare name through PATH; its directory
// resolved, its name as written. Empty if there is none.
std::string askedfor(const std::string &w, const std::string &dir)
{
	std::vector<std::string> tries;
	if (w.find('/') != std::string::npos)
		tries.push_back(w[0] == '/' ? w : dir + "/" + w);
	else
		for (const std::string &d : pathdirs())
			tries.push_back(d + "/" + w);
	for (const std::string &p : tries) {
		struct stat st;
		if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
		    access(p.c_str(), X_OK) != 0)
			continue;
		std::string where = realof(dirname(normalpath("/", p)));
		if (!where.empty())
			return (where == "/" ? "" : where) + "/" + std::string(basename(p));
	}
	return "";
}

// The system's compiler driver called name, in the first of the system's
// directories that has one: its path (and its real path into *real), or
// empty, with *why.
std::string systemdriver(const std::string &name, std::string *real, std::string *why)
{
	std::vector<std::string> dirs = pathdirs();
	dirs.push_back("/usr/bin");
	dirs.push_back("/usr/local/bin");
	std::vector<std::string> seen;
	for (const std::string &dir : dirs) {
		std::string rd = realof(dir);
		if (rd.empty() || std::find(seen.begin(), seen.end(), rd) != seen.end())
			continue;
		seen.push_back(rd);
		if (!rootdirs(rd))
			continue; // a directory someone else may fill
		std::string p = (rd == "/" ? "" : rd) + "/" + name;
		std::string r = realof(p);
		if (r.empty() || iscache(basename(r)))
			continue; // none, or a cache: what it runs is found further on
		struct stat st;
		if (stat(r.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0)
			continue;
		if (!rootonly(st) || !rootdirs(dirname(r))) {
			if (why->empty())
				*why = p + " may be written by another user than root";
			continue;
		}
		if (!drivername(basename(r)) || !iself(r)) {
			if (why->empty())
				*why = p + " is " + r + ", which is no compiler";
			continue;
		}
		*real = r;
		why->clear();
		return p;
	}
	if (why->empty())
		*why = "no " + name + " is installed in the system's directories";
	return "";
}

// The options whose value may be the next word, which goes with them, as
// gcc's and clang's help shows them (and a few the help leaves out); those
// that are taken are in TAKEN.
// clang-format off
constexpr std::string_view APART[] = {
	"--analyzer-output", "--config", "--output", "--param", "-A", "-B", "-F", "-G", "-L", "-MF",
	"-MJ", "-MQ", "-MT", "-T", "-Tbss", "-Tdata", "-Ttext", "-Xanalyzer", "-Xarch_device",
	"-Xarch_host", "-Xassembler", "-Xclang", "-Xcuda-fatbinary", "-Xcuda-ptxas", "-Xlinker",
	"-Xopenmp-target", "-Xpreprocessor", "-arch", "-arcmt-migrate-report-output", "-aux-info",
	"-b", "-ccc-arcmt-migrate", "-ccc-gcc-name", "-ccc-install-dir", "-ccc-objcmt-migrate",
	"-cxx-isystem", "-darwin-target-variant", "-darwin-target-variant-triple",
	"-dependency-dot", "-dependency-file", "-dsym-dir", "-dumpbase", "-dumpbase-ext",
	"-dumpdir", "-e", "-fmodules-user-build-path", "-fxray-always-instrument=",
	"-fxray-attr-list=", "-fxray-instruction-threshold=", "-fxray-instrumentation-bundle=",
	"-fxray-modes=", "-fxray-never-instrument=", "-gen-cdb-fragment-path", "-iframework",
	"-iframeworkwithsysroot", "-imultiarch", "-imultilib", "-include-pch", "-iprefix",
	"-isystem-after", "-ivfsoverlay", "-iwithprefix", "-iwithprefixbefore", "-iwithsysroot",
	"-l", "-meabi", "-mllvm", "-mmlir", "-module-dependency-dir", "-mthread-model", "-o",
	"-resource-dir", "-serialize-diagnostics", "-specs", "-stdlib++-isystem", "-u",
	"-working-directory", "-wrapper", "-x", "-z",
};
// clang-format on
// ...and those that begin a word that holds a value of its own, the next
// word being one more
constexpr std::string_view APARTPREFIX[] = {"-Xopenmp-target=", "-Xoffload-linker"};

bool apart(std::string_view a)
{
	for (std::string_view v : APART)
		if (a == v)
			return true;
	for (std::string_view v : APARTPREFIX)
		if (startswith(a, v))
			return true;
	return false;
}

// What the value of an option taken must be, and is made.
enum valkind {
	MACRO,  // NAME, NAME(PARAMS), either with =VALUE
	NAME,   // an identifier
	DIR,    // a directory, made absolute
	FILE_,  // a regular file, made absolute
	STD,    // a standard's name
	TRIPLE, // a target's
};

// The options taken with a value: joined to it ("-DX"), apart from it
// ("-D X"), or both; written out as out, joined to the value, or apart
// from it.
struct takenopt {
	std::string_view name;
	valkind kind;
	bool joined, apart;
	std::string_view out;
	bool outapart;
};
constexpr takenopt TAKEN[] = {
        {"-D", MACRO, true, true, "-D", false},
        {"-U", NAME, true, true, "-U", false},
        {"-I", DIR, true, true, "-I", false},
        {"-iquote", DIR, true, true, "-iquote", true},
        {"-isystem", DIR, true, true, "-isystem", true},
        {"-idirafter", DIR, true, true, "-idirafter", true},
        {"-isysroot", DIR, true, true, "-isysroot", true},
        {"--sysroot=", DIR, true, false, "--sysroot=", false},
        {"--sysroot", DIR, false, true, "--sysroot=", false},
        {"-include", FILE_, true, true, "-include", true},
        {"-imacros", FILE_, true, true, "-imacros", true},
        {"-std=", STD, true, false, "-std=", false},
        {"--std=", STD, true, false, "-std=", false},
        {"--target=", TRIPLE, true, false, "--target=", false},
        {"-target", TRIPLE, false, true, "--target=", false},
};

// The options taken alone.
constexpr std::string_view ALONE[] = {"-nostdinc", "-nostdinc++", "-undef",    "-ansi",
                                      "-pthread",  "-w",          "-trigraphs"};
// The -f options that define or change macros, each also as -fno-...
// clang-format off
constexpr std::string_view FNAMES[] = {
	"pic", "PIC", "pie", "PIE", "short-wchar", "signed-char", "unsigned-char",
	"exceptions", "freestanding", "hosted", "builtin", "openmp", "openacc", "fast-math",
	"finite-math-only", "math-errno", "inline", "gnu89-inline", "asm",
	"dollars-in-identifiers", "extended-identifiers", "ms-extensions", "blocks", "rtti",
	"leading-underscore", "gnu-keywords", "stack-protector", "stack-protector-all",
	"stack-protector-strong", "stack-protector-explicit", "cf-protection",
};
// clang-format on
// ...and those with a value after "="
constexpr std::string_view FVALUED[] = {
        "cf-protection=", "sanitize=",     "macro-prefix-map=", "file-prefix-map=",
        "input-charset=", "exec-charset=", "wide-exec-charset="};

bool fopt(std::string_view a)
{
	std::string_view n = a.substr(2);
	if (startswith(n, "no-"))
		n.remove_prefix(3);
	for (std::string_view f : FNAMES)
		if (n == f)
			return true;
	for (std::string_view f : FVALUED)
		if (startswith(n, f) && n.size() > f.size())
			return true;
	return false;
}

bool allof(std::string_view s, std::string_view chars)
{
	return !s.empty() && s.find_first_not_of(chars) == std::string_view::npos;
}

constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
constexpr std::string_view ALNUM = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_"
                                   "0123456789";

constexpr std::string_view PARAMCHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_"
                                        "0123456789, .";
constexpr std::string_view TRIPLECHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_"
                                         "0123456789.-";

bool identifier(std::string_view s)
{
	return !s.empty() && LETTERS.find(s[0]) != std::string_view::npos && allof(s, ALNUM);
}

bool printable(std::string_view s)
{
	return std::none_of(s.begin(), s.end(), [](char c) {
		return static_cast<unsigned char>(c) < ' ' || c == 0x7f;
	});
}

// The value v of an option of kind k, checked, into *out as it is passed;
// false if it may not pass.
bool value(valkind k, std::string_view v, const std::string &dir, std::string *out)
{
	*out = v;
	if (!printable(v))
		return false;
	switch (k) {
	case MACRO: {
		std::string_view name = v.substr(0, std::min(v.find('='), v.size()));
		size_t paren = name.find('(');
		if (paren != std::string_view::npos) { // F(a, b)=...
			std::string_view params = name.substr(paren + 1);
			if (params.empty() || params.back() != ')' ||
			    params.substr(0, params.size() - 1).find_first_not_of(PARAMCHARS) !=
			            std::string_view::npos)
				return false;
			name = name.substr(0, paren);
		}
		return identifier(name);
	}
	case NAME:
		return identifier(v);
	case DIR:
	case FILE_:
		if (v.empty() || v[0] == '-')
			return false;
		*out = normalpath(dir, *out);
		return k == DIR || regularfile(*out);
	case STD:
		return allof(v, "abcdefghijklmnopqrstuvwxyz0123456789+:.");
	case TRIPLE:
		return allof(v, TRIPLECHARS);
	}
	return false;
}

// Is a, an option with no value apart, one that passes as it is?
bool takenalone(std::string_view a)
{
	if (!printable(a))
		return false;
	for (std::string_view v : ALONE)
		if (a == v)
			return true;
	if (startswith(a, "-f"))
		return fopt(a);
	if (startswith(a, "-m")) { // -mNAME or -mNAME=VALUE, of one that takes no word apart
		std::string_view n =
		        a.substr(2, a.find('=') == std::string_view::npos ? std::string_view::npos
		                                                          : a.find('=') - 2);
		return !n.empty() && ALNUM.find(n[0]) != std::string_view::npos &&
		       allof(n, TRIPLECHARS) && !startswith(a, "-module") && !apart(a);
	}
	if (startswith(a, "-O"))
		return a.size() == 2 || allof(a.substr(2), ALNUM);
	if (startswith(a, "-W")) // warnings, but not -Wp, -Wa, -Wl, which pass options on
		return a.size() > 2 && LETTERS.find(a[2]) != std::string_view::npos &&
		       a.find(',') == std::string_view::npos;
	return false;
}

constexpr int RSPDEPTH = 8;           // "@file" inside "@file", at most
constexpr size_t RSPMAX = 1 << 20;    // the bytes of a command's "@file"s, at most
constexpr size_t WORDSMAX = 64 << 10; // the words of a command, its "@file"s read, at most

// The "@file"s of a command read so far.
struct rspread {
	size_t bytes;
	std::vector<std::string> files; // their real paths
};

// The words of args from first on, each "@file" replaced by the words it
// holds, into *out; false with *why once a bound is passed.
bool expand(const std::vector<std::string> &args, size_t first, const std::string &dir, int depth,
            rspread *r, std::vector<std::string> *out, std::vector<std::string> *dropped,
            std::string *why)
{
	for (size_t i = first; i < args.size(); i++) {
		const std::string &a = args[i];
		if (a.size() < 2 || a[0] != '@') {
			if (out->size() == WORDSMAX)
				return *why = "its words, its @files read, are more than " +
				              std::to_string(WORDSMAX),
				       false;
			out->push_back(a);
			continue;
		}
		if (depth == RSPDEPTH)
			return *why = a + " is nested more than " + std::to_string(RSPDEPTH) +
			              " deep",
			       false;
		std::string path = normalpath(dir, a.substr(1)), real = realof(path);
		if (!real.empty() &&
		    std::find(r->files.begin(), r->files.end(), real) != r->files.end())
			return *why = a + " is read a second time", false;
		struct stat st;
		if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
		    static_cast<uint64_t>(st.st_size) > RSPMAX - r->bytes)
			return *why = "its @files hold more than " + std::to_string(RSPMAX) +
			              " bytes",
			       false;
		std::string data, e;
		timespec t;
		if (!readsmall(path, RSPMAX - r->bytes, &data, &t, &e)) {
			dropped->push_back(a + " (" + e + ")");
			continue;
		}
		r->files.push_back(real);
		r->bytes += data.size();
		if (!expand(splitcommand(data), 0, dir, depth + 1, r, out, dropped, why))
			return false;
	}
	return true;
}

// The number at the start of s, 0 for none.
int leadingnumber(std::string_view s)
{
	int v = 0;
	for (size_t j = 0; j < s.size() && s[j] >= '0' && s[j] <= '9' && v < 1000; j++)
		v = v * 10 + (s[j] - '0');
	return v;
}

// The version of the clang at the real path p, from its name (clang-16) or
// its directory (/usr/lib/llvm-16/bin/clang); 0 for none or one not known.
int clangversion(std::string_view p)
{
	std::string_view b = basename(p);
	if (!startswith(b, "clang"))
		return 0;
	int v = startswith(b, "clang-") ? leadingnumber(b.substr(6)) : 0;
	size_t k = p.find("/llvm-");
	return v > 0 || k == std::string_view::npos ? v : leadingnumber(p.substr(k + 6));
}

} // namespace

bool drivername(std::string_view b)
{
	size_t dash = b.rfind('-');
	if (dash != std::string_view::npos && dash + 1 < b.size() &&
	    b.find_first_not_of("0123456789.", dash + 1) == std::string_view::npos)
		b = b.substr(0, dash); // a version: gcc-12, clang-14
	for (std::string_view n : {"cc", "c++", "gcc", "g++", "clang", "clang++", "cpp"}) {
		if (b == n)
			return true;
		if (b.size() > n.size() + 1 && b.substr(b.size() - n.size()) == n &&
		    b[b.size() - n.size() - 1] == '-') { // a target: aarch64-linux-gnu-gcc
			std::string_view t = b.substr(0, b.size() - n.size() - 1);
			if (allof(t, TRIPLECHARS))
				return true;
		}
	}
	return false;
}

driver finddriver(const std::vector<std::string> &args, const std::string &dir,
                  const std::vector<std::string> &globs)
{
	driver d{};
	size_t i = 0;
	while (i < args.size() && iscache(basename(args[i])))
		i++; // what a cache runs is the driver
	d.first = i;
	if (i == args.size()) {
		d.why = "the command names no compiler";
		return d;
	}
	const std::string &w = args[i];
	d.asked = askedfor(w, dir);
	std::string askedreal = d.asked.empty() ? "" : realof(d.asked);
	// clang 16 and later read configuration files that its target names
	auto runs = [&](std::string run, std::string real) {
		d.run = std::move(run);
		d.real = std::move(real);
		d.noconfig = clangversion(d.real) >= 16;
		return d;
	};
	for (const std::string &g : globs) // what the user allows runs where it is
		if (!d.asked.empty() && (fnmatch(g.c_str(), askedreal.c_str(), 0) == 0 ||
		                         fnmatch(g.c_str(), d.asked.c_str(), 0) == 0))
			return runs(d.asked, askedreal);
	std::string name(basename(w));
	if (!drivername(name)) {
		d.why = d.asked.empty() ? "not found in PATH" : "it is no compiler driver by name";
		return d;
	}
	std::string real, run = systemdriver(name, &real, &d.why);
	if (run.empty())
		return d;
	if (askedreal != real && !iscache(basename(askedreal)) &&
	    (!d.asked.empty() || w.find('/') != std::string::npos))
		d.why = "only the system's compilers run, and " + run + " runs in its place";
	return runs(run, real);
}

bool cppoptions(const std::vector<std::string> &args, size_t first, const std::string &dir,
                std::vector<std::string> *out, std::vector<std::string> *dropped, std::string *why)
{
	std::vector<std::string> words;
	rspread r{};
	if (!expand(args, first, dir, 0, &r, &words, dropped, why))
		return false;
	for (size_t i = 0; i < words.size(); i++) {
		const std::string &a = words[i];
		const takenopt *t = nullptr;
		bool twowords = false;
		for (const takenopt &o : TAKEN)
			if (o.apart && a == o.name) {
				t = &o;
				twowords = true;
				break;
			}
		if (t == nullptr && apart(a)) { // not taken, and nor is its value
			dropped->push_back(a);
			if (i + 1 < words.size())
				dropped->push_back(words[++i]);
			continue;
		}
		std::string_view v;
		if (t == nullptr)
			for (const takenopt &o : TAKEN)
				if (o.joined && a.size() > o.name.size() && startswith(a, o.name)) {
					t = &o;
					v = std::string_view(a).substr(o.name.size());
					break;
				}
		if (t == nullptr) {
			(takenalone(a) ? out : dropped)->push_back(a);
			continue;
		}
		if (twowords && i + 1 == words.size()) { // its value is missing
			dropped->push_back(a);
			continue;
		}
		if (twowords)
			v = words[++i];
		std::string checked;
		if (!value(t->kind, v, dir, &checked)) {
			dropped->push_back(a);
			if (twowords)
				dropped->push_back(words[i]);
		} else if (t->outapart) {
			out->push_back(std::string(t->out));
			out->push_back(checked);
		} else {
			out->push_back(std::string(t->out) + checked);
		}
	}
	return true;
}

bool ownsdir(const std::string &dir)
{
	struct stat st;
	return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
	       (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool readsmall(const std::string &path, size_t max, std::string *out, timespec *mtime,
               std::string *why)
{
	struct stat st;
	int fd = openregular(path, &st, why);
	if (fd < 0)
		return false;
	bool ok = false;
	if (static_cast<uint64_t>(st.st_size) > max) {
		*why = std::to_string(st.st_size) + " bytes, more than the " + std::to_string(max) +
		       " read";
	} else {
		*mtime = st.st_mtim;
		try {
			out->resize(static_cast<size_t>(st.st_size));
			ssize_t n = readall(fd, out->data(), out->size());
			ok = n >= 0;
			if (ok)
				out->resize(static_cast<size_t>(n));
			else
				*why = std::strerror(errno);
		} catch (const std::bad_alloc &) {
			*why = "out of memory";
		}
	}
	close(fd);
	return ok;
}

std::string normalpath(const std::string &dir, const std::string &path)
{
	std::string full = !path.empty() && path[0] == '/' ? path : dir + "/" + path;
	std::vector<std::string> parts;
	for (size_t i = 0; i < full.size();) {
		size_t e = full.find('/', i);
		e = e == std::string::npos ? full.size() : e;
		std::string p = full.substr(i, e - i);
		if (p == "..") {
			if (!parts.empty())
				parts.pop_back();
		} else if (!p.empty() && p != ".") {
			parts.push_back(std::move(p));
		}
		i = e + 1;
	}
	std::string out;
	for (const std::string &p : parts)
		out += "/" + p;
	return out.empty() ? "/" : out;
}

std::string dirname(const std::string &path)
{
	size_t k = path.rfind('/');
	return k == 0 || k == std::string::npos ? "/" : path.substr(0, k);
}
