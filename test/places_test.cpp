// Through cpp, zelto01-check points at what the person wrote: places,
// excerpts, notes and fix-its in the files as written, through macros;
// and, where a file cannot say, the preprocessed text's places with a note
// that says why. Every test runs the real cpp, and is skipped without one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "proc.h"

namespace {

// Macros of every kind: object-like, function-like, one inside another,
// and one used as "$NAME", where cpp takes no "$" into the name.
constexpr char LAYOUT[] = "/* Layout macros. */\n"
                          "#define BEGIN_LAYOUT(n) zelto0(n);\n"
                          "#define STK 1\n"
                          "#define LOCAL(i) -zelto4(i)(%rbp)\n"
                          "#define MAX LOCAL(56)\n"
                          "#define FRAME_SIZE zelto2(STK)\n"
                          "#define SLOT(s) -zelto2(s)(%rbp)\n";

class Places : public TmpDir {
protected:
	void SetUp() override
	{
		TmpDir::SetUp();
		if (std::system("command -v cpp >/dev/null 2>&1") != 0)
			GTEST_SKIP() << "no cpp";
		spit(at("lay.h"), LAYOUT);
	}

	// Preprocess src (written first) into src's .i where the files are, as
	// a build does, and check that.
	result build(const std::string &name, const std::string &src,
	             std::vector<std::string> opts = {})
	{
		spit(at(name), src);
		return recheck(name, opts);
	}

