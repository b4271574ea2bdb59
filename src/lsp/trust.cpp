#include "lsp/trust.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Is p the directory d or below it?
bool under(const std::string &p, const std::string &d)
{
	if (d == "/")
		return true;
	return startswith(p, d) && (p.size() == d.size() || p[d.size()] == '/');
}

// Can no one but root and the user write to what st describes? A group
// may write only where it is root's.
bool private_(const struct stat &st)
{
	return (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & S_IWOTH) == 0 &&
	       ((st.st_mode & S_IWGRP) == 0 || st.st_gid == 0);
}

// Is the file at the absolute path p, and every directory above it, private?
bool privatepath(std::string p)
{
	for (;;) {
		struct stat st;
		if (stat(p.c_str(), &st) != 0 || !private_(st))
			return false;
		if (p == "/")
			return true;
		size_t k = p.rfind('/');
		p = k == 0 ? "/" : p.substr(0, k);
	}
}

std::string realof(const std::string &p)
{
	char buf[PATH_MAX];
	return realpath(p.c_str(), buf) != nullptr ? buf : "";
}

// A file that can be run: a regular file with a run bit for us.
bool runnable(const std::string &p)
{
	struct stat st;
	return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// The options taken with their value, joined ("-DX") or as the next word
// ("-D X"); where one name begins another, the longer comes first.
constexpr std::string_view VALUED[] = {
        "-iwithprefixbefore", "-iwithprefix", "-iprefix",    "-idirafter", "-isystem",
        "-isysroot",          "-imultilib",   "-imultiarch", "-iquote",    "-include",
        "-imacros",           "-D",           "-U",          "-I",
};
// ...with their value after "=" or as the next word
constexpr std::string_view EQUALED[] = {"--sysroot"};
// ...with their value after "=" only, or the next word only
constexpr std::string_view JOINEDEQ[] = {"-std=", "--std=", "--target="};
constexpr std::string_view NEXTONLY[] = {"-target"};
// ...alone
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
// Options not taken whose value is the next word, which goes with them.
// clang-format off
constexpr std::string_view DROPVALUED[] = {
	"-o", "-MF", "-MT", "-MQ", "-MJ", "-x", "-Xpreprocessor", "-Xassembler", "-Xlinker",
	"-Xclang", "-wrapper", "-B", "-specs", "-dumpdir", "-dumpbase", "-dumpbase-ext",
	"-include-pch", "-L", "-l", "-T", "-u", "-z", "-aux-info", "--param", "-arch",
	"--output", "-mllvm", "-A", "-e", "-ivfsoverlay", "-iframework", "-F",
	"-working-directory", "-Xopenmp-target", "-mthread-model", "-isystem-after",
	"-iwithsysroot", "-index-header-map",
};
// clang-format on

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

// An option taken alone, with its value joined, or its first word of two:
// 0 for one that is not taken, 1 for one word, 2 for one with its value in
// the next word.
int taken(std::string_view a)
{
	for (std::string_view v : DROPVALUED) // -include-pch is no -include
		if (a == v)
			return 0;
	for (std::string_view v : VALUED)
		if (startswith(a, v))
			return a.size() == v.size() ? 2 : 1;
	for (std::string_view v : EQUALED)
		if (a == v)
			return 2;
		else if (startswith(a, v) && a[v.size()] == '=' && a.size() > v.size() + 1)
			return 1;
	for (std::string_view v : JOINEDEQ)
		if (startswith(a, v) && a.size() > v.size())
			return 1;
	for (std::string_view v : NEXTONLY)
		if (a == v)
			return 2;
	for (std::string_view v : ALONE)
		if (a == v)
			return 1;
	if (startswith(a, "-f"))
		return fopt(a) ? 1 : 0;
	if (startswith(a, "-m"))
		return a.size() > 2 && !startswith(a, "-mllvm") ? 1 : 0;
	if (startswith(a, "-O")) {
		for (char c : a.substr(2))
			if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
			      (c >= 'A' && c <= 'Z')))
				return 0;
		return 1;
	}
	if (startswith(a, "-W")) // warnings, but not -Wp, -Wa, -Wl, which pass options on
		return a.size() > 2 &&
		                       ((a[2] >= 'a' && a[2] <= 'z') ||
		                        (a[2] >= 'A' && a[2] <= 'Z')) &&
		                       a.find(',') == std::string_view::npos
		               ? 1
		               : 0;
	return 0;
}

constexpr int RSPDEPTH = 8;         // "@file" inside "@file", at most
constexpr size_t RSPMAX = 1 << 20;  // the longest "@file" read
constexpr size_t WORDSMAX = 100000; // the most words a command has, its files read

