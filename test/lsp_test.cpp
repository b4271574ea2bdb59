// What the editor's server computes where faults hide: positions in the
// client's units and the edits made in them, the preprocessor's command
// made from a database entry, and paths and URIs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lsp/flags.h"
#include "lsp/message.h"
#include "lsp/reply.h"
#include "lsp/text.h"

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

// A database entry becomes cpp on the standard input: what compiles,
// writes, or names the language or the file goes, the rest stays.
TEST(Flags, Command)
{
	char tmpl[] = "/tmp/zelto01-lsp-flags-XXXXXX";
	std::string d = mkdtemp(tmpl);
	std::string db = d + "/build/compile_commands.json";
	ASSERT_EQ(system(("mkdir -p " + d + "/build " + d + "/src").c_str()), 0);
	FILE *f = std::fopen(db.c_str(), "w");
	ASSERT_NE(f, nullptr);
	std::fprintf(
	        f,
	        "[{\"directory\": \"%s/build\", \"file\": \"../src/a.S\", \"arguments\": "
	        "[\"gcc\", \"-DX=1\", \"-I../inc\", \"-MD\", \"-MF\", \"a.d\", \"-xassembler\", "
	        "\"-c\", \"../src/a.S\", \"-o\", \"a.o\", \"-Wall\"]}]",
	        d.c_str());
	std::fclose(f);
	flagfiles ff;
	cppcommand c = findcommand(&ff, d + "/src/a.S");
	EXPECT_EQ(c.dir, d + "/build");
	EXPECT_EQ(c.from, db);
	EXPECT_EQ(c.argv,
	          (std::vector<std::string>{"gcc", "-DX=1", "-I../inc", "-Wall", "-E", "-x",
	                                    "assembler-with-cpp", "-iquote", d + "/src", "-"}));
	// a file it has no entry for: plain cc, in the file's directory
	cppcommand other = findcommand(&ff, d + "/src/b.S");
	EXPECT_EQ(other.from, "");
	EXPECT_EQ(other.dir, d + "/src");
	EXPECT_EQ(other.argv[0], "cc");
	EXPECT_FALSE(flagschanged(&ff));
	ASSERT_EQ(system(("rm -r " + d).c_str()), 0);
	EXPECT_TRUE(flagschanged(&ff));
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
	ASSERT_TRUE(uripath("file://host/x%2fy", &back)); // an authority, and a lower-case escape
	EXPECT_EQ(back, "/x/y");
	EXPECT_FALSE(uripath("untitled:Untitled-1", &back));
}

} // namespace
