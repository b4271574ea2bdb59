// zelto01-check as a process: the exact diagnostics on stderr and the exit
// status, for each error with its notes, each warning, texts that must draw
// none, the excerpt of long and odd lines, and the command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proc.h"

namespace {

class Check : public TmpDir {
protected:
	// Check text as in.s with these options; compare status and stderr.
	void expect(const std::string &text, const std::vector<std::string> &opts, int status,
	            const std::string &err)
	{
		spit(at("in.s"), text);
		std::vector<std::string> args = opts;
		args.push_back("in.s");
		result r = runprog(ZELTO01CHECK, args);
		std::string what = text.substr(0, 80);
		EXPECT_EQ(r.status, status) << what;
		EXPECT_EQ(r.err, err) << what;
		EXPECT_EQ(r.out, "") << what;
	}
};

struct checkcase {
	std::string in;
	std::vector<std::string> opts;
	int status;
	std::string err;
};

// clang-format off
const checkcase errors[] = {
	// a syntax error points at the refused byte; a raw line break or NUL
	// in the message is shown escaped
	{"x = zelto2(0,1 2);\n", {}, 2,
	 "in.s:1:16: getnum: error: '2'\n"
	 "x = zelto2(0,1 2);\n"
	 "               ^\n"},
	{"a\tzelto4(\n)", {}, 2,
	 "in.s:1:10: getnum: error: '\\n'\n"
	 "a\tzelto4(\n"
	 " \t       ^\n"},
	{"zelto3(4", {}, 2,
	 "in.s:1:9: getnum: error: '\\0'\n"
	 "zelto3(4\n"
	 "        ^\n"},
	{"zelto1(0,0,1);\nzelto0(x);", {}, 2,
	 "in.s:2:8: getnum: error: 'x'\n"
	 "zelto0(x);\n"
	 "       ^\n"},
	// the other errors point at their directive's "z"
	{"  zelto1(4,0,1);", {}, 1,
	 "in.s:1:3: zelto1: error: idx=4\n"
	 "  zelto1(4,0,1);\n"
	 "  ^\n"},
	{"zelto1(0,0,1);\n  zelto2(0xGI)", {}, 1,
	 "in.s:2:3: zelto2: error: idx=-1\n"
	 "  zelto2(0xGI)\n"
	 "  ^\n"},
	{"zelto1(0,0,65537);", {}, 1,
	 "in.s:1:1: zelto1: error: stkp[0] > 65536\n"
	 "zelto1(0,0,65537);\n"
	 "^\n"},
	// a pop from an empty stack: a note at the pop that emptied it
	{"zelto1(1,8,1);\na = zelto2(1);\nb = zelto2(1);\n", {}, 1,
	 "in.s:3:5: zelto2: error: stkp[1] < 0\n"
	 "b = zelto2(1);\n"
	 "    ^\n"
	 "in.s:2:5: note: this 'zelto2(' took the last value of stack 1\n"
	 "a = zelto2(1);\n"
	 "    ^\n"},
	{"zelto1(0,8,1);\nzelto2(0)", {"-m", "0"}, 1,
	 "in.s:2:1: zelto2: error: stkp[0] < 0\n"
	 "zelto2(0)\n"
	 "^\n"},
	// a position past the frame: a note at the frame in force, or that
	// there is none
	{"zelto3(8);\nzelto3(4);\n\tmov zelto4(4), %rax\n", {}, 1,
	 "in.s:3:6: zelto4: error: i=4 (sz=4)\n"
	 "\tmov zelto4(4), %rax\n"
	 "\t    ^\n"
	 "in.s:2:1: note: the frame in force, of size 4, was set here\n"
	 "zelto3(4);\n"
	 "^\n"},
	{"x zelto4(0)", {}, 1,
	 "in.s:1:3: zelto4: error: i=0 (sz=-1)\n"
	 "x zelto4(0)\n"
	 "  ^\n"
	 "in.s:1:3: note: no 'zelto3(' before it set a frame, so its size is -1\n"},
	// a stack left full: the push of its top value, and how many remain
	{"zelto1(2,0,1);\nzelto1(2,4,2);\nzelto1(3,0,1);\n", {}, 1,
	 "in.s:2:1: zelto01: error: stkp[2] != 0\n"
	 "zelto1(2,4,2);\n"
	 "^\n"
	 "in.s:2:1: note: 3 values are left on stack 2; this 'zelto1(' pushed the top one\n"},
	{"zelto1(0,8,1);\nzelto2(0)\nzelto1(0,0,1);", {"-m2"}, 1,
	 "in.s:3:1: zelto01: error: stkp[0] != 0\n"
	 "zelto1(0,0,1);\n"
	 "^\n"
	 "in.s:3:1: note: 3 values are left on stack 0; this 'zelto1(' pushed the top one\n"},
	{"zelto1(0,0,1);", {}, 1,
	 "in.s:1:1: zelto01: error: stkp[0] != 0\n"
	 "zelto1(0,0,1);\n"
	 "^\n"
	 "in.s:1:1: note: 1 value is left on stack 0; this 'zelto1(' pushed the top one\n"},
	// warnings before the error are shown with it
	{"zelto7(\nzelto2(0)", {}, 1,
	 "in.s:1:1: warning: 'zelto7(' is no keyword (their digit is 0 to 4); it is copied as text\n"
	 "zelto7(\n"
	 "^\n"
	 "in.s:2:1: zelto2: error: stkp[0] < 0\n"
	 "zelto2(0)\n"
	 "^\n"},
};

const checkcase warnings[] = {
	// a statement whose removed text runs over a line break, or to the end
	{"zelto1(0,8,1)\n\tmov\n;zelto2(0)", {}, 0,
	 "in.s:1:1: warning: 'zelto1(' removes 2 line breaks, up to the ';' that ends it\n"
	 "zelto1(0,8,1)\n"
	 "^\n"},
	{"zelto0(4) # start\n;", {}, 0,
	 "in.s:1:1: warning: 'zelto0(' removes 1 line break, up to the ';' that ends it\n"
	 "zelto0(4) # start\n"
	 "^\n"},
	{"x\nzelto3(8)\nrest\n", {}, 0,
	 "in.s:2:1: warning: 'zelto3(' removes the rest of the text (15 bytes): no ';' follows its ')'\n"
	 "zelto3(8)\n"
	 "^\n"},
	{"zelto3(8;)", {}, 2,
	 "in.s:1:9: getnum: error: ';'\n"
	 "zelto3(8;)\n"
	 "        ^\n"},
	{"zelto1(0,0,0,;", {}, 0,
	 "in.s:1:1: warning: 'zelto1(' removes the rest of the text (14 bytes): no ';' follows its ')'\n"
	 "zelto1(0,0,0,;\n"
	 "^\n"
	 "in.s:1:13: warning: 'zelto1(' reads 3 arguments; the rest are skipped unread\n"
	 "zelto1(0,0,0,;\n"
	 "            ^\n"},
	// arguments skipped unread, at the "," before the first of them
	{"zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)", {}, 0,
	 "in.s:1:9: warning: 'zelto0(' reads 1 argument; the rest are skipped unread\n"
	 "zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)\n"
	 "        ^\n"
	 "in.s:1:23: warning: 'zelto3(' reads 1 argument; the rest are skipped unread\n"
	 "zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)\n"
	 "                      ^\n"
	 "in.s:1:40: warning: 'zelto1(' reads 3 arguments; the rest are skipped unread\n"
	 "zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)\n"
	 "                                       ^\n"
	 "in.s:1:54: warning: 'zelto2(' reads 2 arguments; the rest are skipped unread\n"
	 "zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)\n"
	 "                                                     ^\n"
	 "in.s:1:66: warning: 'zelto4(' reads 1 argument; the rest are skipped unread\n"
	 "zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)\n"
	 "                                                                 ^\n"},
	// a second "zelto0(", and a first one behind or inside a directive
	{"zelto0(8);\nzelto0(16);", {}, 0,
	 "in.s:2:1: warning: 'zelto0(' after the first is removed unread; its value does not count\n"
	 "zelto0(16);\n"
	 "^\n"
	 "in.s:1:1: note: the first 'zelto0(', whose value counts, is here\n"
	 "zelto0(8);\n"
	 "^\n"},
	{"zelto3(4);\nzelto0(8);", {}, 0,
	 "in.s:2:1: warning: the first 'zelto0(' stands behind another directive, yet its value "
	 "applies from the top of the text\n"
	 "zelto0(8);\n"
	 "^\n"},
	{"zelto3(4) zelto0(8);", {}, 0,
	 "in.s:1:11: warning: the first 'zelto0(' stands inside another directive, yet its value "
	 "applies from the top of the text\n"
	 "zelto3(4) zelto0(8);\n"
	 "          ^\n"},
	// near misses, where they are copied
	{"a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1\t(", {}, 0,
	 "in.s:1:3: warning: 'zelto5(' is no keyword (their digit is 0 to 4); it is copied as text\n"
	 "a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1\t(\n"
	 "  ^\n"
	 "in.s:1:13: warning: 'ZELTO1(' is no keyword (keywords are lower case); it is copied as text\n"
	 "a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1\t(\n"
	 "            ^\n"
	 "in.s:1:23: warning: 'Zelto2(' is no keyword (keywords are lower case); it is copied as text\n"
	 "a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1\t(\n"
	 "                      ^\n"
	 "in.s:1:33: warning: 'zeLto3(' is no keyword (keywords are lower case); it is copied as text\n"
	 "a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1\t(\n"
	 "                                ^\n"
	 "in.s:1:41: warning: 'zelto4' and '(' with blanks between make no keyword; they are copied "
	 "as text\n"
	 "a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1\t(\n"
	 "                                        ^\n"
	 "in.s:1:52: warning: 'zelto1' and '(' with blanks between make no keyword; they are copied "
	 "as text\n"
	 "a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1\t(\n"
	 "                                                   ^\n"},
	{"zelto3(1) ZELTO1( ;zelto1(0,0,1);zelto2(0,0,zelto9()", {}, 0,
	 "in.s:1:44: warning: 'zelto2(' reads 2 arguments; the rest are skipped unread\n"
	 "zelto3(1) ZELTO1( ;zelto1(0,0,1);zelto2(0,0,zelto9()\n"
	 "                                           ^\n"},
	// a position below the frame
	{"zelto3(8);x zelto4(0xGP)", {}, 0,
	 "in.s:1:13: warning: 'zelto4(' position -8 is negative: it addresses below the frame\n"
	 "zelto3(8);x zelto4(0xGP)\n"
	 "            ^\n"},
	// -Werror: the same warning fails
	{"zelto3(8);x zelto4(0xGP)", {"-Werror"}, 1,
	 "in.s:1:13: warning: 'zelto4(' position -8 is negative: it addresses below the frame\n"
	 "zelto3(8);x zelto4(0xGP)\n"
	 "            ^\n"},
};
// clang-format on

TEST_F(Check, Errors)
{
	for (const checkcase &c : errors)
		expect(c.in, c.opts, c.status, c.err);
}

TEST_F(Check, Warnings)
{
	for (const checkcase &c : warnings)
		expect(c.in, c.opts, c.status, c.err);
}

// Texts that come close to a warning but say what they mean.
TEST_F(Check, NoWarning)
{
	const std::string quiet[] = {
	        slurp(SUM3),
	        "zelto0(16);\nzelto1(0,8,1);\nx = zelto2(0,4);\n",
	        "zelto3(8) # the locals ;\nmov zelto4(0), %rax\n",
	        "zelto3(1);zelto4(0)",
	        "zelto0(8);zelto3(4);",
	        "zelto1(0,0,1) ;zelto2(0,)",
	        "zelto3(1);zelto4(0)zelto3(1);",
	        "zeltoz zelto zelto(  ZELTO ZELTO10( zelto1x( Zelto1 (",
	        "zelto3(1) ZELTO1( zelto9( ;",
	};
	for (const std::string &text : quiet)
		expect(text, {"-Werror"}, 0, "");
}

// An excerpt is at most 120 bytes around the column, however long the line.
TEST_F(Check, Excerpts)
{
	std::string mid(1048573, 'a');
	mid.replace(500000, 9, "zelto4(0)");
	expect(mid, {}, 1,
	       "in.s:1:500001: zelto4: error: i=0 (sz=-1)\n" + std::string(60, 'a') + "zelto4(0)" +
	               std::string(51, 'a') + "\n" + std::string(60, ' ') +
	               "^\nin.s:1:500001: note: no 'zelto3(' before it set a frame, so its size is "
	               "-1\n");
	std::string end = std::string(1000, ' ') + "zelto3(1";
	expect(end, {}, 2,
	       "in.s:1:1009: getnum: error: '\\0'\n" + end.substr(1008 - 119) + "\n" +
	               std::string(119, ' ') + "^\n");
	expect("\xc3\xa9t\xc3\xa9 \x01\r zelto2(0)\r\n", {}, 1,
	       "in.s:1:10: zelto2: error: stkp[0] < 0\n"
	       "\xc3\xa9t\xc3\xa9 ?? zelto2(0)?\n"
	       "       ^\n");
	// the text ends at its first NUL
	expect(std::string("zelto2(0\0)", 10), {}, 2,
	       "in.s:1:9: getnum: error: '\\0'\nzelto2(0\n        ^\n");
}

TEST_F(Check, CommandLine)
{
	const std::string tryhelp = "Try 'zelto01-check --help' for more information.\n";
	result r = runprog(ZELTO01CHECK, {"--help"});
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(r.out.starts_with("Usage: zelto01-check [-m MUL] [-Werror] FILE...\n"))
	        << r.out;
	EXPECT_EQ(r.err, "");
	r = runprog(ZELTO01CHECK, {"--version"});
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(r.out.starts_with("zelto01-check " ZELTO_VERSION "\n")) << r.out;

	struct {
		std::vector<std::string> args;
		std::string err;
	} bad[] = {
	        {{}, "zelto01-check: missing file operand\n" + tryhelp},
	        {{"-Werror"}, "zelto01-check: missing file operand\n" + tryhelp},
	        {{"--verbose", "x"}, "zelto01-check: unrecognized option '--verbose'\n" + tryhelp},
	        {{"-x", "x"}, "zelto01-check: invalid option -- 'x'\n" + tryhelp},
	        {{"-m"}, "zelto01-check: option requires an argument -- 'm'\n" + tryhelp},
	};
	for (const auto &c : bad) {
		r = runprog(ZELTO01CHECK, c.args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.out, "");
	}

	// every file is checked; the status is the worst of theirs
	spit(at("ok.s"), "zelto1(0,0,1);zelto2(0)");
	spit(at("stack.s"), "zelto2(0)");
	spit(at("syntax.s"), "zelto2(x)");
	spit(at("-name.s"), "zelto7(");
	spit(at("big.s"), std::string(1048574, ' '));
	r = runprog(ZELTO01CHECK, {"ok.s", "nope.s", "big.s"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "zelto01-check: fopen error: 'nope.s'\n"
	                 "zelto01-check: too large infile: 'big.s'\n");
	r = runprog(ZELTO01CHECK, {"syntax.s", "stack.s"});
	EXPECT_EQ(r.status, 2);
	r = runprog(ZELTO01CHECK, {"stack.s", "ok.s"});
	EXPECT_EQ(r.status, 1);
	r = runprog(ZELTO01CHECK, {"-m", "0", "ok.s"});
	EXPECT_EQ(r.status, 1);
	r = runprog(ZELTO01CHECK, {"--", "-name.s", "ok.s"});
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(r.err.starts_with("-name.s:1:1: warning: ")) << r.err;
	r = runprog(ZELTO01CHECK, {"-Werror", "--", "-name.s"});
	EXPECT_EQ(r.status, 1);
}

} // namespace
