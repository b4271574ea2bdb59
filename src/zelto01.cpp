#include "zelto01.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "expand.h"
#include "infile.h"

namespace {

// The input and the output share one block whose first 2 MiB can be one
// transparent huge page (see readin).
struct alignas(HUGEPAGE) buffers {
	char in[INLEN];
	char out[OUTLEN];
};
buffers buf;
state st;

[[noreturn]] void fileerr(const char *fmt, const char *path)
{
	std::fprintf(stderr, fmt, path);
	std::exit(1);
}

// Print the engine's message and end with its status.
[[noreturn]] void die(const fault *f)
{
	std::fwrite(f->msg, 1, f->len, stderr);
	std::exit(f->status);
}

// A setting is its argument's first byte, taken unsigned, minus '0'.
int32_t setting(const char *arg) { return static_cast<unsigned char>(arg[0]) - '0'; }

// Do both paths name one regular file, links followed? Deleting or
// truncating it would destroy the input; a terminal, device or pipe that both
// reach loses nothing.
bool samefile(const char *a, const char *b)
{
	struct stat sa, sb;
	return stat(a, &sa) == 0 && stat(b, &sb) == 0 && S_ISREG(sa.st_mode) &&
	       sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Step over prefix if the text at *pp starts with it.
bool skip(const char **pp, const char *prefix)
{
	const char *p = *pp;
	for (; *prefix != '\0'; p++, prefix++)
		if (*p != *prefix)
			return false;
	*pp = p;
	return true;
}

// Step over the digits at *pp; false if there are none.
bool digits(const char **pp)
{
	const char *p = *pp;
	while (*p >= '0' && *p <= '9')
		p++;
	if (p == *pp)
		return false;
	*pp = p;
	return true;
}

// Are the n bytes at p this process's ID, as /proc/self names it?
bool ownpid(const char *p, size_t n)
{
	char self[24];
	ssize_t k = readlink("/proc/self", self, sizeof self);
	if (k != static_cast<ssize_t>(n))
		return false;
	for (size_t i = 0; i < n; i++)
		if (self[i] != p[i])
			return false;
	return true;
}

constexpr int NOFD = -1;    // fdlink: the path names no descriptor
constexpr int OTHERFD = -2; // fdlink: a descriptor of another process

// Does t read "/dev/fd/N", "/proc/self/fd/N" or "/proc/PID/fd/N"? Then the
// result is N if the descriptor is this process's own, else OTHERFD.
int fdname(const char *t)
{
	bool own = true;
	if (!skip(&t, "/dev/fd/") && !skip(&t, "/proc/self/fd/")) {
		const char *pid = t + 6;
		if (!skip(&t, "/proc/") || !digits(&t))
			return NOFD;
		own = ownpid(pid, static_cast<size_t>(t - pid));
		if (!skip(&t, "/fd/"))
			return NOFD;
	}
	const char *n = t;
	if (!digits(&t) || *t != '\0' || t - n > 9) // a descriptor is an int
		return NOFD;
	if (!own)
		return OTHERFD;
	int fd = 0;
	for (; n < t; n++)
		fd = fd * 10 + (*n - '0');
	return fd;
}

// Which descriptor does path name, itself or through symbolic links: N for
// this process's descriptor N (/dev/stdout is a link to /proc/self/fd/1),
// OTHERFD for another process's, NOFD for none.
int fdlink(const char *path)
{
	char cur[PATH_MAX], to[PATH_MAX];
	size_t n = std::strlen(path);
	if (n >= sizeof cur)
		return NOFD;
	std::memcpy(cur, path, n + 1);
	for (int hops = 0; hops <= 40; hops++) { // the kernel follows no more either
		if (int fd = fdname(cur); fd != NOFD)
			return fd;
		struct stat sb;
		ssize_t k;
		if (lstat(cur, &sb) != 0 || !S_ISLNK(sb.st_mode) ||
		    (k = readlink(cur, to, sizeof to - 1)) < 0)
			return NOFD;
		to[k] = '\0';
		size_t dir = 0; // a relative target is relative to the link's directory
		if (to[0] != '/')
			for (size_t i = 0; cur[i] != '\0'; i++)
				if (cur[i] == '/')
					dir = i + 1;
		if (dir + static_cast<size_t>(k) >= sizeof cur)
			return NOFD;
		std::memcpy(cur + dir, to, static_cast<size_t>(k) + 1);
	}
	return NOFD;
}

// Delete a stale outfile: a regular file, or a symbolic link itself. A
// directory or a device such as /dev/null at that path is left alone.
void removeold(const char *path)
{
	struct stat sb;
	if (lstat(path, &sb) == 0 && (S_ISREG(sb.st_mode) || S_ISLNK(sb.st_mode)))
		unlink(path);
}

// Write all of p to fd; false on an error.
bool writeall(int fd, const char *p, size_t len)
{
	while (len > 0) {
		ssize_t w = write(fd, p, len);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return false;
		p += w;
		len -= static_cast<size_t>(w);
	}
	return true;
}

// Write the whole output to path, which fdlink says names descriptor own.
// One of this process's own descriptors, such as /dev/stdout's, is written
// at its offset; any other path is opened, links followed, and truncated.
// If the write or the close fails, no partial output survives in a regular
// file: what was appended to a descriptor is cut off again, and a file that
// was opened is removed, the file a link led to rather than the link.
void writeout(const char *path, int own, const char *p, size_t len)
{
	struct stat sb;
	if (own >= 0) {
		int fl = fcntl(own, F_GETFL);
		if (fl < 0 || (fl & O_ACCMODE) == O_RDONLY)
			fileerr("fopen error: '%s'\n", path);
		bool regular = fstat(own, &sb) == 0 && S_ISREG(sb.st_mode);
		off_t start = !regular ? 0 : fl & O_APPEND ? sb.st_size : lseek(own, 0, SEEK_CUR);
		if (!writeall(own, p, len)) {
			// cut off what was appended; nothing more can be done if that fails
			if (regular && start >= 0)
				(void)!ftruncate(own, start);
			fileerr("fwrite error: '%s'\n", path);
		}
		return; // the descriptor is not ours to close
	}
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
	if (fd < 0)
		fileerr("fopen error: '%s'\n", path);
	bool regular = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
	bool ok = writeall(fd, p, len);
	ok = close(fd) == 0 && ok; // a delayed write error can show only here
	if (!ok) {
		char real[PATH_MAX];
		struct stat now;
		if (regular && realpath(path, real) != nullptr && stat(real, &now) == 0 &&
		    now.st_dev == sb.st_dev && now.st_ino == sb.st_ino)
			unlink(real);
		fileerr("fwrite error: '%s'\n", path);
	}
}

} // namespace

int main(int argc, char **argv)
{
	int32_t mul = 1;
	int32_t flags = 0;
	if (argc > 4)
		flags = setting(argv[4]);
	if (argc > 3)
		mul = setting(argv[3]);
	initstate(&st, mul);
	if (argc < 3) {
		std::fputs("usage>zelto01 infile outfile\n", stderr);
		return 1;
	}
	const char *infile = argv[1];
	const char *outfile = argv[2];

	// Deleting outfile when it is infile would destroy the input. With FKEEP
	// nothing is deleted, and the input is read whole before the output is
	// opened, so the file is expanded in place. A link to a descriptor, such
	// as /dev/stdout, is what the output is for: it stays.
	int own = fdlink(outfile);
	if (!(flags & FKEEP)) {
		if (samefile(infile, outfile))
			fileerr("same file: '%s'\n", outfile);
		if (own == NOFD)
			removeold(outfile);
	}

	size_t len;
	if (const char *fmt = readin(infile, buf.in, &len, &buf))
		fileerr(fmt, infile);
	fault f;
	if (flags & FPRINT) {
		int32_t ofs;
		if (!startval(buf.in, &ofs, &f))
			die(&f);
		setstart(&st, ofs);
		// A closed pipe ends the run here by SIGPIPE; either way nothing
		// has been written to outfile yet.
		if (std::printf("zelto0=%d, mul=%d, flags=%d\n", st.ofs, mul, flags) < 0 ||
		    std::fflush(stdout) != 0)
			fileerr("fwrite error: '%s'\n", "<stdout>");
	}
	if (!expand(&st, buf.in, buf.out, &len, &f) || !endcheck(&st, &f))
		die(&f);
	writeout(outfile, own, buf.out, len);
	return 0;
}
