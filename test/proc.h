#ifndef ZELTO_TEST_PROC_H
#define ZELTO_TEST_PROC_H

// Running the programs as processes in a test's own temporary directory.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The bytes of the file p, which must exist: a missing one fails the test,
// so that a moved fixture cannot pass for an empty file.
inline std::string slurp(const fs::path &p)
{
	std::ifstream f(p, std::ios::binary);
	if (!f) {
		ADD_FAILURE() << "no file " << p;
		return "";
	}
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

inline void spit(const fs::path &p, const std::string &text)
{
	std::ofstream f(p, std::ios::binary | std::ios::trunc);
	f << text;
}

struct result {
	int status; // exit status, or 128 + signal
	std::string out;
	std::string err;
};

// A fresh temporary directory per test, removed after it.
class TmpDir : public ::testing::Test {
protected:
	fs::path dir;

	void SetUp() override
	{
		std::string tmpl = (fs::temp_directory_path() / "zelto01-test.XXXXXX").string();
		ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
		dir = tmpl;
	}
	void TearDown() override { fs::remove_all(dir); }

	fs::path at(const std::string &name) const { return dir / name; }

	// How a run is started, beyond its arguments.
	struct how {
		int outfd = -1;                 // its stdout, or a file that the result holds
		rlim_t fsize = RLIM_INFINITY;   // the most a file it writes may hold
		rlim_t as = RLIM_INFINITY;      // the most memory it may map
		bool ignorexfsz = false;        // start it with SIGXFSZ ignored
		uid_t uid = 0;                  // run as this user, if not 0 (the test is root)
		int infd = -1;                  // its stdin, or /dev/null
		int errfd = -1;                 // its stderr, or a file that the result holds
		bool closeout = false;          // start it with stdout closed
		std::vector<std::string> env;   // settings to add to its environment
		std::vector<std::string> unset; // and names to take out of it
	};

	// Start prog in dir with these arguments and nothing on stdin; finish
	// waits for it.
	pid_t spawn(const char *prog, const std::vector<std::string> &args, const how &h) const
	{
		pid_t pid = fork();
		if (pid == 0) {
			int in = h.infd >= 0 ? h.infd : open("/dev/null", O_RDONLY);
			int out = h.outfd >= 0 ? h.outfd
			                       : open(at(".stdout").c_str(),
			                              O_WRONLY | O_CREAT | O_TRUNC, 0666);
			int err = h.errfd >= 0 ? h.errfd
			                       : open(at(".stderr").c_str(),
			                              O_WRONLY | O_CREAT | O_TRUNC, 0666);
			if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
				_exit(127);
			// as a shell starts it, whatever the test runner does
			signal(SIGPIPE, SIG_DFL);
			signal(SIGXFSZ, h.ignorexfsz ? SIG_IGN : SIG_DFL);
			rlimit rl{h.fsize, h.fsize};
			if (h.fsize != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &rl) != 0)
				_exit(127);
			rlimit ra{h.as, h.as};
			if (h.as != RLIM_INFINITY && setrlimit(RLIMIT_AS, &ra) != 0)
				_exit(127);
			if (h.uid != 0 && (setgid(h.uid) != 0 || setuid(h.uid) != 0))
				_exit(127);
			dup2(in, 0);
			dup2(out, 1);
			dup2(err, 2);
			if (h.closeout)
				close(1);
			for (const std::string &u : h.unset)
				unsetenv(u.c_str());
			for (const std::string &e : h.env)
				putenv(const_cast<char *>(e.c_str()));
			std::vector<char *> argv{const_cast<char *>(prog)};
			for (const std::string &a : args)
				argv.push_back(const_cast<char *>(a.c_str()));
			argv.push_back(nullptr);
			execv(prog, argv.data());
			_exit(127);
		}
		return pid;
	}

	result finish(pid_t pid) const
	{
		int ws = 0;
		waitpid(pid, &ws, 0);
		// a stream given a descriptor of the test's own left no file here
		auto taken = [&](const char *name) {
			return fs::exists(at(name)) ? slurp(at(name)) : std::string();
		};
		result r{WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws), taken(".stdout"),
		         taken(".stderr")};
		fs::remove(at(".stdout"));
		fs::remove(at(".stderr"));
		return r;
	}

	// Run prog in dir with these arguments and nothing on stdin. Its stdout
	// goes to a file that the result holds, or to the descriptor outfd if
	// one is given; with fsize, files it writes are limited to that size.
	result runprog(const char *prog, const std::vector<std::string> &args, int outfd = -1,
	               rlim_t fsize = RLIM_INFINITY) const
	{
		how h;
		h.outfd = outfd;
		h.fsize = fsize;
		return finish(spawn(prog, args, h));
	}
};

#endif
