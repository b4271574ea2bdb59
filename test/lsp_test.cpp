// What the editor's server computes where faults hide: positions in the
// client's units and the edits made in them, the preprocessor's command
// made from a database entry, and paths and URIs.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

#include "lsp/flags.h"
#include "lsp/message.h"
#include "lsp/reply.h"
#include "lsp/text.h"
#include "lsp/transport.h"
#include "lsp/trust.h"

namespace {

doctext doc(const std::string &s)
{
	doctext d;
	d.text = s;
	indextext(&d);
	return d;
}

lspos at(int64_t line, int64_t character) { return {line, character, true}; }

// Positions as bytes of the text, in both encodings, on a line with a
// character above U+FFFF (4 bytes, 2 UTF-16 units), one of 2 bytes, a tab
// and CR-LF; past a line's end, the end of its text.
TEST(Text, Offsets)
{
	doctext d = doc("ab\r\n\xc3\xa9\xf0\x9f\x98\x80\tz\r\nlast");
	// clang-format off
	struct { int64_t line, character; bool utf8; bool ok; size_t offset; } rows[] = {
		{0, 0, true, true, 0}, {0, 2, true, true, 2}, {0, 3, true, true, 2}, // not into "\r\n"
		{1, 0, false, true, 4}, {1, 1, false, true, 6},   // after the é
		{1, 2, false, true, 10}, {1, 3, false, true, 10},  // after the emoji, or inside it
		{1, 4, false, true, 11}, {1, 5, false, true, 12}, {1, 9, false, true, 12},
		{1, 6, true, true, 10}, {1, 8, true, true, 12},
		{2, 4, false, true, 18}, {2, 99, true, true, 18},
		{3, 0, true, false, 0},                             // past the last line
	};
	// clang-format on
	for (const auto &r : rows) {
		size_t o = 0;
		bool ok = offset(&d, at(r.line, r.character), r.utf8, &o);
		EXPECT_EQ(ok, r.ok) << r.line << ":" << r.character;
		if (ok) {
			EXPECT_EQ(o, r.offset)
			        << r.line << ":" << r.character << " utf8 " << r.utf8;
		}
	}
	const char *l1 = d.text.data() + 4;
	EXPECT_EQ(units(l1, l1 + 6, false), 3u); // é 1, the emoji 2
	EXPECT_EQ(units(l1, l1 + 6, true), 6u);
	EXPECT_EQ(lineend(d.text.data(), d.text.data() + 4), d.text.data() + 2);
}

// Changes in order, in UTF-16 units, the line index kept; a range that
// ends past the text ends at its end, one that starts past it is refused.
TEST(Text, Changes)
{
	doctext d = doc("zelto0(0);\r\n/* \xf0\x9f\x98\x80 */ zelto2(0)\r\n");
	// clang-format off
	struct { int64_t l0, c0, l1, c1; const char *text; bool ok; const char *want; } rows[] = {
		{1, 9, 1, 15, "zelto4", true, "zelto0(0);\r\n/* \xf0\x9f\x98\x80 */ zelto4(0)\r\n"},
		{1, 3, 1, 5, "", true, "zelto0(0);\r\n/*  */ zelto4(0)\r\n"},
		{0, 10, 1, 0, "\n", true, "zelto0(0);\n/*  */ zelto4(0)\r\n"},
		{1, 16, 7, 0, "", true, "zelto0(0);\n/*  */ zelto4(0)"},
		{5, 0, 5, 0, "x", false, "zelto0(0);\n/*  */ zelto4(0)"},
		{1, 4, 1, 2, "x", false, "zelto0(0);\n/*  */ zelto4(0)"}, // ends before it starts
	};
	// clang-format on
	for (const auto &r : rows) {
		change c{true, {at(r.l0, r.c0), at(r.l1, r.c1), true}, r.text};
		EXPECT_EQ(apply(&d, c, false), r.ok) << r.want;
		EXPECT_EQ(d.text, r.want);
		EXPECT_EQ(d.starts, doc(d.text).starts);
	}
	EXPECT_TRUE(apply(&d, change{false, {}, "whole\n"}, true));
	EXPECT_EQ(d.text, "whole\n");
	EXPECT_EQ(d.starts, (std::vector<size_t>{0, 6}));
}

// Many changes in one didChange, made on pieces at once, against each made
// on the whole text in turn: the same text, in both encodings, with lines
// made and removed, CR-LF, characters of 2 and 4 bytes and ranges past a
// line's end or the text's.
TEST(Text, ManyChanges)
{
	const char *bits[] = {"",          "a",    "\n",  "\r\n", "\xc3\xa9", "\xf0\x9f\x98\x80",
	                      "zelto2(0)", "\n\n", "\xff"};
	uint32_t seed = 12345;
	auto rnd = [&](uint32_t n) {
		seed = seed * 1103515245u + 12345u;
		return (seed >> 8) % n;
	};
	for (int round = 0; round < 300; round++) {
		bool utf8 = round % 2 == 0;
		std::string text;
		for (int k = rnd(40); k > 0; k--)
			text += bits[rnd(9)];
		doctext want = doc(text), got = doc(text);
		std::vector<change> cs;
		bool ok = true;
		for (int k = 1 + rnd(30); k > 0 && ok; k--) {
			change c{rnd(20) != 0, {}, bits[rnd(9)]};
			int64_t lines = static_cast<int64_t>(want.starts.size());
			c.range.start = at(rnd(static_cast<uint32_t>(lines + 1)), rnd(12));
			c.range.end = rnd(3) == 0 ? c.range.start
			                          : at(c.range.start.line + rnd(3), rnd(12));
			c.range.ok = true;
			cs.push_back(c);
			// each in turn, as the text stands: offsets found line by line
			size_t a, b;
			if (!c.ranged) {
				want.text = c.text;
			} else if (!offset(&want, c.range.start, utf8, &a)) {
				ok = false;
			} else {
				if (!offset(&want, c.range.end, utf8, &b))
					b = want.text.size();
				if (b < a)
					ok = false;
				else
					want.text.replace(a, b - a, c.text);
			}
			indextext(&want);
		}
		EXPECT_EQ(applyall(&got, cs.data(), cs.size(), utf8), ok) << round;
		if (ok) {
			EXPECT_EQ(got.text, want.text) << round;
			EXPECT_EQ(got.starts, want.starts) << round;
		} else {
			EXPECT_EQ(got.text, text) << round; // as it was
		}
	}
}

TEST(Flags, Words)
{
	// clang-format off
	struct { const char *line; std::vector<std::string> words; } rows[] = {
		{"cc -c a.S", {"cc", "-c", "a.S"}},
		{"  cc\t'-DN=a b'  \"-DQ=\\\"q\\\"\" x\\ y ", {"cc", "-DN=a b", "-DQ=\"q\"", "x y"}},
		{"cc '' \"\"", {"cc", "", ""}},
		{"cc 'open", {"cc", "open"}},
	};
	// clang-format on
	for (const auto &r : rows)
		EXPECT_EQ(splitcommand(r.line), r.words) << r.line;
	EXPECT_EQ(cmdlinedefs({"cc", "-DA", "-DB=2", "-D", "C=x y", "-UD", "-DF(x)=x+1"}),
	          "#define A 1\n#define B 2\n#define C x y\n#define F(x) x+1\n");
}

// A temporary directory of the test's own, removed at its end.
struct tempdir {
	std::string d;
	explicit tempdir(const std::string &in = "/tmp")
	{
		std::string tmpl = in + "/zelto01-lsp-test-XXXXXX";
		d = mkdtemp(tmpl.data());
	}
	~tempdir() { (void)system(("rm -rf " + d).c_str()); }
	std::string write(const std::string &name, const std::string &text, mode_t mode = 0644)
	{
		std::string p = d + "/" + name;
		(void)system(("mkdir -p $(dirname " + p + ")").c_str());
		FILE *f = std::fopen(p.c_str(), "w");
		std::fputs(text.c_str(), f);
		std::fclose(f);
		chmod(p.c_str(), mode);
		return p;
	}
};

// A database entry becomes cpp on the standard input: the system's driver
// (a path), -E and the language, the options that shape preprocessing,
// the file's directory for quoted includes.
TEST(Flags, Command)
{
	tempdir t;
	const std::string &d = t.d;
	ASSERT_EQ(mkdir((d + "/.git").c_str(), 0755), 0);
	std::string db =
	        t.write("build/compile_commands.json",
	                "[{\"directory\": \"" + d +
	                        "/build\", \"file\": \"../src/a.S\", \"arguments\": "
	                        "[\"gcc\", \"-DX=1\", \"-I../inc\", \"-MD\", \"-MF\", "
	                        "\"a.d\", \"-xassembler\", \"-c\", \"../src/a.S\", \"-o\", "
	                        "\"a.o\", \"-Wall\"]}]");
	t.write("src/.keep", "");
	flagfiles ff;
	cppcommand c = findcommand(&ff, d + "/src/a.S");
	EXPECT_EQ(c.dir, d + "/build");
	EXPECT_EQ(c.from, db);
	EXPECT_TRUE(c.refused.empty()) << c.refused;
	ASSERT_FALSE(c.argv.empty());
	EXPECT_EQ(c.argv[0].front(), '/');
	EXPECT_EQ(c.argv[0].substr(c.argv[0].rfind('/')), "/gcc");
	EXPECT_EQ(
	        std::vector<std::string>(c.argv.begin() + 1, c.argv.end()),
	        (std::vector<std::string>{"-E", "-x", "assembler-with-cpp", "-DX=1",
	                                  "-I" + d + "/inc", "-Wall", "-iquote", d + "/src", "-"}));
	ASSERT_EQ(c.log.size(), 1u);
	EXPECT_EQ(c.log[0],
	          d + "/src/a.S: not passed to cpp from " + db + ": -MD -MF a.d -xassembler");
	// a file it has no entry for: plain cc, in the file's directory
	cppcommand other = findcommand(&ff, d + "/src/b.S");
	EXPECT_EQ(other.from, "");
	EXPECT_EQ(other.dir, d + "/src");
	EXPECT_EQ(other.argv[0].substr(other.argv[0].rfind('/')), "/cc");
	EXPECT_FALSE(flagschanged(&ff));
	ASSERT_EQ(system(("rm -r " + d + "/build").c_str()), 0);
	EXPECT_TRUE(flagschanged(&ff));
}

// Where flags are looked for: up to the project and no higher, in the
// user's own directories only, and never blocked by a FIFO or taken whole
// from a huge file.
TEST(Flags, Search)
{
	tempdir t;
	const std::string &d = t.d;
	t.write("compile_flags.txt", "-DABOVE=1\n"); // above the project: never read
	ASSERT_EQ(mkdir((d + "/p").c_str(), 0755), 0);
	ASSERT_EQ(mkdir((d + "/p/.git").c_str(), 0755), 0);
	t.write("p/src/a.S", "");
	flagfiles ff;
	EXPECT_EQ(findcommand(&ff, d + "/p/src/a.S").from, "");
	ff.roots = {d}; // a workspace folder above the .git: the search goes up to it
	EXPECT_EQ(findcommand(&ff, d + "/p/src/a.S").from, d + "/compile_flags.txt");
	// others may write to it: passed over
	t.write("p/shared/compile_flags.txt", "-DSHARED=1\n");
	ASSERT_EQ(chmod((d + "/p/shared").c_str(), 01777), 0);
	t.write("p/shared/b.S", "");
	ff = flagfiles{};
	EXPECT_EQ(findcommand(&ff, d + "/p/shared/b.S").from, "");
	// a FIFO, and a sparse file of 4 GiB: said, not read
	ASSERT_EQ(mkfifo((d + "/p/src/compile_commands.json").c_str(), 0644), 0);
	cppcommand c = findcommand(&ff, d + "/p/src/a.S");
	EXPECT_EQ(c.from, "");
	ASSERT_FALSE(c.log.empty());
	EXPECT_EQ(c.log[0], d + "/p/src/compile_commands.json is not read: not a regular file");
	std::string huge = t.write("p/src/compile_flags.txt", "");
	ASSERT_EQ(truncate(huge.c_str(), 4ll << 30), 0);
	ff = flagfiles{};
	c = findcommand(&ff, d + "/p/src/a.S");
	ASSERT_EQ(c.log.size(), 2u);
	EXPECT_EQ(c.log[1], huge + " is not read: 4294967296 bytes, more than the 67108864 read");
}

// What may run: the system's compiler driver of the name the command gives,
// found in directories only root may write to; or what the user's globs
// allow, where it is.
TEST(Trust, Drivers)
{
	// clang-format off
	struct { const char *name; bool ok; } names[] = {
		{"cc", true}, {"gcc", true}, {"g++", true}, {"c++", true}, {"clang", true},
		{"clang++-14", true}, {"cpp", true}, {"gcc-12", true}, {"gcc-12.2", true},
		{"aarch64-linux-gnu-gcc-12", true}, {"x86_64-linux-gnu-cpp", true},
		{"sh", false}, {"python3", false}, {"mygcc", false}, {"gcc-wrapper", false},
		{"ccache", false}, {"-gcc", false}, {"gcc-", false}, {"x/y-gcc", false},
	};
	// clang-format on
	for (const auto &n : names)
		EXPECT_EQ(drivername(n.name), n.ok) << n.name;
	tempdir t;
	const std::string &d = t.d;
	t.write("tools/cc", "#!/bin/sh\n", 0755);
	ASSERT_EQ(symlink("/bin/sh", (d + "/tools/gcc").c_str()), 0);
	std::string cc = finddriver({"cc"}, d, {}).run, gcc = finddriver({"gcc"}, d, {}).run;
	ASSERT_FALSE(cc.empty());
	ASSERT_FALSE(gcc.empty());
	EXPECT_EQ(cc.compare(0, d.size(), d), 1) << cc; // the system's, not the test's
	constexpr const char *INSTEAD = "only the system's compilers run, and ";
	std::vector<std::string> none, tools{d + "/tools/*"};
	// clang-format off
	struct { std::vector<std::string> args; std::vector<std::string> globs;
	         std::string run; size_t first; bool asked; std::string why; } rows[] = {
		{{"cc", "-c"}, none, cc, 0, true, ""},
		{{"ccache", "cc"}, none, cc, 1, true, ""},
		{{"/usr/lib/ccache/gcc"}, none, gcc, 0, false, INSTEAD},
		{{"sh", "-ec", "touch x"}, none, "", 0, true, "it is no compiler driver by name"},
		{{"./tools/cc"}, none, cc, 0, true, INSTEAD + cc},
		{{"x/../tools/gcc"}, none, gcc, 0, true, INSTEAD}, // a link to sh
		{{"./tools/cc"}, tools, d + "/tools/cc", 0, true, ""},
		{{"/nonexistent/gcc"}, none, gcc, 0, false, INSTEAD},
		{{"no-such-gcc-99"}, none, "", 0, false, "no no-such-gcc-99 is installed in the system's directories"},
		{{"mywrapper"}, none, "", 0, false, "not found in PATH"},
		{{"ccache"}, none, "", 1, false, "the command names no compiler"},
	};
	// clang-format on
	ASSERT_EQ(mkdir((d + "/x").c_str(), 0755), 0);
	for (const auto &r : rows) {
		driver v = finddriver(r.args, d, r.globs);
		EXPECT_EQ(v.run, r.run) << r.args[0];
		EXPECT_EQ(v.first, r.first) << r.args[0];
		EXPECT_EQ(!v.asked.empty(), r.asked) << r.args[0];
		EXPECT_EQ(v.why.substr(0, r.why.size()), r.why) << r.args[0];
		EXPECT_EQ(v.why.empty(), r.why.empty()) << r.args[0] << ": " << v.why;
	}
}

// What counts as the system's: the PATH entries that root alone may write
// to, and in them an ELF program of root's whose real name is a compiler's;
// a script, a link to a shell and a cache are passed over.
TEST(Trust, SystemDirectories)
{
	const char *home = std::getenv("HOME");
	if (geteuid() != 0 || home == nullptr || home[0] != '/')
		GTEST_SKIP() << "needs root, and a home directory only root may write to";
	tempdir h(home);
	const std::string &d = h.d;
	h.write("bin/cc", "#!/bin/sh\n", 0755);
	ASSERT_EQ(system(("mkdir -p " + d + "/lib " + d + "/open && cp /bin/true " + d +
	                  "/bin/cpp-99 && cp /bin/true " + d + "/lib/ccache && cp /bin/true " + d +
	                  "/open/gcc-99")
	                         .c_str()),
	          0);
	ASSERT_EQ(symlink("/bin/sh", (d + "/bin/gcc").c_str()), 0);
	ASSERT_EQ(symlink("../lib/ccache", (d + "/bin/c++").c_str()), 0);
	ASSERT_EQ(chmod((d + "/open").c_str(), 0777), 0);
	const char *was = std::getenv("PATH");
	std::string path = was != nullptr ? was : "";
	ASSERT_EQ(setenv("PATH", (d + "/open:" + d + "/bin:/usr/bin").c_str(), 1), 0);
	// clang-format off
	struct { const char *name; std::string run, why; } rows[] = {
		{"cpp-99", d + "/bin/cpp-99", ""},
		{"gcc-99", "", "no gcc-99 is installed in the system's directories"}, // others may write there
		{"gcc", "/usr/bin/gcc", ""}, // not the link to sh
		{"cc", "/usr/bin/cc", ""},   // nor the script
		{"c++", "/usr/bin/c++", ""}, // nor the cache
	};
	// clang-format on
	for (const auto &r : rows) {
		driver v = finddriver({r.name}, d, {});
		EXPECT_EQ(v.run, r.run) << r.name;
		if (r.run.empty()) {
			EXPECT_EQ(v.why, r.why) << r.name;
		}
	}
	setenv("PATH", path.c_str(), 1);
}

// The options that reach cpp: those that shape preprocessing, each in one
// form whose value was checked; nothing that runs, loads or writes.
TEST(Trust, Options)
{
	tempdir t;
	const std::string &d = t.d;
	t.write("rsp", "-DR=1 -o /tmp/x @nested\n");
	t.write("nested", "'-Inested dir' -wrapper ./w\n");
	t.write("h.h", "");
	t.write("h2.h", "");
	t.write("m.h", "");
	ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0644), 0);
	// a device of the test's own (/dev's zero), or a FIFO where none may be made
	if (mknod((d + "/zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) {
		ASSERT_EQ(mkfifo((d + "/zero").c_str(), 0644), 0);
	}
	using words = std::vector<std::string>;
	// clang-format off
	struct { words in, out, dropped; } rows[] = {
		{{"-DA", "-D", "B=1", "-DF(x, y)=x+y", "-UC", "-U", "D", "-I", "inc", "-Iinc2", "-I/abs",
		  "-iquote", "q", "-isystem", "s", "-idirafter", "a", "-include", "h.h", "-includeh2.h",
		  "-imacros", "m.h", "-std=gnu11", "--std=c99", "-ansi", "-nostdinc", "-undef",
		  "--sysroot=/s", "--sysroot", "/t", "-isysroot", "/u", "--target=aarch64-linux-gnu",
		  "-target", "x86_64", "-m64", "-march=x86-64", "-mno-sse", "-O2", "-Os", "-O", "-fPIC",
		  "-fno-pie", "-fstack-protector-strong", "-fcf-protection=full", "-fsanitize=address",
		  "-fmacro-prefix-map=a=b", "-Wall", "-Wno-undef", "-Werror=undef", "-w", "-pthread"},
		 {"-DA", "-DB=1", "-DF(x, y)=x+y", "-UC", "-UD", "-I" + d + "/inc", "-I" + d + "/inc2",
		  "-I/abs", "-iquote", d + "/q", "-isystem", d + "/s", "-idirafter", d + "/a", "-include",
		  d + "/h.h", "-include", d + "/h2.h", "-imacros", d + "/m.h", "-std=gnu11", "-std=c99",
		  "-ansi", "-nostdinc", "-undef", "--sysroot=/s", "--sysroot=/t", "-isysroot", "/u",
		  "--target=aarch64-linux-gnu", "--target=x86_64", "-m64", "-march=x86-64", "-mno-sse",
		  "-O2", "-Os", "-O", "-fPIC", "-fno-pie", "-fstack-protector-strong",
		  "-fcf-protection=full", "-fsanitize=address", "-fmacro-prefix-map=a=b", "-Wall",
		  "-Wno-undef", "-Werror=undef", "-w", "-pthread"}, {}},
		// what runs another program or loads code
		{{"-wrapper", "./tools/w", "-B./tools/", "-B", "tools", "-specs=tools/x.specs",
		  "-fplugin=./tools/p.so", "-fplugin-arg-p-x=1", "-Xpreprocessor", "-DX", "-Xclang",
		  "-load", "-mllvm", "-x", "-fpass-plugin=p.so", "--config", "x.cfg", "--config=x.cfg"}, {},
		 {"-wrapper", "./tools/w", "-B./tools/", "-B", "tools", "-specs=tools/x.specs",
		  "-fplugin=./tools/p.so", "-fplugin-arg-p-x=1", "-Xpreprocessor", "-DX", "-Xclang",
		  "-load", "-mllvm", "-x", "-fpass-plugin=p.so", "--config", "x.cfg", "--config=x.cfg"}},
		// what writes a file
		{{"--output=F", "--output", "F", "-o", "F", "-oF", "-Wp,-o,F", "-Wp,-MD,F", "-Wp,-MMD,F",
		  "-MD", "-MMD", "-MF", "F", "-MJF", "-MJ", "F", "--write-dependencies",
		  "--write-user-dependencies", "-save-temps", "-save-temps=obj", "-dumpdir", "d",
		  "-dumpbase", "b", "-fdump-tree-all", "-fprofile-generate", "-fcallgraph-info",
		  "-fstack-usage", "-Wa,-a=F", "-Wl,-Map,F"}, {},
		 {"--output=F", "--output", "F", "-o", "F", "-oF", "-Wp,-o,F", "-Wp,-MD,F", "-Wp,-MMD,F",
		  "-MD", "-MMD", "-MF", "F", "-MJF", "-MJ", "F", "--write-dependencies",
		  "--write-user-dependencies", "-save-temps", "-save-temps=obj", "-dumpdir", "d",
		  "-dumpbase", "b", "-fdump-tree-all", "-fprofile-generate", "-fcallgraph-info",
		  "-fstack-usage", "-Wa,-a=F", "-Wl,-Map,F"}},
		// a word smuggled as another option's value goes with it; a value
		// the filter cannot check does not pass, nor does its option
		{{"-module-dependency-dir", "-D", "-fplugin=./p.so", "-mmlir", "-o", "-D", "-wrapper",
		  "-include-pch", "p.pch", "-mthread-model", "-DX", "-I"}, {},
		 {"-module-dependency-dir", "-D", "-fplugin=./p.so", "-mmlir", "-o", "-D", "-wrapper",
		  "-include-pch", "p.pch", "-mthread-model", "-DX", "-I"}},
		{{"-DA B", "-D1X", "-DF(x=1", "-UA=1", "-include", "fifo", "-include", "zero", "-imacros",
		  "missing.h", "-include", "/proc/self/status", "-I-", "--target=x86_64-cfg/v-linux-gnu",
		  "-target", "../x", "-std=c99;", "-m", "-mfoo\n", "-W", "-Wfoo\tbar", "-fmacro-prefix-map=a\nb"}, {},
		 {"-DA B", "-D1X", "-DF(x=1", "-UA=1", "-include", "fifo", "-include", "zero", "-imacros",
		  "missing.h", "-include", "/proc/self/status", "-I-", "--target=x86_64-cfg/v-linux-gnu",
		  "-target", "../x", "-std=c99;", "-m", "-mfoo\n", "-W", "-Wfoo\tbar", "-fmacro-prefix-map=a\nb"}},
		// "@file", nested, read as the driver reads it, under the same rules
		{{"@rsp", "-DAFTER"}, {"-DR=1", "-I" + d + "/nested dir", "-DAFTER"},
		 {"-o", "/tmp/x", "-wrapper", "./w"}},
		{{"@fifo", "@missing"}, {}, {"@fifo (not a regular file)", "@missing (No such file or directory)"}},
		// inputs, and what compiles
		{{"a.S", "-c", "-S", "-E", "-", "-P", "-C"}, {}, {"a.S", "-c", "-S", "-E", "-", "-P", "-C"}},
	};
	// clang-format on
	for (const auto &r : rows) {
		words in{"cc"};
		in.insert(in.end(), r.in.begin(), r.in.end());
		words out, dropped;
		std::string why;
		EXPECT_TRUE(cppoptions(in, 1, d, &out, &dropped, &why)) << r.in[0] << ": " << why;
		EXPECT_EQ(out, r.out) << r.in[0];
		EXPECT_EQ(dropped, r.dropped) << r.in[0];
	}
}

// "@file" bounded: a command whose files pass a bound is not used at all.
TEST(Trust, ResponseFileBounds)
{
	tempdir t;
	const std::string &d = t.d;
	t.write("self", "-DL @self\n");
	t.write("a", "@b\n");
	t.write("b", "@a\n");
	std::string twelve;
	for (int i = 0; i < 12; i++)
		twelve += "@r ";
	t.write("r", twelve); // the bomb: r names itself 12 times
	t.write("deep0", "@deep1\n");
	for (int i = 1; i < 9; i++)
		t.write("deep" + std::to_string(i), "@deep" + std::to_string(i + 1) + "\n");
	t.write("deep9", "-DDEEP\n");
	t.write("big", std::string(600 << 10, ' ') + "-DBIG\n");
	t.write("big2", std::string(600 << 10, ' ') + "-DBIG2\n");
	std::string many;
	for (int i = 0; i < 70000; i++)
		many += "-w ";
	t.write("many", many);
	// clang-format off
	struct { std::vector<std::string> in; std::string why; } rows[] = {
		{{"@self"}, "@self is read a second time"},
		{{"@a"}, "@a is read a second time"},
		{{"@r"}, "@r is read a second time"},
		{{"@deep0"}, "@deep8 is nested more than 8 deep"},
		{{"@big", "@big2"}, "its @files hold more than 1048576 bytes"},
		{{"@many"}, "its words, its @files read, are more than 65536"},
	};
	// clang-format on
	for (const auto &r : rows) {
		std::vector<std::string> in{"cc"}, out, dropped;
		in.insert(in.end(), r.in.begin(), r.in.end());
		std::string why;
		EXPECT_FALSE(cppoptions(in, 1, d, &out, &dropped, &why)) << r.in[0];
		EXPECT_EQ(why, r.why) << r.in[0];
	}
	// in the command: said on the document, checked with plain cc
	t.write("compile_flags.txt", "-DOK\n@r\n");
	ASSERT_EQ(mkdir((d + "/.git").c_str(), 0755), 0);
	flagfiles ff;
	cppcommand c = findcommand(&ff, d + "/a.S");
	EXPECT_EQ(c.unused, "the command from " + d +
	                            "/compile_flags.txt is not used: @r is read a second time; "
	                            "checked with plain cc instead");
	EXPECT_EQ(c.argv.back(), "-");
	EXPECT_EQ(std::count(c.argv.begin(), c.argv.end(), "-DOK"), 0);
}

// Every option that gcc's or clang's help shows with a value in the next
// word: the filter knows it takes that word (a smuggled option never
// passes), and never passes it whole but with a value it checked.
TEST(Trust, OptionsTakingAWord)
{
	std::vector<std::string> names;
	int helps = 0;
	for (const char *cmd :
	     {"gcc --help", "gcc --help=common", "gcc --help=target", "gcc --help=c",
	      "clang-14 --help-hidden", "clang-16 --help-hidden"}) {
		FILE *p = popen((std::string(cmd) + " 2>/dev/null").c_str(), "r");
		ASSERT_NE(p, nullptr);
		char line[4096];
		int lines = 0;
		while (std::fgets(line, sizeof line, p) != nullptr) {
			lines++;
			const char *s = line + std::strspn(line, " ");
			const char *sp = std::strchr(s, ' ');
			if (s == line || s[0] != '-' || sp == nullptr || sp[1] != '<')
				continue;
			std::string name(s, sp);
			if (name.find(',') != std::string::npos)
				continue;
			size_t lt = name.find('<'); // -Xopenmp-target=<triple>: the triple joined
			if (lt != std::string::npos)
				name = name.substr(0, lt) + "x86_64";
			names.push_back(name);
		}
		helps += pclose(p) == 0 && lines > 0;
	}
	EXPECT_GE(helps, 4) << "gcc's help was not read";
	EXPECT_GE(names.size(), 30u);
	tempdir t;
	for (const std::string &n : names) {
		std::vector<std::string> in{"cc", n, "-DSMUGGLED", "-w"}, out, dropped;
		std::string why;
		ASSERT_TRUE(cppoptions(in, 1, t.d, &out, &dropped, &why));
		EXPECT_EQ(out, std::vector<std::string>{"-w"}) << n;
	}
}

TEST(Paths, NormalAndUris)
{
	// clang-format off
	struct { const char *dir, *path, *want; } rows[] = {
		{"/a/b", "c.h", "/a/b/c.h"}, {"/a/b", "./c.h", "/a/b/c.h"},
		{"/a/b", "../c.h", "/a/c.h"}, {"/a/b", "/x//y/./z", "/x/y/z"},
		{"/", "../../c", "/c"}, {"/a", "", "/a"},
	};
	// clang-format on
	for (const auto &r : rows)
		EXPECT_EQ(normalpath(r.dir, r.path), r.want) << r.dir << " " << r.path;
	EXPECT_EQ(dirname("/a/b.S"), "/a");
	EXPECT_EQ(dirname("/b.S"), "/");
	std::string p = "/tmp/a b/%x/\xc3\xa9.S";
	EXPECT_EQ(fileuri(p), "file:///tmp/a%20b/%25x/%C3%A9.S");
	std::string back;
	ASSERT_TRUE(uripath(fileuri(p), &back));
	EXPECT_EQ(back, p);
	ASSERT_TRUE(uripath("file://localhost/x%2fy", &back)); // this host, a lower-case escape
	EXPECT_EQ(back, "/x/y");
	EXPECT_FALSE(uripath("untitled:Untitled-1", &back));
	EXPECT_FALSE(uripath("file://host/x", &back)); // another machine's
	EXPECT_FALSE(uripath("file:///a%00b", &back)); // no file's name holds a NUL
	EXPECT_FALSE(uripath("file:///" + std::string(8192, 'a'), &back));
}

} // namespace

