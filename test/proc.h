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

inline std::string slurp(const fs::path &p)
{
	std::ifstream f(p, std::ios::binary);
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

	// Run prog in dir with these arguments and nothing on stdin. Its stdout
	// goes to a file that the result holds, or to the descriptor outfd if
	// one is given; with fsize, files it writes are limited to that size and
	// a write beyond fails.
	result runprog(const char *prog, const std::vector<std::string> &args, int outfd = -1,
	               rlim_t fsize = RLIM_INFINITY) const
	{
		fs::path outp = at(".stdout"), errp = at(".stderr");
		pid_t pid = fork();
		if (pid == 0) {
			int in = open("/dev/null", O_RDONLY);
			int out = outfd >= 0
			                  ? outfd
			                  : open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			int err = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
				_exit(127);
			signal(SIGPIPE,
			       SIG_DFL); // as a shell starts it, whatever the test runner does
			rlimit rl{fsize, fsize};
			if (fsize != RLIM_INFINITY && (setrlimit(RLIMIT_FSIZE, &rl) != 0 ||
			                               signal(SIGXFSZ, SIG_IGN) == SIG_ERR))
				_exit(127);
			dup2(in, 0);
			dup2(out, 1);
			dup2(err, 2);
			std::vector<char *> argv{const_cast<char *>(prog)};
			for (const std::string &a : args)
				argv.push_back(const_cast<char *>(a.c_str()));
			argv.push_back(nullptr);
			execv(prog, argv.data());
			_exit(127);
		}
		int ws = 0;
		waitpid(pid, &ws, 0);
		result r{WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws), slurp(outp),
		         slurp(errp)};
		fs::remove(outp);
		fs::remove(errp);
		return r;
	}
};

#endif
