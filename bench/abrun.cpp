// Time two commands in turn, A B A B ..., and print the median of the
// pairwise ratios A/B of wall and CPU (user + system) time, and the peak
// resident memory of each. Their output, standard error included, goes to
// /dev/null; a command that fails stops the run. With -u PATH before a
// command, PATH is unlinked in the timed child just before the command is
// executed, so that the command writes to a path that was just unlinked:
// then a side that opens its output with truncation does not wait for the
// blocks of the previous run's output to be freed, and both sides are timed
// alike.
//
//   abrun RUNS [-u PATH] A... -- [-u PATH] B...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct sample {
	double wall, cpu; // seconds
	long rss;         // KiB
};

double seconds(const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; }

// A command and the path to unlink before it, if any.
struct command {
	char **argv;
	const char *fresh;
};

sample runonce(const command &c)
{
	char **argv = c.argv;
	timespec t0, t1;
	clock_gettime(CLOCK_MONOTONIC, &t0);
	pid_t pid = fork();
	if (pid < 0) {
		std::perror("abrun: fork");
		std::exit(1);
	}
	if (pid == 0) {
		int null = open("/dev/null", O_RDWR);
		dup2(null, 0);
		dup2(null, 1);
		dup2(null, 2);
		if (c.fresh != nullptr)
			unlink(c.fresh);
		execvp(argv[0], argv);
		_exit(127);
	}
	int ws;
	rusage ru;
	wait4(pid, &ws, 0, &ru);
	clock_gettime(CLOCK_MONOTONIC, &t1);
	if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
		std::fprintf(stderr, "abrun: '%s' failed\n", argv[0]);
		std::exit(1);
	}
	return {(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9,
	        seconds(ru.ru_utime) + seconds(ru.ru_stime), ru.ru_maxrss};
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	size_t n = v.size();
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
	int sep = 0;
	for (int i = 2; i < argc; i++)
		if (std::strcmp(argv[i], "--") == 0)
			sep = i;
	if (argc < 5 || sep < 3 || sep == argc - 1) {
		std::fprintf(stderr, "usage: abrun RUNS A... -- B...\n");
		return 1;
	}
	int runs = std::atoi(argv[1]);
	argv[sep] = nullptr;
	auto side = [](char **v) {
		if (std::strcmp(v[0], "-u") == 0 && v[1] != nullptr && v[2] != nullptr)
			return command{v + 2, v[1]};
		return command{v, nullptr};
	};
	command a = side(argv + 2), b = side(argv + sep + 1);

	std::vector<double> wall, cpu, awall, bwall;
	long arss = 0, brss = 0;
	for (int i = 0; i < 3; i++) // warm the page cache and the binaries
		runonce(a), runonce(b);
	for (int i = 0; i < runs; i++) {
		sample x = runonce(a), y = runonce(b);
		wall.push_back(x.wall / y.wall);
		// CPU time is counted in whole clock ticks at best; a run with
		// none measured on either side says nothing about the ratio
		if (y.cpu > 0)
			cpu.push_back(x.cpu / y.cpu);
		awall.push_back(x.wall);
		bwall.push_back(y.wall);
		arss = std::max(arss, x.rss);
		brss = std::max(brss, y.rss);
	}
	std::printf("%8.3f %8.3f %9.1f %9.1f %8.2f %8.2f\n", median(wall),
	            cpu.empty() ? 0.0 : median(cpu), median(awall) * 1e6, median(bwall) * 1e6,
	            arss / 1024.0, brss / 1024.0);
	return 0;
}
