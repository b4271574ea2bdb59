#include "zelto01.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

// Do both paths exist and name one file, links followed?
bool samefile(const char *a, const char *b)
{
	struct stat sa, sb;
	return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
	       sa.st_ino == sb.st_ino;
}

// Delete a stale outfile: a regular file, or a symbolic link itself. A
// directory or a device such as /dev/null at that path is left alone.
void removeold(const char *path)
{
	struct stat sb;
	if (lstat(path, &sb) == 0 && (S_ISREG(sb.st_mode) || S_ISLNK(sb.st_mode)))
		unlink(path);
}

// Write the whole output. If the write or the close fails, a partly written
// regular file is removed so that no torn output remains.
void writeout(const char *path, const char *p, size_t len)
{
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
	if (fd < 0)
		fileerr("fopen error: '%s'\n", path);
	struct stat sb;
	bool regular = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
	bool ok = true;
	while (ok && len > 0) {
		ssize_t w = write(fd, p, len);
		if (w < 0 && errno == EINTR)
			continue;
		ok = w > 0;
		if (ok) {
			p += w;
			len -= static_cast<size_t>(w);
		}
	}
	ok = close(fd) == 0 && ok; // a delayed write error can show only here
	if (!ok) {
		if (regular)
			unlink(path);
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
	// opened, so the file is expanded in place.
	if (!(flags & FKEEP)) {
		if (samefile(infile, outfile))
			fileerr("same file: '%s'\n", outfile);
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
		std::printf("zelto0=%d, mul=%d, flags=%d\n", st.ofs, mul, flags);
	}
	if (!expand(&st, buf.in, buf.out, &len, &f) || !endcheck(&st, &f))
		die(&f);
	writeout(outfile, buf.out, len);
	return 0;
}
