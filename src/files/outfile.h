#ifndef ZELTO_OUTFILE_H
#define ZELTO_OUTFILE_H

#include <sys/stat.h>

#include <climits>
#include <cstddef>

#include "files/infile.h"

// Writing outfile: the whole output or nothing, whatever happens outside.

// What outstart found at outfile, for outwrite.
struct outplan {
	const char *path;      // outfile as given
	bool keep;             // bit 2: what is at outfile stays until the output replaces it
	char target[PATH_MAX]; // the name the output takes: path, or where its links lead
	int own;               // the descriptor path leads to: -1 none, -2 another process's
	bool direct;           // open path and write to what is there, as it is
	bool hasold;           // a regular file is at target, to be replaced:
	struct stat old;       // this one, whose owner and permission bits the new file keeps
};

// Look at outfile before the input is read, and ignore SIGXFSZ so that a
// file-size limit is a write error like any other. Refuse an outfile that
// is infile, unless keep is set and outfile is no descriptor (a kept file is
// replaced whole). Without keep, delete a regular file or symbolic link at
// outfile so that a failed run leaves no stale output; a link that leads to
// a descriptor, as /dev/stdout does, stays. Return why outfile cannot be
// used, or FOK.
[[nodiscard]] ferr outstart(outplan *o, const char *outfile, const char *infile, bool keep);

// Write the len bytes at p to the outfile that outstart looked at. A regular
// file is replaced in one step by a new one made in its directory, so that
// outfile holds either what it held before or the complete output; a
// device, FIFO, socket or descriptor gets the bytes directly. Where no new
// file can be made, a kept file fails the run untouched; without keep the
// file is written in place. On failure, nothing of the output survives in a
// regular file, and the error is returned as by outstart.
[[nodiscard]] ferr outwrite(const outplan *o, const char *p, size_t len);

// Write what fd takes now of the len bytes at p, writing again after a
// signal and stopping where a descriptor that does not block is full: the
// bytes written, or -1 on a write error.
ssize_t writesome(int fd, const char *p, size_t len);

#endif
