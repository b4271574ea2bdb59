#include "zelto01.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "expand.h"

namespace {

// The input and the output share one block whose first 2 MiB can be one
// transparent huge page: touching a fresh 4 KiB page costs microseconds, and
// a run touches hundreds of them.
constexpr size_t HUGEPAGE = 2 << 20;
constexpr off_t HUGEMIN = 128 << 10; // input size from which the huge page pays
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

// Read up to max bytes, or to the end of the file; -1 on a read error.
ssize_t readall(int fd, char *p, size_t max)
{
	size_t n = 0;
	while (n < max) {
		ssize_t r = read(fd, p + n, max - n);
		if (r == 0)
			break;
		if (r < 0) {
			if (errno == EINTR)
				continue;
			return -1;
		}
		n += static_cast<size_t>(r);
	}
	return static_cast<ssize_t>(n);
}

// Read infile whole into buf.in, followed by a NUL.
void readin(const char *path)
{
	int fd = open(path, O_RDONLY);
	if (fd < 0)
		fileerr("fopen error: '%s'\n", path);
	// A huge page costs more to clear than a small input touches.
	struct stat sb;
	if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_size >= HUGEMIN)
		madvise(&buf, HUGEPAGE, MADV_HUGEPAGE); // only a hint: without it, 4 KiB pages
	ssize_t n = readall(fd, buf.in, TEXTMAX + 1);   // one byte more shows a file too large
	if (n < 0)
		fileerr("fread error: '%s'\n", path);
	if (static_cast<size_t>(n) > TEXTMAX)
		fileerr("too large infile: '%s'\n", path);
	close(fd);
	buf.in[n] = '\0';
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

	readin(infile);
	if (flags & FPRINT) {
		setstart(&st, startval(buf.in));
		std::printf("zelto0=%d, mul=%d, flags=%d\n", st.ofs, mul, flags);
	}
	size_t len = expand(&st, buf.in, buf.out);
	endcheck(&st);
	writeout(outfile, buf.out, len);
	return 0;
}
