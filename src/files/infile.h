#ifndef ZELTO_INFILE_H
#define ZELTO_INFILE_H

#include <sys/types.h>

#include <cstddef>

#include "engine/expand.h"

// Reading infile, as both programs do (and the check's reading of the files
// a line marker names).

// The input buffer: the text, its NUL, and one byte more so that a read of
// TEXTMAX + 1 bytes shows that the file is too large.
constexpr size_t INLEN = 1048576;
static_assert(INLEN >= TEXTMAX + 2);

constexpr size_t HUGEPAGE = 2 << 20; // a transparent huge page

// Why a file cannot be used. A front end prints the message's head, the
// path and "'", as in "fopen error: 'in.s'".
enum ferr { FOK, FOPEN, FREAD, FWRITE, FLARGE, FSAME };
extern const char *const FERRHEAD[]; // by ferr: "fopen error: '" and so on

// Read the file at path whole into buf, which holds INLEN bytes, and store a
// NUL behind it; *len gets the number of bytes read. On failure, return why;
// else FOK. If huge is not null, the 2 MiB block it points to, aligned to
// that size, is backed by a huge page when the input is large enough to pay
// for it.
[[nodiscard]] ferr readin(const char *path, char *buf, size_t *len, void *huge);

// The same, from the open descriptor fd, which is left open.
[[nodiscard]] ferr readfd(int fd, char *buf, size_t *len, void *huge);

// Read up to max bytes from fd into p, or to the end of the file, reading
// again after a signal; the bytes read, or -1 on a read error.
ssize_t readall(int fd, char *p, size_t max);

#endif
