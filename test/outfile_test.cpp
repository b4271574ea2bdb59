// What is left at outfile when things go wrong outside the tool: a file-size
// limit, a directory where no new file can be made, temporary names all
// taken, a link planted during the run, hard and symbolic links with bit 2,
// descriptor links however they are spelled, and each signal that ends the
// run while its named temporary file is there. (Kills at random moments and
// racing runs are in test/outfile-stress, which CI runs.)

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>

#include "proc.h"

namespace {

const std::string example = "zelto0(16);\nzelto1(0,8,1);\nx = zelto2(0,4);\n";
const std::string expanded = "\n\nx = 20;\n";
const std::string big(300, 'x'); // more than the limits below, unlike any message

// Each test runs twice: as the file system here has it, with unnamed
// temporary files, and as on one that has none, where named ones are made.
class Outfile : public TmpDir, public ::testing::WithParamInterface<bool> {
protected:
	pid_t start(std::vector<std::string> args, const how &h)
	{
		if (!GetParam())
			return spawn(ZELTO01, args, h);
		args.insert(args.begin(), ZELTO01);
		return spawn(NOTMPFILE, args, h);
	}
	result run(const std::vector<std::string> &args, rlim_t fsize = RLIM_INFINITY,
	           int outfd = -1)
	{
		how h;
		h.fsize = fsize;
		h.outfd = outfd;
		return finish(start(args, h));
	}
	// Names in dir other than these: a temporary file left behind.
	std::vector<std::string> strays(const fs::path &d, std::vector<std::string> known)
	{
		std::vector<std::string> left;
		for (const auto &e : fs::directory_iterator(d))
			if (std::find(known.begin(), known.end(), e.path().filename()) ==
			    known.end())
				left.push_back(e.path().filename());
		return left;
	}
};

// A file-size limit fails the write like a full disk, with SIGXFSZ at its
// default: no partial output, in a new file, an old one kept, or a file the
// shell opened for appending.
TEST_P(Outfile, FileSizeLimit)
{
	spit(at("in.txt"), big);
	result r = run({"in.txt", "out.txt"}, 100);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "fwrite error: 'out.txt'\n");
	EXPECT_FALSE(fs::exists(at("out.txt")));

	spit(at("out.txt"), "old");
	r = run({"in.txt", "out.txt", "1", "2"}, 100);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(slurp(at("out.txt")), "old");

	// expanding in place on a full disk keeps the input
	r = run({"in.txt", "in.txt", "1", "2"}, 100);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(slurp(at("in.txt")), big);

	spit(at("log"), "kept\n");
	int log = open(at("log").c_str(), O_WRONLY | O_APPEND);
	ASSERT_GE(log, 0);
	r = run({"in.txt", "/dev/stdout"}, 100, log);
	close(log);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "fwrite error: '/dev/stdout'\n");
	EXPECT_EQ(slurp(at("log")), "kept\n");
	EXPECT_EQ(strays(dir, {"in.txt", "out.txt", "log"}), std::vector<std::string>{});
}

