#include "files/infile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr off_t HUGEMIN = 128 << 10; // input size from which the huge page pays

} // namespace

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

const char *const FERRHEAD[] = {"",
                                "fopen error: '",
                                "fread error: '",
                                "fwrite error: '",
                                "too large infile: '",
                                "same file: '"};

ferr readin(const char *path, char *buf, size_t *len, void *huge)
{
	int fd = open(path, O_RDONLY);
	if (fd < 0)
		return FOPEN;
	ferr e = readfd(fd, buf, len, huge);
	close(fd);
	return e;
}

ferr readfd(int fd, char *buf, size_t *len, void *huge)
{
	// Touching a fresh 4 KiB page costs microseconds, and a large run touches
	// hundreds of them; but a huge page costs more to clear than a small
	// input touches.
	struct stat sb;
	if (huge != nullptr &&
	    (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_size >= HUGEMIN))
		madvise(huge, HUGEPAGE, MADV_HUGEPAGE); // only a hint: without it, 4 KiB pages
	ssize_t n = readall(fd, buf, TEXTMAX + 1);      // one byte more shows a file too large
	if (n < 0)
		return FREAD;
	if (static_cast<size_t>(n) > TEXTMAX)
		return FLARGE;
	buf[n] = '\0';
	*len = static_cast<size_t>(n);
	return FOK;
}
