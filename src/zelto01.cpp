#include "zelto01.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "expand.h"

namespace {

char inbuf[INLEN];
char outbuf[OUTLEN];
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

// Write the whole output in one request. If the write or the close fails, a
// partly written regular file is removed so that no torn output remains.
void writeout(const char *path, const char *buf, size_t len)
{
	FILE *f = std::fopen(path, "wb");
	if (f == nullptr)
		fileerr("fopen error: '%s'\n", path);
	struct stat sb;
	bool regular = fstat(fileno(f), &sb) == 0 && S_ISREG(sb.st_mode);
	bool ok = std::fwrite(buf, 1, len, f) == len;
	ok = std::fclose(f) == 0 && ok; // the close flushes, so it can fail too
	if (!ok) {
		if (regular)
			unlink(path);
		fileerr("fwrite error: '%s'\n", path);
	}
}

} // namespace

int main(int argc, char **argv)
{
	initstate(&st, 0, 1);
	int32_t mul = 1;
	int32_t flags = 0;
	if (argc > 4)
		flags = setting(argv[4]);
	if (argc > 3)
		mul = setting(argv[3]);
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

	FILE *in = std::fopen(infile, "rb");
	if (in == nullptr)
		fileerr("fopen error: '%s'\n", infile);
	size_t n = std::fread(inbuf, 1, TEXTMAX + 1, in);
	if (std::ferror(in))
		fileerr("fread error: '%s'\n", infile);
	if (n > TEXTMAX)
		fileerr("too large infile: '%s'\n", infile);
	std::fclose(in);
	inbuf[n] = '\0';

	int32_t ofs = startval(inbuf);
	initstate(&st, ofs, mul);
	if (flags & FPRINT)
		std::printf("zelto0=%d, mul=%d, flags=%d\n", ofs, mul, flags);
	size_t len = expand(&st, inbuf, outbuf);
	endcheck(&st);
	writeout(outfile, outbuf, len);
	return 0;
}