// With bit 2 the old outfile is replaced only by a complete new one, which
// keeps its permission bits and owner; a second hard link keeps the old
// content, and a symbolic link stays, the file it leads to replaced.
TEST_P(Outfile, KeepReplaces)
{
	spit(at("in.txt"), example);
	spit(at("out.txt"), "old");
	fs::create_hard_link(at("out.txt"), at("other.txt"));
	ASSERT_EQ(chmod(at("out.txt").c_str(), 0640), 0);
	bool root = geteuid() == 0;
	if (root) {
		ASSERT_EQ(chown(at("out.txt").c_str(), 65534, 65534), 0);
	}
	result r = run({"in.txt", "out.txt", "1", "2"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(slurp(at("out.txt")), expanded);
	EXPECT_EQ(slurp(at("other.txt")), "old");
	struct stat sb;
	ASSERT_EQ(stat(at("out.txt").c_str(), &sb), 0);
	EXPECT_EQ(sb.st_mode & 07777, 0640u);
	EXPECT_EQ(sb.st_nlink, 1u);
	if (root) {
		EXPECT_EQ(sb.st_uid, 65534u);
	}

	fs::create_directory(at("d"));
	spit(at("d/target.txt"), "old");
	fs::create_symlink("d/target.txt", at("link.txt"));
	fs::create_symlink("link.txt", at("via.txt"));
	r = run({"in.txt", "via.txt", "1", "2"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(slurp(at("d/target.txt")), expanded);
	EXPECT_EQ(fs::read_symlink(at("link.txt")), "d/target.txt");
	EXPECT_EQ(fs::read_symlink(at("via.txt")), "link.txt");
	// a failed write leaves the file a link leads to as it was
	spit(at("big.txt"), big);
	r = run({"big.txt", "via.txt", "1", "2"}, 100);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "fwrite error: 'via.txt'\n");
	EXPECT_EQ(slurp(at("d/target.txt")), expanded);
	EXPECT_EQ(strays(at("d"), {"target.txt"}), std::vector<std::string>{});
}

// Where no new file can be made beside outfile, a run without bit 2 writes
// the file in place (its deletion found nothing it could remove) and cuts it
// back to empty when the write fails. With bit 2 the run fails before it
// writes anything: the file, expanded in place or not, and its other hard
// link keep what they held.
TEST_P(Outfile, DirectoryNotWritable)
{
	spit(at("in.txt"), example);
	spit(at("big.txt"), big);
	fs::create_directory(at("ro"));
	spit(at("ro/out.txt"), "old");
	fs::create_hard_link(at("ro/out.txt"), at("ro/other.txt"));
	ASSERT_EQ(chmod(at("ro/out.txt").c_str(), 0666), 0);
	ASSERT_EQ(chmod(at("ro").c_str(), 0555), 0);
	ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
	how h;
	h.uid = geteuid() == 0 ? 65534 : 0; // root may write any directory
	// that user may not reach the build tree: run copies from here
	fs::copy_file(ZELTO01, at("zelto01"));
	fs::copy_file(NOTMPFILE, at("notmpfile"));
	auto start = [&](std::vector<std::string> args, const how &w) {
		if (!GetParam())
			return spawn(at("zelto01").c_str(), args, w);
		args.insert(args.begin(), at("zelto01"));
		return spawn(at("notmpfile").c_str(), args, w);
	};
	struct row {
		std::string in, flags;
		rlim_t fsize;
		int status;
		std::string err, left; // stderr, and ro/out.txt after the run
	};
	const std::string openerr = "fopen error: 'ro/out.txt'\n";
	const row rows[] = {
	        {"in.txt", "0", RLIM_INFINITY, 0, "", expanded},
	        {"big.txt", "0", 100, 1, "fwrite error: 'ro/out.txt'\n", ""},
	        {"in.txt", "2", RLIM_INFINITY, 1, openerr, "old"},
	        {"big.txt", "2", 100, 1, openerr, "old"},
	        {"ro/out.txt", "2", RLIM_INFINITY, 1, openerr, "old"}, // in place
	};
	for (const row &w : rows) {
		std::string what = w.in + " " + w.flags;
		spit(at("ro/out.txt"), "old");
		h.fsize = w.fsize;
		result r = finish(start({w.in, "ro/out.txt", "1", w.flags}, h));
		EXPECT_EQ(r.status, w.status) << what;
		EXPECT_EQ(r.err, w.err) << what;
		EXPECT_EQ(slurp(at("ro/out.txt")), w.left) << what;
		if (w.flags == "2") {
			EXPECT_EQ(slurp(at("ro/other.txt")), "old") << what;
		}
	}
	chmod(at("ro").c_str(), 0755);
}

// When every temporary name a run may try is taken (stale names are what
// killed runs leave), a kept file is not written in place either.
TEST_P(Outfile, TemporaryNamesTaken)
{
	ASSERT_EQ(mkfifo(at("in.fifo").c_str(), 0600), 0);
	for (const char *flags : {"0", "2"}) {
		spit(at("out.txt"), "old");
		fs::remove(at("other.txt"));
		fs::create_hard_link(at("out.txt"), at("other.txt"));
		how h;
		pid_t pid = start({"in.fifo", "out.txt", "1", flags}, h);
		// the run opens its input after it has looked at outfile
		int w = open(at("in.fifo").c_str(), O_WRONLY);
		ASSERT_GE(w, 0);
		std::vector<std::string> taken;
		for (int i = 0; i < 100; i++) {
			taken.push_back(".zelto01-" + std::to_string(pid) + "-" +
			                std::to_string(i) + ".tmp");
			spit(at(taken.back()), "stale");
		}
		ASSERT_EQ(write(w, example.data(), example.size()),
		          static_cast<ssize_t>(example.size()));
		close(w);
		result r = finish(pid);
		bool keep = flags[0] == '2';
		EXPECT_EQ(r.status, keep ? 1 : 0) << flags;
		EXPECT_EQ(r.err, keep ? "fopen error: 'out.txt'\n" : "") << flags;
		EXPECT_EQ(slurp(at("out.txt")), keep ? "old" : expanded) << flags;
		EXPECT_EQ(slurp(at("other.txt")), "old") << flags;
		for (const std::string &t : taken)
			fs::remove(at(t));
	}
}

// A link put at outfile while the run waits for its input is replaced, not
// followed, with bit 2 or without.
TEST_P(Outfile, LinkPlantedDuringTheRun)
{
	ASSERT_EQ(mkfifo(at("in.fifo").c_str(), 0600), 0);
	for (const char *flags : {"0", "2"}) {
		spit(at("victim.txt"), "victim");
		spit(at("out.txt"), "old");
		how h;
		pid_t pid = start({"in.fifo", "out.txt", "1", flags}, h);
		// the run opens its input after it has looked at outfile
		int w = open(at("in.fifo").c_str(), O_WRONLY);
		ASSERT_GE(w, 0);
		fs::remove(at("out.txt"));
		fs::create_symlink("victim.txt", at("out.txt"));
		ASSERT_EQ(write(w, example.data(), example.size()),
		          static_cast<ssize_t>(example.size()));
		close(w);
		result r = finish(pid);
		EXPECT_EQ(r.status, 0) << flags;
		EXPECT_EQ(slurp(at("victim.txt")), "victim") << flags;
		EXPECT_FALSE(fs::is_symlink(at("out.txt"))) << flags;
		EXPECT_EQ(slurp(at("out.txt")), expanded) << flags;
	}
}

// A path that leads, through any links, "." and "..", to one of the
// process's own descriptors is written at the descriptor's offset, and every
// link on the way stays.
TEST_P(Outfile, DescriptorLinkSpellings)
{
	spit(at("in.txt"), example);
	std::string up;
	for (const char *d = dir.c_str(); *d != '\0'; d++)
		if (*d == '/')
			up += "../"; // as many as the directory is deep, and one more
	fs::create_symlink("/proc/self", at("p"));
	fs::create_directory(at("d"));
	fs::create_symlink("/proc/self", at("d/p"));
	struct spelling {
		std::string link; // the text of the link "out", or none: outfile is path itself
		std::string path;
	};
	const spelling spellings[] = {
	        {up + "proc/self/fd/1", "out"},
	        {"/proc/thread-self/fd/1", "out"},
	        {"//proc/self/fd/1", "out"},
	        {"/proc/./self/fd/1", "out"},
	        {"/proc/self/fd/../fd/1", "out"},
	        {"p/fd/1", "out"},
	        {"", "d/p/fd/1"},
	        {"", "/proc/self/fd/../fd/1"},
	        {"", "/dev/fd/1"},
	};
	for (const spelling &s : spellings) {
		std::string what = s.link + " " + s.path;
		fs::remove(at("out"));
		if (!s.link.empty())
			fs::create_symlink(s.link, at("out"));
		spit(at("log"), "kept\n");
		int log = open(at("log").c_str(), O_WRONLY | O_APPEND);
		ASSERT_GE(log, 0);
		result r = run({"in.txt", s.path}, RLIM_INFINITY, log);
		close(log);
		EXPECT_EQ(r.status, 0) << what;
		EXPECT_EQ(r.err, "") << what;
		EXPECT_EQ(slurp(at("log")), "kept\n" + expanded) << what;
		if (!s.link.empty()) {
			EXPECT_TRUE(fs::is_symlink(at("out"))) << what;
			EXPECT_EQ(fs::read_symlink(at("out")), s.link) << what;
		}
	}
	EXPECT_TRUE(fs::is_symlink(at("d/p")));
}

// Every signal that ends the run and can be caught removes the named
// temporary file before the run dies of it. The run is stopped as soon as
// the file is made, so that the signal finds it there.
TEST_P(Outfile, SignalsRemoveTheTemporaryFile)
{
	if (!GetParam())
		GTEST_SKIP() << "an unnamed temporary file has no name to leave behind";
	std::string in = "zelto0(1);zelto3(0xIHHHHHHH);";
	while (in.size() < 1000000)
		in += "zelto4(9) aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n";
	spit(at("in.txt"), in);
	fs::create_directory(at("w"));
	const int sigs[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT,   SIGUSR1,      SIGUSR2,
	                    SIGALRM, SIGPIPE, SIGXCPU,   SIGVTALRM, SIGPROF,      SIGSEGV,
	                    SIGBUS,  SIGABRT, SIGTRAP,   SIGSYS,    SIGILL,       SIGFPE,
	                    SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN,  SIGRTMIN + 7, SIGRTMAX};
	rlimit nocore{0, 0}; // the faults' default action would write a core file
	ASSERT_EQ(setrlimit(RLIMIT_CORE, &nocore), 0);
	for (int sig : sigs) {
		bool found = false;
		for (int round = 0; round < 100 && !found; round++) {
			int fd = inotify_init1(IN_CLOEXEC);
			ASSERT_GE(fd, 0);
			ASSERT_GE(inotify_add_watch(fd, at("w").c_str(), IN_CREATE), 0);
			how h;
			pid_t pid = start({"in.txt", "w/out.txt"}, h);
			pollfd p{fd, POLLIN, 0};
			if (poll(&p, 1, 5000) == 1) {
				kill(pid, SIGSTOP);
				found = !strays(at("w"), {"out.txt"}).empty();
				kill(pid, sig);
				kill(pid, SIGCONT);
			}
			result r = finish(pid);
			close(fd);
			if (found) {
				EXPECT_EQ(r.status, 128 + sig) << "signal " << sig;
			}
			EXPECT_EQ(strays(at("w"), {"out.txt"}), std::vector<std::string>{})
			        << "signal " << sig;
			fs::remove(at("w/out.txt"));
		}
		EXPECT_TRUE(found) << "the run was never caught with its file, for signal " << sig;
	}
}

INSTANTIATE_TEST_SUITE_P(Temporary, Outfile, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "named" : "unnamed"; });

} // namespace