	result recheck(const std::string &name, std::vector<std::string> opts = {})
	{
		std::string i = name.substr(0, name.rfind('.')) + ".i";
		EXPECT_EQ(std::system(("cd '" + dir.string() + "' && cpp -x assembler-with-cpp '" +
		                       name + "' -o '" + i + "'")
		                              .c_str()),
		          0);
		opts.push_back(i);
		return runprog(ZELTO01CHECK, opts);
	}
};

// A report read as rows in their order, each a named block of lines; the
// report must be the rows, one after another, and nothing else.
struct row {
	const char *what;
	std::string text;
};

void expectrows(const std::string &got, const std::vector<row> &rows)
{
	size_t at = 0;
	for (const row &r : rows) {
		std::string here = got.substr(at, r.text.size());
		EXPECT_EQ(here, r.text) << r.what;
		if (here != r.text)
			return; // the rows after it would only echo this one
		at += r.text.size();
	}
	EXPECT_EQ(got.substr(at), "") << "after the last row";
}

// Tabs, C comments, a CR-LF line and a line continued with a backslash:
// every place, excerpt and fix-it is the .S file's, and a place that a
// macro produced is its use, with a note for the expansion and one for
// each definition that is certain, outermost first.
TEST_F(Places, ThroughMacros)
{
	result r = build("r.S",
	                 "#include \"lay.h\"\n"
	                 "BEGIN_LAYOUT(16)\n"
	                 "\tzelto3(32);\t/* locals */ zelto1(STK, 0, 1);\n"
	                 "\tsubq\t$FRAME_SIZE, %rsp\n"
	                 "\taddq\t$FRAME_SIZE, %rsp\n"
	                 "\tmovq\t%rax,\tMAX\t\t# the last local\n"
	                 "\tzelto4 (8) Zelto1(2,3,4) \\\n"
	                 "  SLOT(0)\n"
	                 "\tmovq %rbx, /* c */ zelto2(STK, -8)(%rbp)\r\n"
	                 "\tmovq %rcx, zelto4(0x18)(%rbp)   # zelto4 (8)\n",
	                 {"-fdiagnostics-parseable-fixits"});
	EXPECT_EQ(r.status, 1);
	expectrows(
	        r.err,
	        {
	                {"a '$NAME' use: the place is the name after the '$', tabs expanded",
	                 "r.S:5:8: error: 'zelto2(' pops stack 1, which is empty [zelto2: error: "
	                 "stkp[1] < 0]\n"
	                 "    5 |         addq    $FRAME_SIZE, %rsp\n"
	                 "      |                  ^~~~~~~~~~\n"},
	                {"the expansion's note, and the definition in the header with its chain",
	                 "r.S:5:8: note: in expansion of macro 'FRAME_SIZE'\n"
	                 "In file included from r.S:1:\n"
	                 "lay.h:6:20: note: macro 'FRAME_SIZE' is defined here\n"
	                 "    6 | #define FRAME_SIZE zelto2(STK)\n"
	                 "      |                    ^~~~~~~~~~~\n"},
	                {"notes back in the .S: the taker, and a push after a C comment",
	                 "r.S:4:8: note: this 'zelto2(' took its last value\n"
	                 "    4 |         subq    $FRAME_SIZE, %rsp\n"
	                 "      |                  ^~~~~~~~~~\n"
	                 "r.S:3:27: note: the last 'zelto1(' of stack 1 pushed 1 value; this is "
	                 "the "
	                 "2nd pop after it\n"
	                 "    3 |         zelto3(32);     /* locals */ zelto1(STK, 0, 1);\n"
	                 "      |                                      ^~~~~~~\n"},
	                {"a macro inside a macro: one definition note a level, outermost first",
	                 "r.S:6:13: error: 'zelto4(' position 56 is past the frame, whose "
	                 "positions end at 31 [zelto4: error: i=56 (sz=32)]\n"
	                 "    6 |         movq    %rax,   MAX             # the last local\n"
	                 "      |                         ^~~\n"
	                 "r.S:6:13: note: in expansion of macro 'MAX'\n"
	                 "In file included from r.S:1:\n"
	                 "lay.h:5:13: note: macro 'MAX' is defined here\n"
	                 "    5 | #define MAX LOCAL(56)\n"
	                 "      |             ^~~~~~~~~\n"
	                 "lay.h:4:18: note: macro 'LOCAL' is defined here\n"
	                 "    4 | #define LOCAL(i) -zelto4(i)(%rbp)\n"
	                 "      |                  ^~~~~~~~~~~~~~~~\n"
	                 "r.S:3:2: note: the frame in force, of size 32, was set here\n"
	                 "    3 |         zelto3(32);     /* locals */ zelto1(STK, 0, 1);\n"
	                 "      |         ^~~~~~~\n"},
	                {"fix-its on a line that a backslash continues",
	                 "r.S:7:2: warning: 'zelto4' and '(' with blanks between make no keyword; "
	                 "they are copied as text [-Wblank-before-paren]\n"
	                 "    7 |         zelto4 (8) Zelto1(2,3,4) \\\n"
	                 "      |         ^~~~~~~~\n"
	                 "      |               -\n"
	                 "fix-it:\"r.S\":{7:8-7:9}:\"\"\n"
	                 "r.S:7:13: warning: 'Zelto1(' is no keyword (keywords are lower case); it "
	                 "is copied as text [-Wkeyword-case]\n"
	                 "    7 |         zelto4 (8) Zelto1(2,3,4) \\\n"
	                 "      |                    ^~~~~~~\n"
	                 "      |                    zelto1(\n"
	                 "fix-it:\"r.S\":{7:13-7:20}:\"zelto1(\"\n"},
	                {"the continued line's second half, on its own line of the file",
	                 "r.S:8:3: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: "
	                 "stkp[0] < 0]\n"
	                 "    8 |   SLOT(0)\n"
	                 "      |   ^~~~~~~\n"
	                 "r.S:8:3: note: in expansion of macro 'SLOT'\n"
	                 "In file included from r.S:1:\n"
	                 "lay.h:7:17: note: macro 'SLOT' is defined here\n"
	                 "    7 | #define SLOT(s) -zelto2(s)(%rbp)\n"
	                 "      |                 ^~~~~~~~~~~~~~~~\n"},
	                {"a CR-LF line after a C comment: the CR not shown, the fix-it kept",
	                 "r.S:9:33: error: a minus sign cannot stand in an argument [getnum: "
	                 "error: '-']\n"
	                 "    9 |         movq %rbx, /* c */ zelto2(STK, -8)(%rbp)\n"
	                 "      |                                        ^\n"
	                 "r.S:9:33: note: a negative number is written '0xG' and letter digits: -8 "
	                 "is 0xGP\n"
	                 "    9 |         movq %rbx, /* c */ zelto2(STK, -8)(%rbp)\n"
	                 "      |                                        ^~\n"
	                 "      |                                        0xGP\n"
	                 "fix-it:\"r.S\":{9:33-9:35}:\"0xGP\"\n"},
	                {"a hexadecimal number's fix-it, and a near miss in a '#' comment",
	                 "r.S:10:22: error: '1' is no letter-hex digit: after '0x' the digits are "
	                 "the letters H to W [getnum: error: '1']\n"
	                 "   10 |         movq %rcx, zelto4(0x18)(%rbp)   # zelto4 (8)\n"
	                 "      |                             ^\n"
	                 "r.S:10:20: note: the hexadecimal number 0x18 is written 0xIP in "
	                 "letter-hex\n"
	                 "   10 |         movq %rcx, zelto4(0x18)(%rbp)   # zelto4 (8)\n"
	                 "      |                           ^~~~\n"
	                 "      |                           0xIP\n"
	                 "fix-it:\"r.S\":{10:20-10:24}:\"0xIP\"\n"
	                 "r.S:10:36: warning: 'zelto4' and '(' with blanks between make no "
	                 "keyword; they are copied as text [-Wnear-miss-in-comment]\n"
	                 "   10 |         movq %rcx, zelto4(0x18)(%rbp)   # zelto4 (8)\n"
	                 "      |                                           ^~~~~~~~\n"},
	                {"the summary", "3 warnings and 5 errors generated.\n"},
	        });

	// the listing names the same places, and the macros as written
	r = recheck("r.S", {"--listing"});
	EXPECT_EQ(
	        r.out.substr(0, r.out.find('\n', r.out.find("r.S:4:8"))),
	        "r.S:2:1    BEGIN_LAYOUT(16)   counter starts at 16\n"
	        "r.S:3:2    zelto3(32)         frame at 16, size 32 (positions 0 to 31); counter "
	        "48\n"
	        "r.S:3:27   zelto1(STK, 0, 1)  pushes 48 onto stack 1, 1 time; counter 48\n"
	        "r.S:4:8    FRAME_SIZE         pops 48 from stack 1 (pushed at r.S:3:27), adds 0: "
	        "'48'"); // the column as wide as the places of the directives at fault
}

// Where the file cannot say, places stay those of the preprocessed text,
// with a note once a file that says why; and the fix-it is dropped.
TEST_F(Places, Fallbacks)
{
	const std::string src = "#include \"lay.h\"\n\tzelto3(8);\tmovq %rax, MAX\n";
	const std::string textplaces =
	        "s.S:2:25: error: 'zelto4(' position 56 is past the frame, whose positions end at "
	        "7 [zelto4: error: i=56 (sz=8)]\n"
	        "    2 |  zelto3(8); movq %rax, -zelto4(56)(%rbp)\n"
	        "      |                         ^~~~~~~~~~\n";
	const std::string frame = "s.S:2:2: note: the frame in force, of size 8, was set here\n"
	                          "    2 |  zelto3(8); movq %rax, -zelto4(56)(%rbp)\n"
	                          "      |  ^~~~~~~\n"
	                          "1 error generated.\n";
	const struct {
		const char *what;
		std::string after; // what s.S holds when the check runs; "" for no s.S
		std::string src;   // what cpp reads, if not src
		std::string err;
	} cases[] = {
	        {"the source removed", "", "",
	         textplaces +
	                 "s.S:2:25: note: columns in this file are those of the preprocessed "
	                 "text: it cannot be read\n" +
	                 frame},
	        {"changed after cpp ran", "#include \"lay.h\"\n\tzelto3(8);\tmovq %rbx, MAX\n", "",
	         textplaces +
	                 "s.S:2:25: note: columns here are those of the preprocessed text, as on "
	                 "each line of this file that differs from it: was the file changed since, "
	                 "or is a macro from the command line used?\n" +
	                 frame},
	        {"lines taken away", "#include \"lay.h\"\n", "",
	         textplaces +
	                 "s.S:2:25: note: columns here are those of the preprocessed text, as on "
	                 "each line of this file that differs from it: the file has no line 2\n" +
	                 frame},
	        {"a macro's arguments on two lines: followed, and placed", "",
	         "#include \"lay.h\"\n\tzelto3(8);\tmovq %rax, LOCAL(56\n)\n",
	         "s.S:2:24: error: 'zelto4(' position 56 is past the frame, whose positions end at "
	         "7 [zelto4: error: i=56 (sz=8)]\n"
	         "    2 |         zelto3(8);      movq %rax, LOCAL(56\n"
	         "      |                                    ^~~~~~~~\n"
	         "s.S:2:24: note: in expansion of macro 'LOCAL'\n"
	         "In file included from s.S:1:\n"
	         "lay.h:4:18: note: macro 'LOCAL' is defined here\n"
	         "    4 | #define LOCAL(i) -zelto4(i)(%rbp)\n"
	         "      |                  ^~~~~~~~~~~~~~~~\n"
	         "s.S:2:2: note: the frame in force, of size 8, was set here\n"
	         "    2 |         zelto3(8);      movq %rax, LOCAL(56\n"
	         "      |         ^~~~~~~\n"
	         "1 error generated.\n"},
	};
	for (const auto &c : cases) {
		const std::string &in = c.src.empty() ? src : c.src;
		spit(at("s.S"), in);
		ASSERT_EQ(std::system(("cd '" + dir.string() +
		                       "' && cpp -x assembler-with-cpp s.S -o s.i")
		                              .c_str()),
		          0);
		if (c.after.empty() && c.src.empty())
			fs::remove(at("s.S"));
		else if (!c.after.empty())
			spit(at("s.S"), c.after);
		result r = runprog(ZELTO01CHECK, {"s.i"});
		EXPECT_EQ(r.status, 1) << c.what;
		EXPECT_EQ(r.err, c.err) << c.what;
	}

	// a listing says so too: exact false, and the note once on stderr
	spit(at("s.S"), "\tzelto3(8);\n");
	ASSERT_EQ(std::system(("cd '" + dir.string() + "' && cpp -x assembler-with-cpp s.S -o s.i")
	                              .c_str()),
	          0);
	spit(at("s.S"), "\tzelto3(16);\n");
	result r = runprog(ZELTO01CHECK, {"--listing=json", "s.i"});
	EXPECT_NE(r.out.find("\"line\":1,\"column\":2,\"offset\":"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("\"exact\":false,\"kind\":\"zelto3\""), std::string::npos) << r.out;
	r = runprog(ZELTO01CHECK, {"--listing", "s.i"});
	EXPECT_EQ(r.err,
	          "s.S:1:2: note: columns here are those of the preprocessed text, as on each "
	          "line of this file that differs from it: was the file changed since, or is a "
	          "macro from the command line used?\n"
	          "    1 |  zelto3(8);\n"
	          "      |  ^~~~~~~~~\n");

	// without line markers, nothing is looked up
	spit(at("s.S"), src);
	r = recheck("s.S", {"-fno-line-markers"});
	EXPECT_EQ(
	        r.err.substr(0, r.err.find('\n')),
	        "s.i:9:25: error: 'zelto4(' position 56 is past the frame, whose positions end at "
	        "7 [zelto4: error: i=56 (sz=8)]");
	EXPECT_EQ(r.err.find("note: in expansion"), std::string::npos);
}

// Comments that cpp -C keeps, as kbuild preprocesses linker scripts: the
// line is matched with its comments as written, and placed there.
TEST_F(Places, CommentsKept)
{
	spit(at("k.S"), "#define FLAGS(x) zelto4(x)\nzelto0(0);\nzelto3(8);\n"
	                "\tFLAGS(5) FILEHDR PHDRS; /* PF_R|PF_X */ zelto4(9)\n"
	                "\tmovq %rax, zelto4(10)(%rbp) // a note\n");
	ASSERT_EQ(
	        std::system(("cd '" + dir.string() + "' && cpp -C -x assembler-with-cpp k.S -o k.i")
	                            .c_str()),
	        0);
	result r = runprog(ZELTO01CHECK, {"-fmax-errors=0", "k.i"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
	          "k.S:4:42: error: 'zelto4(' position 9 is past the frame, whose positions "
	          "end at 7 [zelto4: error: i=9 (sz=8)]\n"
	          "    4 |         FLAGS(5) FILEHDR PHDRS; /* PF_R|PF_X */ zelto4(9)\n"
	          "      |                                                 ^~~~~~~~~\n"
	          "k.S:3:1: note: the frame in force, of size 8, was set here\n"
	          "    3 | zelto3(8);\n"
	          "      | ^~~~~~~\n"
	          "k.S:5:13: error: 'zelto4(' position 10 is past the frame, whose positions "
	          "end at 7 [zelto4: error: i=10 (sz=8)]\n"
	          "    5 |         movq %rax, zelto4(10)(%rbp) // a note\n"
	          "      |                    ^~~~~~~~~~\n"
	          "2 errors generated.\n");
}

// A file refused for placing's memory is refused once, by what it is, and
// said once, however many spellings name it.
TEST_F(Places, RefusedOnce)
{
	spit(at("big.s"), "");
	fs::resize_file(at("big.s"), 100 << 20); // past what placing may hold for this input
	std::string text;
	int stack = 0; // a mistake of its own under each spelling
	for (const char *name : {"big.s", "./big.s", "././big.s"})
		text += std::string("# 1 \"") + name + "\"\nzelto2(" + std::to_string(stack++) +
		        ")\n";
	spit(at("in.i"), text);
	result r = runprog(ZELTO01CHECK, {"-fmax-errors=0", "in.i"});
	EXPECT_EQ(r.status, 1);
	const std::string note =
	        "note: columns in this file are those of the preprocessed text: "
	        "reading it would pass the memory set aside for placing this input";
	size_t n = 0;
	for (size_t k = r.err.find(note); k != std::string::npos; k = r.err.find(note, k + 1))
		n++;
	EXPECT_EQ(n, 1u) << r.err;
}

// A definition note only where the definition is certain, and macros side
// by side matched where an expansion is certain: a macro without arguments,
// defined once, whose replacement names no macro.
TEST_F(Places, Definitions)
{
	const struct {
		const char *what;
		const char *header; // m.h
		const char *src;    // d.S
		std::string err;
	} cases[] = {
	        {"a macro defined twice (under #ifndef, say): the definition that makes the "
	         "checked line is noted",
	         "",
	         "#include \"lay.h\"\n#ifndef POS\n#define POS LOCAL(40)\n#endif\n"
	         "#undef POS\n#define POS LOCAL(48)\n\tzelto3(8); POS\n",
	         "d.S:7:13: error: 'zelto4(' position 48 is past the frame, whose positions end at "
	         "7 [zelto4: error: i=48 (sz=8)]\n"
	         "    7 |         zelto3(8); POS\n"
	         "      |                    ^~~\n"
	         "d.S:7:13: note: in expansion of macro 'POS'\n"
	         "d.S:6:13: note: macro 'POS' is defined here\n"
	         "    6 | #define POS LOCAL(48)\n"
	         "      |             ^~~~~~~~~\n"
	         "In file included from d.S:1:\n"
	         "lay.h:4:18: note: macro 'LOCAL' is defined here\n"
	         "    4 | #define LOCAL(i) -zelto4(i)(%rbp)\n"
	         "      |                  ^~~~~~~~~~~~~~~~\n"
	         "d.S:7:2: note: the frame in force, of size 8, was set here\n"
	         "    7 |         zelto3(8); POS\n"
	         "      |         ^~~~~~~\n"
	         "1 error generated.\n"},
	        {"macros side by side, each certain: the use and its one definition",
	         "#define LOAD movq\n#define FRAME -8(%rbp)\n#define AT(i) -zelto4(i)(%rbp)\n",
	         "#include \"m.h\"\n\tzelto3(8);\n\tLOAD FRAME, %rax; LOAD AT(40), %rbx\n",
	         "d.S:3:25: error: 'zelto4(' position 40 is past the frame, whose positions end at "
	         "7 [zelto4: error: i=40 (sz=8)]\n"
	         "    3 |         LOAD FRAME, %rax; LOAD AT(40), %rbx\n"
	         "      |                                ^~~~~~\n"
	         "d.S:3:25: note: in expansion of macro 'AT'\n"
	         "In file included from d.S:1:\n"
	         "m.h:3:15: note: macro 'AT' is defined here\n"
	         "    3 | #define AT(i) -zelto4(i)(%rbp)\n"
	         "      |               ^~~~~~~~~~~~~~~~\n"
	         "d.S:2:2: note: the frame in force, of size 8, was set here\n"
	         "    2 |         zelto3(8);\n"
	         "      |         ^~~~~~~\n"
	         "1 error generated.\n"},
	};
	for (const auto &k : cases) {
		spit(at("m.h"), k.header);
		result r = build("d.S", k.src);
		EXPECT_EQ(r.err, k.err) << k.what;
	}
}

// The fix-its, applied to the file as written, give a file that checks
// clean: a forgotten ';', a 0x18, one in a macro's argument, a -8, a
// keyword's letter case and a blank before '('. A near miss in a '#'
// comment gets a warning and no fix-it.
TEST_F(Places, FixitsApplied)
{
	result r = build("f.S",
	                 "#include \"lay.h\"\n"
	                 "\tzelto3(32);\tzelto1(STK, 0, 1);\n"
	                 "\tmovq %rax, zelto4(0x18)(%rbp)\r\n"
	                 "\tmovq %rsi, LOCAL(0x10)\n"
	                 "\tmovq %rbx, /* saved */ zelto2(STK, -8)(%rbp)\n"
	                 "\tZelto1(2, 8, 1); movq zelto2(2)(%rbp), %rdx\n"
	                 "\tmovq %rcx, zelto4\t(0)(%rbp)\t# not zelto4 (8) here\n"
	                 "\tzelto3(4)\t/* forgot it */\n"
	                 "\tret\n"
	                 ";\n",
	                 {"-fdiagnostics-parseable-fixits"});
	ASSERT_EQ(r.status, 2) << r.err; // the first error is the 0x18's
	// apply every "fix-it:"f.S":{L:C-L:C}:"TEXT"" line, last first
	struct fix {
		size_t line, from, to;
		std::string text;
	};
	std::vector<fix> fixes;
	for (size_t p = 0; (p = r.err.find("fix-it:\"f.S\":{", p)) != std::string::npos;) {
		fix x{};
		size_t l2;
		char text[64] = "";
		ASSERT_GE(std::sscanf(r.err.c_str() + p,
		                      "fix-it:\"f.S\":{%zu:%zu-%zu:%zu}:\"%63[^\"]", &x.line,
		                      &x.from, &l2, &x.to, text),
		          4);
		x.text = text;
		fixes.push_back(x);
		p++;
	}
	ASSERT_EQ(fixes.size(), 6u) << r.err;
	std::vector<std::string> lines;
	std::string src = slurp(at("f.S"));
	for (size_t p = 0, q; p < src.size(); p = q + 1) {
		q = src.find('\n', p);
		lines.push_back(src.substr(p, q - p + 1));
	}
	for (auto x = fixes.rbegin(); x != fixes.rend(); ++x)
		lines[x->line - 1].replace(x->from - 1, x->to - x->from, x->text);
	src.clear();
	for (const std::string &l : lines)
		src += l;
	r = build("f.S", src);
	EXPECT_EQ(r.status, 0) << src;
	EXPECT_EQ(r.err, "f.S:7:35: warning: 'zelto4' and '(' with blanks between make no keyword; "
	                 "they are copied as text [-Wnear-miss-in-comment]\n"
	                 "    7 |         movq %rcx, zelto4(0)(%rbp)      # not zelto4 (8) here\n"
	                 "      |                                               ^~~~~~~~\n"
	                 "1 warning generated.\n");
}

// A header included twice: its mistake is reported at each inclusion, and
// its fix-it given once, in text and in SARIF, so that a tool that makes
// every edit makes this one once.
TEST_F(Places, FixitOncePerByte)
{
	spit(at("inc.h"), "\tmovq %rax, -zelto4 (0)(%rbp)\n");
	std::string src = "zelto0(0);\nzelto3(8);\n#include \"inc.h\"\n#include \"inc.h\"\n";
	result r = build("two.S", src, {"-fdiagnostics-parseable-fixits"});
	EXPECT_EQ(r.status, 0) << r.err;
	auto count = [](const std::string &s, const std::string &what) {
		size_t n = 0;
		for (size_t k = s.find(what); k != std::string::npos; k = s.find(what, k + 1))
			n++;
		return n;
	};
	EXPECT_EQ(count(r.err, "[-Wblank-before-paren]"), 2u) << r.err;
	EXPECT_EQ(count(r.err, "fix-it:\"inc.h\":{1:20-1:21}:\"\"\n"), 1u) << r.err;
	r = recheck("two.S", {"-fdiagnostics-format=sarif-stderr"});
	EXPECT_EQ(count(r.err, "\"replacements\""), 1u) << r.err;
}

// A header included three times: the listing tells the inclusions apart as
// the diagnostics do, in text and in JSON; a reservation that pushes
// nothing reads as one.
TEST_F(Places, ListingInclusions)
{
	spit(at("pad.h"), "\tPAD(8)\n");
	result r = build("i.S",
	                 "#define PAD(n) zelto1(0, n, 0);\n#include \"pad.h\"\n"
	                 "#include \"pad.h\"\n\n#include \"pad.h\"\n",
	                 {"--listing"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "In file included from i.S:2:\n"
	                 "pad.h:1:2  PAD(8)  reserves 8; counter 8\n"
	                 "In file included from i.S:3:\n"
	                 "pad.h:1:2  PAD(8)  reserves 8; counter 16\n"
	                 "In file included from i.S:5:\n"
	                 "pad.h:1:2  PAD(8)  reserves 8; counter 24\n"
	                 "counter at the end: 24\n");
	r = recheck("i.S", {"--listing=json"});
	EXPECT_NE(r.out.find("\"as_written\":\"PAD(8)\""), std::string::npos) << r.out;
	for (const char *line : {"2", "3", "5"})
		EXPECT_NE(r.out.find(std::string("\"included_from\":[{\"file\":\"i.S\",\"line\":") +
		                     line + "}]"),
		          std::string::npos)
		        << line << r.out;
	EXPECT_NE(r.out.find("{\"kind\":\"end\",\"input\":\"i.i\""), std::string::npos) << r.out;
}

} // namespace
