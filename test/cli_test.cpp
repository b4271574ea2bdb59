// The tool as a process: real files in a fresh temporary directory, the exit
// status, the exact bytes on stderr and stdout, and what is left at outfile.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <optional>

#include "proc.h"

namespace {

class Cli : public TmpDir {
protected:
	result run(const std::vector<std::string> &args) const { return runprog(ZELTO01, args); }

	// One case whole: status, stderr, stdout, and out.txt's bytes or absence.
	void expect(const std::vector<std::string> &args, int status, const std::string &err,
	            const std::string &out, const std::optional<std::string> &outfile)
	{
		result r = run(args);
		std::string what = "args:";
		for (const std::string &a : args)
			what += " '" + a + "'";
		EXPECT_EQ(r.status, status) << what;
		EXPECT_EQ(r.err, err) << what;
		EXPECT_EQ(r.out, out) << what;
		if (outfile) {
			EXPECT_TRUE(fs::exists(at("out.txt"))) << what;
			EXPECT_EQ(slurp(at("out.txt")), *outfile) << what;
		} else {
			EXPECT_FALSE(fs::exists(fs::symlink_status(at("out.txt")))) << what;
		}
	}
};

const std::string example = "zelto0(16);\nzelto1(0,8,1);\nx = zelto2(0,4);\n";
const std::string expanded = "\n\nx = 20;\n";

struct clicase {
	std::optional<std::string> in; // in.txt, or none
	const char *old;               // out.txt before the run, or none
	std::vector<std::string> args;
	int status;
	std::string err;
	std::string out;
	std::optional<std::string> outfile;
};

const std::string usage = "usage>zelto01 infile outfile\n";
const std::string settings = "zelto0=16, mul=1, flags=1\n";

// clang-format off
const clicase clicases[] = {
	// usage: nothing is touched
	{"x", "old", {}, 1, usage, "", "old"},
	{"x", "old", {"in.txt"}, 1, usage, "", "old"},
	// the version, on its own; a file of that name still takes an outfile
	{"x", "old", {"--version"}, 0, "", "zelto01 " ZELTO_VERSION "\n", "old"},
	{"x", "old", {"--version", "out.txt"}, 1, "fopen error: '--version'\n", "", std::nullopt},
	// a plain run, and its settings
	{example.c_str(), "old", {"in.txt", "out.txt"}, 0, "", "", expanded},
	{example.c_str(), nullptr, {"in.txt", "out.txt", "1"}, 0, "", "", expanded},
	{example.c_str(), nullptr, {"in.txt", "out.txt", "1", "1"}, 0, "", settings, expanded},
	{example.c_str(), nullptr, {"in.txt", "out.txt", "17", "1x", "extra", "more"}, 0, "", settings,
	 expanded},
	{example.c_str(), "old", {"in.txt", "out.txt", "1", "7"}, 0, "", "zelto0=16, mul=1, flags=7\n",
	 expanded},
	{example.c_str(), nullptr, {"in.txt", "out.txt", "2", "1"}, 1, "zelto01: error: stkp[0] != 0\n",
	 "zelto0=16, mul=2, flags=1\n", std::nullopt},
	{"", nullptr, {"in.txt", "out.txt", "", "1"}, 0, "", "zelto0=0, mul=-48, flags=1\n", ""},
	{"", nullptr, {"in.txt", "out.txt", "\xff", "1"}, 0, "", "zelto0=0, mul=207, flags=1\n", ""},
	{"", nullptr, {"in.txt", "out.txt"}, 0, "", "", ""},
	// failures write nothing; the stale outfile is gone unless flags has bit 2
	{std::nullopt, "old", {"in.txt", "out.txt"}, 1, "fopen error: 'in.txt'\n", "", std::nullopt},
	{std::nullopt, "old", {"in.txt", "out.txt", "1", "2"}, 1, "fopen error: 'in.txt'\n", "", "old"},
	{example.c_str(), "old", {"in.txt", "out.txt", "0"}, 1, "zelto2: error: stkp[0] < 0\n", "",
	 std::nullopt},
	{example.c_str(), "old", {"in.txt", "out.txt", "0", "3"}, 1, "zelto2: error: stkp[0] < 0\n",
	 "zelto0=16, mul=0, flags=3\n", "old"},
	{"zelto0(1 2);", "old", {"in.txt", "out.txt", "1", "1"}, 2, "getnum: error: '2'\n", "",
	 std::nullopt},
	{"a zelto4(\n) b", "old", {"in.txt", "out.txt", "1", "3"}, 2, "getnum: error: '\n'\n",
	 "zelto0=0, mul=1, flags=3\n", "old"},
	{"a zelto4(\n) b", "old", {"in.txt", "out.txt", "1", "6"}, 2, "getnum: error: '\n'\n", "",
	 "old"},
	{"zelto3(", nullptr, {"in.txt", "out.txt"}, 2, std::string("getnum: error: '\0'\n", 19), "",
	 std::nullopt},
	{"zelto1(7,0,0);", nullptr, {"in.txt", "out.txt"}, 1, "zelto1: error: idx=7\n", "", std::nullopt},
	{"zelto3(2);zelto4(2)", nullptr, {"in.txt", "out.txt"}, 1, "zelto4: error: i=2 (sz=2)\n", "",
	 std::nullopt},
	{"x", nullptr, {"in.txt", "nodir/out.txt"}, 1, "fopen error: 'nodir/out.txt'\n", "",
	 std::nullopt},
	// the text ends at the first NUL
	{std::string("ab\0cd", 5), nullptr, {"in.txt", "out.txt"}, 0, "", "", "ab"},
};
// clang-format on

TEST_F(Cli, Table)
{
	for (const clicase &c : clicases) {
		fs::remove(at("in.txt"));
		fs::remove(at("out.txt"));
		if (c.in)
			spit(at("in.txt"), *c.in);
		if (c.old != nullptr)
			spit(at("out.txt"), c.old);
		expect(c.args, c.status, c.err, c.out, c.outfile);
	}
}

TEST_F(Cli, EmbeddedNulEndsTheText)
{
	spit(at("in.txt"), std::string("ab\0zelto2(9)", 12));
	expect({"in.txt", "out.txt"}, 0, "", "", "ab");
}

TEST_F(Cli, SizeLimit)
{
	spit(at("in.txt"), std::string(1048573, 'z'));
	expect({"in.txt", "out.txt"}, 0, "", "", std::string(1048573, 'z'));
	spit(at("in.txt"), std::string(1048574, 'z'));
	spit(at("out.txt"), "old");
	expect({"in.txt", "out.txt"}, 1, "too large infile: 'in.txt'\n", "", std::nullopt);
	spit(at("out.txt"), "old");
	expect({"in.txt", "out.txt", "1", "2"}, 1, "too large infile: 'in.txt'\n", "", "old");
}

TEST_F(Cli, OutputLargerThanTheInputBuffer)
{
	std::string in = "zelto0(2147483648);zelto3(1);";
	std::string want;
	while (in.size() + 8 <= 1048573) {
		in += "zelto4()";
		want += "-2147483648";
	}
	spit(at("in.txt"), in);
	expect({"in.txt", "out.txt"}, 0, "", "", want);
	EXPECT_GT(want.size(), 1048576u);
}

// At maximum size: deep truth forms and long runs read without exhausting
// the process stack.
TEST_F(Cli, DeepNestingAtMaximumSize)
{
	const size_t levels = (1048573 - 30) / 9;
	std::string t = "zelto0(";
	for (size_t i = 0; i < levels; i++)
		t += "((";
	t += "7";
	for (size_t i = 0; i < levels; i++)
		t += "!=0)&1)";
	t += ");zelto3(2);zelto4(0)";
	ASSERT_LE(t.size(), 1048573u);
	spit(at("in.txt"), t);
	expect({"in.txt", "out.txt"}, 0, "", "", "1");

	// over half a million openings that never close: the reading falls
	// back to the outermost "(" and refuses it
	std::string open = "zelto3(";
	while (open.size() + 4 <= 1048573)
		open += "((";
	spit(at("in.txt"), open + "5)");
	expect({"in.txt", "out.txt"}, 2, "getnum: error: '('\n", "", std::nullopt);

	spit(at("in.txt"), "zelto3(" + std::string(1048550, ' ') + "5);zelto4(4)");
	expect({"in.txt", "out.txt"}, 0, "", "", "4");
	spit(at("in.txt"), "zelto3(" + std::string(1048550, '+') + "5);zelto4(4)");
	expect({"in.txt", "out.txt"}, 0, "", "", "4");
	spit(at("in.txt"), "zelto3(" + std::string(1048550, '0') + "5);zelto4(4)");
	expect({"in.txt", "out.txt"}, 0, "", "", "4");
}

TEST_F(Cli, ReadErrorOnADirectory)
{
	fs::create_directory(at("in.txt"));
	expect({"in.txt", "out.txt"}, 1, "fread error: 'in.txt'\n", "", std::nullopt);
}

TEST_F(Cli, SameFile)
{
	spit(at("in.txt"), example);
	fs::create_symlink("in.txt", at("link.txt"));
	for (const char *out : {"in.txt", "./in.txt", "link.txt"}) {
		result r = run({"in.txt", out});
		EXPECT_EQ(r.status, 1) << out;
		EXPECT_EQ(r.err, std::string("same file: '") + out + "'\n");
		EXPECT_EQ(slurp(at("in.txt")), example) << out;
	}
	EXPECT_TRUE(fs::is_symlink(at("link.txt")));
	// a descriptor onto the input is written at its offset and never cut
	// to size, so it is refused with bit 2 as well
	fs::create_symlink("/proc/self/fd/1", at("stdout"));
	int fd = open(at("in.txt").c_str(), O_RDWR); // inherited: no O_CLOEXEC
	ASSERT_GE(fd, 0);
	std::string self = "/proc/self/fd/" + std::to_string(fd);
	for (const char *flags : {"0", "2"})
		for (const std::string &out : {std::string("stdout"), self}) {
			std::string what = out + " " + flags;
			result r = runprog(ZELTO01, {"in.txt", out, "1", flags}, fd);
			EXPECT_EQ(r.status, 1) << what;
			EXPECT_EQ(r.err, "same file: '" + out + "'\n") << what;
			EXPECT_EQ(slurp(at("in.txt")), example) << what;
		}
	close(fd);
	// with bit 2 the file is expanded in place
	result r = run({"in.txt", "link.txt", "1", "2"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(slurp(at("in.txt")), expanded);
}

// A byte of a path or an argument that a terminal would act on is shown as
// \xNN, each byte of a control or of a character that reorders the line in
// UTF-8 too; other bytes, valid UTF-8 or not, stay as they are, and so do
// the syntax message's line break and NUL.
TEST_F(Cli, ControlBytesEscaped)
{
	struct row {
		std::string path, shown;
	};
	const row paths[] = {
	        {"x\e]0;t\a\e[2J\rY", "x\\x1b]0;t\\x07\\x1b[2J\\x0dY"},
	        {"a\nfopen error: 'b'", "a\\x0afopen error: 'b'"},
	        {"c1\x9b"
	         "2J\xc2\x9b\x7f",
	         "c1\\x9b2J\\xc2\\x9b\\x7f"},
	        {"tab\there \xe2\x80\x9b \xc3\xa9 \xff\xc2",
	         "tab\there \xe2\x80\x9b \xc3\xa9 \xff\xc2"},
	        // what reorders or splits the line, byte for byte; U+FEFF stays
	        {"bidi\xe2\x80\xaes \xe2\x80\x8f \xe2\x80\xa8 \xe2\x81\xa6 \xef\xbb\xbf",
	         "bidi\\xe2\\x80\\xaes \\xe2\\x80\\x8f \\xe2\\x80\\xa8 \\xe2\\x81\\xa6 "
	         "\xef\xbb\xbf"},
	};
	for (const row &p : paths) {
		// infile: it cannot be opened, read, or is too large
		expect({p.path, "out.txt"}, 1, "fopen error: '" + p.shown + "'\n", "",
		       std::nullopt);
		fs::create_directory(at(p.path));
		expect({p.path, "out.txt"}, 1, "fread error: '" + p.shown + "'\n", "",
		       std::nullopt);
		fs::remove(at(p.path));
		spit(at(p.path), std::string(1048574, 'z'));
		expect({p.path, "out.txt"}, 1, "too large infile: '" + p.shown + "'\n", "",
		       std::nullopt);
		// outfile: the same file, or one that cannot be made
		expect({p.path, p.path}, 1, "same file: '" + p.shown + "'\n", "", std::nullopt);
		fs::remove(at(p.path));
		spit(at("in.txt"), "x");
		expect({"in.txt", p.path + "/out.txt"}, 1,
		       "fopen error: '" + p.shown + "/out.txt'\n", "", std::nullopt);
	}
	const row args[] = {
	        {"\e[2J", "\\x1b"},   {"\r", "\\x0d"},
	        {"\x9b", "\\x9b"},    {"\x7f", "\\x7f"},
	        {"\xc2\x9b", "\xc2"}, // the refused byte alone is no control
	        {"\n", "\n"},         {std::string(1, '\0'), std::string(1, '\0')},
	};
	for (const row &a : args) {
		spit(at("in.txt"), "zelto4(" + a.path + ")");
		expect({"in.txt", "out.txt"}, 2, "getnum: error: '" + a.shown + "'\n", "",
		       std::nullopt);
	}
}

// Read what is in the pipe's read end once its write end is closed.
std::string drain(int fds[2])
{
	close(fds[1]);
	std::string got;
	char chunk[4096];
	for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
		got.append(chunk, static_cast<size_t>(n));
	close(fds[0]);
	return got;
}

// A link to one of the process's own descriptors, as /dev/stdout is, stays
// in place, and the output goes to that descriptor: a file, a pipe, or a
// file opened for appending.
TEST_F(Cli, LinkToOwnDescriptor)
{
	spit(at("in.txt"), example);
	fs::create_symlink("/proc/self/fd/1", at("out"));
	fs::create_symlink("out", at("via"));
	auto survives = [&] {
		EXPECT_TRUE(fs::is_symlink(at("out")));
		EXPECT_EQ(fs::read_symlink(at("out")), "/proc/self/fd/1");
	};
	for (const char *out : {"out", "via"}) {
		result r = run({"in.txt", out});
		EXPECT_EQ(r.status, 0) << out;
		EXPECT_EQ(r.err, "") << out;
		EXPECT_EQ(r.out, expanded) << out;
		survives();
	}
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	result r = runprog(ZELTO01, {"in.txt", "out"}, fds[1]);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(drain(fds), expanded);
	survives();

	spit(at("log"), "kept\n");
	int log = open(at("log").c_str(), O_WRONLY | O_APPEND);
	ASSERT_GE(log, 0);
	r = runprog(ZELTO01, {"in.txt", "out", "1", "1"}, log);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(slurp(at("log")), "kept\n" + settings + expanded);
	// a failed write takes back what it appended, and only that
	r = runprog(ZELTO01, {"in.txt", "out"}, log, slurp(at("log")).size() + 3);
	close(log);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "fwrite error: 'out'\n");
	EXPECT_EQ(slurp(at("log")), "kept\n" + settings + expanded);
	survives();

	// a failed run leaves the link too, and a descriptor that is not open
	// cannot be written
	r = run({"in.txt", "out", "0"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	survives();
	fs::create_symlink("/proc/self/fd/7", at("seven"));
	r = run({"in.txt", "seven"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "fopen error: 'seven'\n");
	EXPECT_TRUE(fs::is_symlink(at("seven")));
}

// A write that fails through a link leaves the link, and the file it leads
// to as it was.
TEST_F(Cli, FailedWriteThroughALink)
{
	spit(at("in.txt"), std::string(300, 'x')); // more than the limit, unlike the message
	spit(at("target.txt"), "old");
	fs::create_symlink("target.txt", at("out.txt"));
	result r = runprog(ZELTO01, {"in.txt", "out.txt", "1", "2"}, -1, 100);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "fwrite error: 'out.txt'\n");
	EXPECT_EQ(slurp(at("target.txt")), "old");
	EXPECT_TRUE(fs::is_symlink(at("out.txt")));
	// a plain outfile is removed as before
	fs::remove(at("out.txt"));
	r = runprog(ZELTO01, {"in.txt", "out.txt"}, -1, 100);
	EXPECT_EQ(r.status, 1);
	EXPECT_FALSE(fs::exists(at("out.txt")));
}

// The settings line is written before the pass; if it cannot be, the run
// stops before any output is written.
TEST_F(Cli, SettingsLineLost)
{
	spit(at("in.txt"), example);
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	close(fds[0]);
	spit(at("out.txt"), "old");
	result r = runprog(ZELTO01, {"in.txt", "out.txt", "1", "1"}, fds[1]);
	close(fds[1]);
	EXPECT_EQ(r.status, 128 + SIGPIPE);
	EXPECT_FALSE(fs::exists(at("out.txt")));
}

TEST_F(Cli, DeletesOnlyFilesAndLinks)
{
	spit(at("in.txt"), example);
	spit(at("target.txt"), "target");
	fs::create_symlink("target.txt", at("out.txt"));
	// a failed run removes the link itself, not what it points to
	expect({"in.txt", "out.txt", "0"}, 1, "zelto2: error: stkp[0] < 0\n", "", std::nullopt);
	EXPECT_EQ(slurp(at("target.txt")), "target");

	fs::create_symlink("nowhere", at("out.txt"));
	expect({"in.txt", "out.txt"}, 0, "", "", expanded);
	EXPECT_FALSE(fs::is_symlink(at("out.txt")));

	fs::remove(at("out.txt"));
	fs::create_directory(at("out.txt"));
	result r = run({"in.txt", "out.txt"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "fopen error: 'out.txt'\n");
	EXPECT_TRUE(fs::is_directory(at("out.txt")));
	fs::remove(at("out.txt"));

	ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
	r = run({"in.txt", "fifo", "0"});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(fs::is_fifo(at("fifo")));
}

// Device nodes made here, never the machine's own: a null device keeps
// existing and takes the output; a full device fails the write.
TEST_F(Cli, DeviceNodes)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "making device nodes needs root";
	spit(at("in.txt"), example);
	ASSERT_EQ(mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
	ASSERT_EQ(mknod(at("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
	int fd = open(at("null").c_str(), O_WRONLY);
	if (fd < 0)
		GTEST_SKIP() << "device nodes cannot be opened here (a nodev mount?)";
	close(fd);

	result r = run({"in.txt", "null"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(fs::is_character_file(at("null")));
	r = run({"in.txt", "null", "0"});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(fs::is_character_file(at("null")));

	r = run({"in.txt", "full"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "fwrite error: 'full'\n");
	EXPECT_TRUE(fs::is_character_file(at("full")));
	// a device reached by both paths loses nothing: no "same file"
	r = run({"null", "null"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	// the settings line on a full standard output
	int full = open(at("full").c_str(), O_WRONLY);
	ASSERT_GE(full, 0);
	for (const char *flags : {"1", "3"}) {
		spit(at("out.txt"), "old");
		r = runprog(ZELTO01, {"in.txt", "out.txt", "1", flags}, full);
		EXPECT_EQ(r.status, 1) << flags;
		EXPECT_EQ(r.err, "fwrite error: '<stdout>'\n") << flags;
		bool kept = flags[0] == '3';
		EXPECT_EQ(fs::exists(at("out.txt")), kept) << flags;
		if (kept) {
			EXPECT_EQ(slurp(at("out.txt")), "old") << flags;
		}
	}
	close(full);
	// an empty output writes nothing, so even a full device takes it
	spit(at("empty.txt"), "");
	r = run({"empty.txt", "full"});
	EXPECT_EQ(r.status, 0);
}

} // namespace