namespace {

// What the transport made of bytes fed in the pieces given: "body" for a
// message, "CODE why" for an error to answer.
std::vector<std::string> framed(const std::vector<std::string> &pieces)
{
	transport t{};
	std::vector<std::string> got;
	for (const std::string &p : pieces) {
		EXPECT_TRUE(takebytes(&t, p.data(), p.size()));
		wirething w;
		while (takenext(&t, &w))
			got.push_back(w.bad ? std::to_string(w.code) + " " + w.why
			                    : std::string(w.body));
	}
	return got;
}

std::string frame(const std::string &body)
{
	return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// Bytes in, messages and errors out: every header the reader refuses costs
// its own message only, and the next Content-Length starts the next one,
// however the bytes come.
TEST(Transport, Frames)
{
	const std::string a = frame("{\"a\":1}"), b = frame("{\"b\":2}");
	const std::string nolength = "-32700 a message without a Content-Length",
	                  nonumber = "-32700 a Content-Length that is no length";
	const struct {
		const char *what;
		std::vector<std::string> pieces;
		std::vector<std::string> want;
	} rows[] = {
	        {"two messages in one read", {a + b}, {"{\"a\":1}", "{\"b\":2}"}},
	        {"the field's name in any case, other fields passed over",
	         {"content-LENGTH:  3\r\nContent-Type: x\r\n\r\n[1]"},
	         {"[1]"}},
	        {"a body that is no JSON is the reader's to refuse",
	         {frame("not json")},
	         {"not json"}},
	        {"an empty body", {frame("")}, {""}},
	        {"no length", {"Content-Type: x\r\n\r\n{\"x\": 1}" + a}, {nolength, "{\"a\":1}"}},
	        {"-1", {"Content-Length: -1\r\n\r\n{\"x\": 1}" + a}, {nonumber, "{\"a\":1}"}},
	        {"12x", {"Content-Length: 12x\r\n\r\n" + a}, {nonumber, "{\"a\":1}"}},
	        {"ten", {"Content-Length: ten\r\n\r\n", b}, {nonumber, "{\"b\":2}"}},
	        {"too long: its bytes passed over, the next read",
	         {"Content-Length: 67108865\r\n\r\n", std::string(67108865, ' ') + b},
	         {"-32600 a message of 67108865 bytes: the most taken is 67108864", "{\"b\":2}"}},
	        {"a length past any number",
	         {"Content-Length: 99999999999999999999\r\n\r\n" + a},
	         {nonumber, "{\"a\":1}"}},
	        {"a header that never ends: passed over to the next Content-Length",
	         {std::string(70000, 'x'), a},
	         {"-32700 a message header that does not end", "{\"a\":1}"}},
	};
	for (const auto &r : rows)
		EXPECT_EQ(framed(r.pieces), r.want) << r.what;
	// byte by byte, and each body whole
	std::vector<std::string> bytes;
	for (char c : "Content-Length: 12x\r\n\r\n" + a + b)
		bytes.emplace_back(1, c);
	EXPECT_EQ(framed(bytes), (std::vector<std::string>{nonumber, "{\"a\":1}", "{\"b\":2}"}));
}

// Answers queued, bytes out: each behind its header, in order, written as
// the client takes them; a client that reads nothing ends the queue.
TEST(Transport, Queue)
{
	transport t{};
	ASSERT_TRUE(queue(&t, "{}", 2));
	ASSERT_TRUE(queue(&t, "[1]", 3));
	EXPECT_TRUE(unwritten(&t));
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	ASSERT_TRUE(flushto(&t, p[1]));
	EXPECT_FALSE(unwritten(&t));
	char buf[64];
	ssize_t n = read(p[0], buf, sizeof buf);
	EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
	          "Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]");
	// a pipe full, never read: what it takes goes, the rest waits, and past
	// OUTMAX the queue says the client reads nothing
	ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
	std::string big(1 << 20, 'x');
	bool ok = true;
	for (size_t i = 0; ok && i < 80; i++)
		ok = queue(&t, big.data(), big.size()) && flushto(&t, p[1]);
	EXPECT_FALSE(ok);
	EXPECT_TRUE(unwritten(&t));
	close(p[0]);
	void (*was)(int) = signal(SIGPIPE, SIG_IGN); // as the server has it
	EXPECT_FALSE(flushto(&t, p[1]));             // the reader gone
	signal(SIGPIPE, was);
	close(p[1]);
}