// The words of args with each "@file" replaced by the words it holds.
void expand(const std::vector<std::string> &args, size_t first, const std::string &dir, int depth,
            std::vector<std::string> *out, std::vector<std::string> *dropped)
{
	for (size_t i = first; i < args.size(); i++) {
		const std::string &a = args[i];
		if (a.size() < 2 || a[0] != '@') {
			if (out->size() < WORDSMAX)
				out->push_back(a);
			else
				dropped->push_back(a + " (past " + std::to_string(WORDSMAX) +
				                   " words)");
			continue;
		}
		std::string data, why;
		timespec t;
		if (depth >= RSPDEPTH) {
			dropped->push_back(a + " (nested more than " + std::to_string(RSPDEPTH) +
			                   " deep)");
			continue;
		}
		std::string path = a[1] == '/' ? a.substr(1) : dir + "/" + a.substr(1);
		if (!readsmall(path, RSPMAX, &data, &t, &why)) {
			dropped->push_back(a + " (" + why + ")");
			continue;
		}
		expand(splitcommand(data), 0, dir, depth + 1, out, dropped);
	}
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
			if (t.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
			                        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") ==
			    std::string_view::npos)
				return true;
		}
	}
	return false;
}

driver finddriver(const std::vector<std::string> &args, const std::string &dir,
                  const std::vector<std::string> &roots, const std::vector<std::string> &globs)
{
	driver d{};
	size_t i = 0;
	while (i < args.size() && (basename(args[i]) == "ccache" || basename(args[i]) == "sccache"))
		i++; // what a cache runs is the driver
	d.first = i;
	if (i == args.size()) {
		d.why = "the command names no compiler";
		return d;
	}
	const std::string &w = args[i];
	std::string found;
	if (w.find('/') != std::string::npos) {
		found = w[0] == '/' ? w : dir + "/" + w;
		if (!runnable(found)) {
			d.why = access(found.c_str(), F_OK) != 0 ? std::strerror(errno)
			                                         : "not a program";
			return d;
		}
	} else if (const char *path = std::getenv("PATH")) {
		// the absolute entries only: a relative one is the project's
		for (const char *p = path; *p != '\0';) {
			const char *e = std::strchr(p, ':');
			std::string entry(p, e != nullptr ? static_cast<size_t>(e - p)
			                                  : std::strlen(p));
			p += entry.size() + (e != nullptr);
			if (!entry.empty() && entry[0] == '/' && runnable(entry + "/" + w)) {
				found = entry + "/" + w;
				break;
			}
		}
	}
	size_t slash = found.rfind('/');
	std::string where = found.empty() ? "" : realof(slash == 0 ? "/" : found.substr(0, slash));
	d.real = found.empty() ? "" : realof(found);
	if (where.empty() || d.real.empty()) {
		d.why = "not found in PATH";
		return d;
	}
	d.found = true;
	d.run = (where == "/" ? "" : where) + found.substr(slash);
	for (const std::string &g : globs)
		if (fnmatch(g.c_str(), d.real.c_str(), 0) == 0 ||
		    fnmatch(g.c_str(), d.run.c_str(), 0) == 0)
			return d.allowed = true, d;
	if (!drivername(basename(w)) && !drivername(basename(d.real))) {
		d.why = "it is no compiler driver by name";
		return d;
	}
	for (const std::string &r : roots)
		if (under(d.real, r) || under(d.run, r)) {
			d.why = "it lies in the project, " + r;
			return d;
		}
	if (!privatepath(d.run) || !privatepath(d.real)) {
		d.why = "it, or a directory above it, may be written by another user";
		return d;
	}
	d.allowed = true;
	return d;
}

std::vector<std::string> cppoptions(const std::vector<std::string> &args, size_t first,
                                    const std::string &dir, std::vector<std::string> *dropped)
{
	std::vector<std::string> words, out;
	expand(args, first, dir, 0, &words, dropped);
	for (size_t i = 0; i < words.size(); i++) {
		const std::string &a = words[i];
		int n = a.size() > 1 && a[0] == '-' ? taken(a) : 0;
		if (n == 2 && i + 1 == words.size())
			n = 0; // its value is missing: the next word would be one of ours
		if (n > 0) {
			out.push_back(a);
			if (n == 2)
				out.push_back(words[++i]);
			continue;
		}
		dropped->push_back(a);
		for (std::string_view v : DROPVALUED)
			if (a == v && i + 1 < words.size()) {
				dropped->push_back(words[++i]);
				break;
			}
	}
	return out;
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
	int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return *why = std::strerror(errno), false;
	struct stat st;
	bool ok = false;
	if (fstat(fd, &st) != 0) {
		*why = std::strerror(errno);
	} else if (!S_ISREG(st.st_mode)) {
		*why = "not a regular file";
	} else if (static_cast<uint64_t>(st.st_size) > max) {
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
