#include "lsp/cpprun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/expand.h"
#include "files/infile.h"
#include "files/outfile.h"

namespace {

void closefd(int *fd)
{
	if (*fd >= 0)
		close(*fd);
	*fd = -1;
}

// Read what fd has into s; false at its end or on an error.
bool drain(int fd, std::string *s)
{
	char buf[65536];
	for (;;) {
		ssize_t n = read(fd, buf, sizeof buf);
		if (n > 0) {
			s->append(buf, static_cast<size_t>(n));
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		return n < 0 && errno == EAGAIN;
	}
}

bool shortage(int e) { return e == EMFILE || e == ENFILE || e == EAGAIN || e == ENOMEM; }

} // namespace

bool startcpp(cpprun *r, const std::vector<std::string> &argv, const std::string &dir,
              std::string input, cpplimits lim, std::string *why, bool *busy)
{
	int pin[2], pout[2], perr[2];
	*busy = false;
	if (pipe2(pin, O_CLOEXEC) != 0)
		return *why = std::strerror(errno), *busy = shortage(errno), false;
	if (pipe2(pout, O_CLOEXEC) != 0) {
		*why = std::strerror(errno);
		*busy = shortage(errno);
		close(pin[0]), close(pin[1]);
		return false;
	}
	if (pipe2(perr, O_CLOEXEC) != 0) {
		*why = std::strerror(errno);
		*busy = shortage(errno);
		close(pin[0]), close(pin[1]), close(pout[0]), close(pout[1]);
		return false;
	}
	std::vector<char *> args;
	for (const std::string &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	// vforked, not forked: the server's memory is not copied for it. Until it
	// runs the driver, the child is in the server's memory, with no handler
	// of the server's to run: system calls only, and its error left here.
	sigset_t all, old;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &old);
	volatile int childerr = 0;
	const char *where = dir.c_str();
	rlimit as{lim.memory, lim.memory}, cpu{lim.cpu, lim.cpu + 1};
	pid_t pid = vfork();
	if (pid == 0) {
		if (dup2(pin[0], 0) < 0 || dup2(pout[1], 1) < 0 || dup2(perr[1], 2) < 0 ||
		    chdir(where) != 0 || setpgid(0, 0) != 0 || // a group of its own, stopped as one
		    setrlimit(RLIMIT_AS, &as) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0) {
			childerr = errno;
			_exit(127);
		}
		signal(SIGPIPE, SIG_DFL); // the server ignores it; cpp need not
		sigprocmask(SIG_SETMASK, &old, nullptr);
		execve(args[0], args.data(), environ);
		childerr = errno;
		_exit(127);
	}
	int e = pid < 0 ? errno : childerr; // a child that failed is reaped by the loop
	sigprocmask(SIG_SETMASK, &old, nullptr);
	close(pin[0]), close(pout[1]), close(perr[1]);
	if (e != 0) {
		*why = std::strerror(e);
		*busy = shortage(e);
		close(pin[1]), close(pout[0]), close(perr[0]);
		return false;
	}
	*r = cpprun{};
	r->pid = pid;
	r->in = pin[1];
	r->out = pout[0];
	r->err = perr[0];
	r->input = std::move(input);
	for (int fd : {r->in, r->out, r->err})
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
	// pipes that hold a whole text where the system allows, so that the
	// buffer and cpp's output pass in few wake-ups
	for (int fd : {r->in, r->out})
		fcntl(fd, F_SETPIPE_SZ, static_cast<int>(INLEN));
	if (r->input.empty())
		closefd(&r->in);
	return true;
}

bool stepcpp(cpprun *r)
{
	if (r->in >= 0 && r->written < r->input.size()) {
		ssize_t n = writesome(r->in, r->input.data() + r->written,
		                      r->input.size() - r->written);
		if (n < 0) // it stopped reading: what it wrote tells why
			closefd(&r->in);
		else
			r->written += static_cast<size_t>(n);
	}
	if (r->in >= 0 && r->written == r->input.size()) {
		closefd(&r->in);
		std::string().swap(r->input);
	}
	if (r->out >= 0 && !drain(r->out, &r->output))
		closefd(&r->out);
	if (r->err >= 0 && !drain(r->err, &r->errors))
		closefd(&r->err);
	if (r->output.size() > TEXTMAX) { // more than the check takes: no need to go on
		r->toolong = true;
		killcpp(r);
		return true;
	}
	if (r->out >= 0 || r->err >= 0 || !r->ended)
		return false;
	killcpp(r); // what it started and left running
	return true;
}

void killcpp(cpprun *r)
{
	if (r->pid > 0) // the driver, its cc1, and whatever else they started
		kill(-r->pid, SIGKILL);
	r->pid = -1;
	closefd(&r->in);
	closefd(&r->out);
	closefd(&r->err);
}

namespace {

int childfds[2] = {-1, -1}; // a byte in for every child that ended

void onchild(int)
{
	int e = errno;
	ssize_t n = write(childfds[1], "", 1); // full: a wake-up is already there
	(void)n;
	errno = e;
}

} // namespace

int watchchildren()
{
	if (pipe2(childfds, O_CLOEXEC | O_NONBLOCK) != 0)
		return -1;
	prctl(PR_SET_CHILD_SUBREAPER, 1);
	struct sigaction sa {};
	sa.sa_handler = onchild;
	sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGCHLD, &sa, nullptr);
	return childfds[0];
}

bool reapcpp(pid_t *pid, int *status)
{
	char buf[256];
	while (childfds[0] >= 0 && read(childfds[0], buf, sizeof buf) > 0) {
	}
	for (;;) {
		*pid = waitpid(-1, status, WNOHANG);
		if (*pid > 0)
			return true;
		if (*pid < 0 && errno == EINTR)
			continue;
		return false;
	}
}
