#include "files/outfile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/util.h"

ssize_t writesome(int fd, const char *p, size_t len)
{
	size_t n = 0;
	while (n < len) {
		ssize_t w = write(fd, p + n, len - n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0 && errno == EAGAIN)
			break;
		if (w <= 0)
			return -1;
		n += static_cast<size_t>(w);
	}
	return static_cast<ssize_t>(n);
}

namespace {

constexpr int NOFD = -1;    // the path leads to no descriptor
constexpr int OTHERFD = -2; // it leads to a descriptor of another process

// A named temporary file, while it exists, for the signal handler.
char tmpname[PATH_MAX];
volatile sig_atomic_t tmpmade;

// Step over the digits at *pp; false if there are none.
bool digits(const char **pp)
{
	uint64_t v;
	return readdec(pp, &v) > 0;
}

// Append s to the n bytes at buf, which holds PATH_MAX; false if it does not fit.
bool append(char *buf, size_t *n, const char *s, size_t len)
{
	if (*n + len >= PATH_MAX)
		return false;
	std::memcpy(buf + *n, s, len);
	*n += len;
	buf[*n] = '\0';
	return true;
}

// Append v in decimal.
bool appendnum(char *buf, size_t *n, unsigned long v)
{
	char d[20], *p = fmtdec(d, v);
	return append(buf, n, p, static_cast<size_t>(d + sizeof d - p));
}

// Copy p's directory into dir, which holds PATH_MAX ("." when p has no
// '/'), and return p's last name, after its last '/'.
const char *split(const char *p, char *dir)
{
	const char *slash = std::strrchr(p, '/');
	if (slash == nullptr) {
		std::memcpy(dir, ".", 2);
		return p;
	}
	size_t n = slash == p ? 1 : static_cast<size_t>(slash - p); // "/name" is in "/"
	std::memcpy(dir, p, n);
	dir[n] = '\0';
	return slash + 1;
}

// Are the n bytes at p this process's ID, as /proc/self names it? (In
// another PID namespace's /proc, that is not what getpid says.)
bool ownpid(const char *p, size_t n)
{
	char self[24];
	ssize_t k = readlink("/proc/self", self, sizeof self);
	return k == static_cast<ssize_t>(n) && std::memcmp(self, p, n) == 0;
}

// Is name, in the directory dir, an entry of a process's descriptor
// directory: dir leading, through any links, "." and "..", to /proc/PID/fd
// or /proc/PID/task/TID/fd (as /proc/self/fd, /proc/thread-self/fd and
// /dev/fd do)? Then return the descriptor if it is this process's own, else
// OTHERFD; NOFD if it is none.
int fdentry(const char *dir, const char *name)
{
	struct statfs fs;
	char real[PATH_MAX];
	if (statfs(dir, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC ||
	    realpath(dir, real) == nullptr)
		return NOFD;
	const char *t = real, *pid = real + 6;
	if (!skipprefix(&t, "/proc/") || !digits(&t))
		return NOFD;
	size_t pidlen = static_cast<size_t>(t - pid);
	const char *task = t;
	if (skipprefix(&t, "/task/") && !digits(&t))
		return NOFD;
	if (t == task + 6 || !skipprefix(&t, "/fd") || *t != '\0')
		return NOFD;
	const char *n = name;
	uint64_t fd;
	if (readdec(&n, &fd) == 0 || *n != '\0' || n - name > 9) // a descriptor is an int
		return NOFD;
	return ownpid(pid, pidlen) ? static_cast<int>(fd) : OTHERFD;
}

// Follow the symbolic links from path into target, and say what is there:
// a descriptor (own), a regular file (hasold), nothing, or something to
// write to directly. A descriptor's entry is a link, or missing when the
// descriptor is closed.
void follow(outplan *o, struct stat *first)
{
	size_t n = std::strlen(o->path);
	if (n >= sizeof o->target) {
		o->direct = true; // too long for any call: opening it says so
		return;
	}
	std::memcpy(o->target, o->path, n + 1);
	for (int hops = 0; hops <= 40; hops++) { // the kernel follows no more either
		char dir[PATH_MAX], to[PATH_MAX];
		const char *name = split(o->target, dir);
		struct stat sb;
		bool there = lstat(o->target, &sb) == 0;
		if (hops == 0 && there)
			*first = sb;
		if (!there || S_ISLNK(sb.st_mode))
			if ((o->own = fdentry(dir, name)) != NOFD) {
				o->direct = o->own == OTHERFD; // opened by its name, as any file
				return;
			}
		if (!there)
			return;
		if (!S_ISLNK(sb.st_mode)) {
			o->hasold = S_ISREG(sb.st_mode);
			o->old = sb;
			o->direct = !o->hasold;
			return;
		}
		ssize_t k = readlink(o->target, to, sizeof to - 1);
		if (k < 0)
			break;
		to[k] = '\0';
		// a relative target is relative to the link's directory
		size_t len = 0;
		if (to[0] == '/' || (dir[0] == '.' && dir[1] == '\0'))
			o->target[0] = '\0';
		else if (!append(o->target, &len, dir, std::strlen(dir)) ||
		         !append(o->target, &len, "/", 1))
			break;
		if (!append(o->target, &len, to, static_cast<size_t>(k)))
			break;
	}
	o->direct = true; // a loop or a link that cannot be read: opening it says why
}

// Are both paths one regular file, links followed? Deleting or truncating
// it would destroy the input; a terminal, device or pipe that both reach
// loses nothing.
bool samefile(const char *a, const char *b)
{
	struct stat sa, sb;
	return stat(a, &sa) == 0 && stat(b, &sb) == 0 && S_ISREG(sa.st_mode) &&
	       sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Write all of p to fd; false on an error.
bool writeall(int fd, const char *p, size_t len)
{
	return writesome(fd, p, len) == static_cast<ssize_t>(len);
}

// Remove the named temporary file, then die of the signal as if not caught.
void droptemp(int sig)
{
	if (tmpmade)
		unlink(tmpname);
	std::raise(sig); // the handler was reset when it was called
}

// The signals that remove the named temporary file before they end the run.
sigset_t caught;

// From now on, every signal that ends the run and can be caught removes the
// named temporary file before it does (SIGXFSZ is ignored, see outstart):
// those sent, the faults, and the real-time ones; a signal the caller
// ignores stays ignored.
void catchsignals()
{
	static bool done;
	if (done)
		return;
	done = true;
	static constexpr int SIGS[] = {SIGINT,  SIGTERM, SIGHUP,   SIGQUIT,   SIGUSR1, SIGUSR2,
	                               SIGALRM, SIGPIPE, SIGXCPU,  SIGVTALRM, SIGPROF, SIGSEGV,
	                               SIGBUS,  SIGABRT, SIGTRAP,  SIGSYS,    SIGILL,  SIGFPE,
	                               SIGIO,   SIGPWR,  SIGSTKFLT};
	struct sigaction sa {};
	sa.sa_handler = droptemp;
	sa.sa_flags = SA_RESETHAND | SA_NODEFER;
	sigemptyset(&caught);
	auto take = [&](int sig) {
		struct sigaction was;
		if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler != SIG_IGN &&
		    sigaction(sig, &sa, nullptr) == 0)
			sigaddset(&caught, sig);
	};
	for (int sig : SIGS)
		take(sig);
	// the real-time ones: sigaction refuses the two that the C library
	// keeps for itself below SIGRTMIN
	for (int sig = 32; sig < _NSIG; sig++)
		take(sig);
}

// Give the unnamed file fd the name to: directly where the kernel lets the
// process that opened it do so (since Linux 6.10), else through its entry in
// /proc, which costs a lookup of this process's entries there.
int linkfd(int fd, const char *to)
{
	if (linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0)
		return 0;
	if (errno != ENOENT) // what an older kernel says when it does not allow it
		return -1;
	char fdpath[32] = "/proc/self/fd/";
	size_t n = 14;
	appendnum(fdpath, &n, static_cast<unsigned long>(fd));
	return linkat(AT_FDCWD, fdpath, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}

// Make a temporary file under a name of its own in dir: link the unnamed
// file fd there, or, if fd is negative, create an empty file. Return the
// descriptor (fd itself if it was given), or -1.
int maketemp(const char *dir, int fd)
{
	catchsignals();
	// A signal that came during the call that makes the file would find
	// tmpmade not yet set: hold them back until it is.
	sigset_t was;
	sigprocmask(SIG_BLOCK, &caught, &was);
	int made = -1;
	for (unsigned long i = 0; i < 100 && made < 0; i++) { // skip names left by killed runs
		size_t n = 0;
		if (!append(tmpname, &n, dir, std::strlen(dir)) ||
		    !append(tmpname, &n, "/.zelto01-", 10) ||
		    !appendnum(tmpname, &n, static_cast<unsigned long>(getpid())) ||
		    !append(tmpname, &n, "-", 1) || !appendnum(tmpname, &n, i) ||
		    !append(tmpname, &n, ".tmp", 4))
			break;
		if (fd < 0)
			made = open(tmpname, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		else if (linkfd(fd, tmpname) == 0)
			made = fd;
		if (made < 0 && errno != EEXIST)
			break;
	}
	tmpmade = made >= 0;
	sigprocmask(SIG_SETMASK, &was, nullptr);
	return made;
}

// Remove the named temporary file, if there is one.
void unmaketemp()
{
	if (tmpmade) {
		tmpmade = 0;
		unlink(tmpname);
	}
}

// Give the named temporary file the name target, replacing whatever is
// there; if that fails, remove it.
bool renametemp(const char *target)
{
	if (rename(tmpname, target) != 0) {
		unmaketemp();
		return false;
	}
	tmpmade = 0;
	return true;
}

// Give the complete unnamed file fd the name target. Whatever is at target
// by now, a file to replace or anything planted there during the run, is
// replaced by a rename, never followed.
bool linkin(const outplan *o, int fd, const char *dir)
{
	if (linkfd(fd, o->target) == 0)
		return true;
	return errno == EEXIST && maketemp(dir, fd) >= 0 && renametemp(o->target);
}

// Write the output into a new file in target's directory, which takes the
// name target only once it is complete: an unnamed file if unnamed and the
// file system has them, since it leaves nothing behind even when the run is
// killed, else a named one. Return FOK when done, else the error; *made is
// false when no new file could be made at all.
ferr replace(const outplan *o, const char *p, size_t len, bool unnamed, bool *made)
{
	char dir[PATH_MAX];
	split(o->target, dir);
	int fd = unnamed ? open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
	if (fd < 0) {
		unnamed = false;
		fd = maketemp(dir, -1);
	}
	if (!(*made = fd >= 0))
		return FOPEN;
	if (o->hasold) { // the owner and group where the process may set them
		if (fchown(fd, o->old.st_uid, o->old.st_gid) != 0)
			(void)!fchown(fd, static_cast<uid_t>(-1), o->old.st_gid);
		(void)!fchmod(fd, o->old.st_mode & 07777);
	}
	bool ok = writeall(fd, p, len);
	bool linked = ok && unnamed && linkin(o, fd, dir);
	ok = close(fd) == 0 && ok; // a delayed write error can show only here
	if (!ok) {
		if (linked) // too late to keep what was there before
			unlink(o->target);
		unmaketemp();
		return FWRITE;
	}
	if (unnamed) // linked in, or not (no /proc to name it by): then once more, named
		return linked ? FOK : replace(o, p, len, false, made);
	return renametemp(o->target) ? FOK : FOPEN;
}

// A partly written regular file sb, open as fd or, if fd is negative, no
// longer: remove it if it is still at target, else cut it back to empty.
void discard(const outplan *o, int fd, const struct stat *sb)
{
	struct stat now;
	bool here =
	        lstat(o->target, &now) == 0 && now.st_dev == sb->st_dev && now.st_ino == sb->st_ino;
	if (here && unlink(o->target) == 0)
		return;
	if (fd >= 0)
		(void)!ftruncate(fd, 0);
	else if (here)
		(void)!truncate(o->target, 0);
}

// Open path, links followed, and write to what it reaches: a device, a
// FIFO, another process's descriptor, or, without bit 2, a file in a
// directory where no new file can be made, which is then truncated and
// written in place (the deletion at the start left nothing there to keep).
ferr inplace(const outplan *o, const char *p, size_t len)
{
	int fd = open(o->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
	if (fd < 0)
		return FOPEN;
	struct stat sb;
	bool regular = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
	bool ok = writeall(fd, p, len);
	if (!ok && regular)
		discard(o, fd, &sb);
	if (close(fd) != 0 && ok) { // a delayed write error can show only here
		ok = false;
		if (regular)
			discard(o, -1, &sb);
	}
	return ok ? FOK : FWRITE;
}

// Write to this process's own descriptor at its offset: as /dev/stdout
// reaches a pipe, a terminal, or a file the shell opened, appending or not.
// If the write fails, what was appended to a regular file is cut off again.
ferr todescriptor(const outplan *o, const char *p, size_t len)
{
	int fl = fcntl(o->own, F_GETFL);
	if (fl < 0 || (fl & O_ACCMODE) == O_RDONLY)
		return FOPEN;
	struct stat sb;
	bool regular = fstat(o->own, &sb) == 0 && S_ISREG(sb.st_mode);
	off_t start = !regular ? 0 : fl & O_APPEND ? sb.st_size : lseek(o->own, 0, SEEK_CUR);
	if (!writeall(o->own, p, len)) {
		// nothing more can be done if this fails
		if (regular && start >= 0)
			(void)!ftruncate(o->own, start);
		return FWRITE;
	}
	return FOK; // the descriptor is not ours to close
}

} // namespace

ferr outstart(outplan *o, const char *outfile, const char *infile, bool keep)
{
	signal(SIGXFSZ, SIG_IGN);
	o->path = outfile;
	o->keep = keep;
	struct stat first {};
	o->own = NOFD;
	o->direct = o->hasold = false;
	follow(o, &first);
	// A kept file is replaced whole, so it may be the input; but a
	// descriptor is written at its offset and never cut to size.
	if (keep && o->own == NOFD)
		return FOK;
	if (samefile(infile, outfile))
		return FSAME;
	if (keep)
		return FOK;
	// A directory or a device such as /dev/null at outfile is left alone.
	if (o->own == NOFD && (S_ISREG(first.st_mode) || S_ISLNK(first.st_mode)) &&
	    unlink(o->path) == 0) {
		std::memcpy(o->target, o->path,
		            std::strlen(o->path) + 1); // follow copied it, so it fits
		o->hasold = o->direct = false;
	}
	return FOK;
}

ferr outwrite(const outplan *o, const char *p, size_t len)
{
	if (o->own >= 0)
		return todescriptor(o, p, len);
	if (!o->direct) {
		bool made;
		ferr e = replace(o, p, len, true, &made);
		// A file kept with bit 2 is never written in place: a write that
		// fails there, or a kill, would lose what it held.
		if (made || o->keep)
			return e;
	}
	return inplace(o, p, len);
}
