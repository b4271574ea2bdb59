// Placing, in process and without cpp: a line as written (after the
// macros it may use) and the checked line cpp would make of it; a range of
// the checked line must land on the bytes given as written, exact (a fix
// may go there) or not, or stay the checked text's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"
#include "map/linemap.h"
#include "places/places.h"

namespace {

struct row {
	const char *what;
	const char *defs;    // lines before the written one: the macros
	const char *written; // the line as written
	const char *checked; // what cpp makes of it
	const char *range;   // the range in the checked line: its first occurrence
	const char *want;    // the bytes of the written line it lands on; null: the text's
	bool exact;
	const char *note; // the first note it gets, if any
};

const row ROWS[] = {
        {"a plain line", "", "\tmovq %rax, zelto4(8)(%rbp)", "movq %rax, zelto4(8)(%rbp)",
         "zelto4(8)", "zelto4(8)", true, nullptr},
        {"blanks collapsed and a comment", "", "movq\t%rax,  /* c */ zelto2(0)",
         "movq %rax, zelto2(0)", "zelto2(0)", "zelto2(0)", true, nullptr},
        {"an object-like macro: its use", "#define POP zelto2(0)\n", "movq POP, %rax",
         "movq zelto2(0), %rax", "zelto2(0)", "POP", false, "in expansion of macro 'POP'"},
        {"a function-like macro's argument: where it is written", "#define LOCALS(n) zelto3(n);\n",
         "\tLOCALS(0x18)", "zelto3(0x18);", "0x18", "0x18", true, "in expansion of macro 'LOCALS'"},
        {"an argument used twice: each use is the argument", "#define TWICE(x) x + x\n",
         "zelto3(TWICE(1x))", "zelto3(1x + 1x)", "x", "x", true, "in expansion of macro 'TWICE'"},
        {"nested arguments", "#define IN(x) (x)\n#define OUT(y) IN(y)\n", "zelto4(OUT(q))",
         "zelto4((q))", "q", "q", true, "in expansion of macro 'OUT'"},
        {"a $NAME use: the name after the '$'", "#define SZ zelto2(1)\n", "subq $SZ, %rsp",
         "subq $zelto2(1), %rsp", "zelto2(1)", "SZ", false, "in expansion of macro 'SZ'"},
        {"an object-like macro inside an argument: its name",
         "#define ZPOP zelto2(1)\n#define VAR(v) %gs:v\n", "movq VAR(x + ZPOP), %rax",
         "movq %gs:x + zelto2(1), %rax", "zelto2(1)", "ZPOP", false,
         "in expansion of macro 'ZPOP'"},
        {"a macro defined twice: the definition that makes the checked line is taken",
         "#define A(x) x\n#define A(x) (x)\n", ". = A(L1); zelto2(3)", ". = (L1); zelto2(3)",
         "zelto2(3)", "zelto2(3)", true, nullptr},
        {"two definitions, one in force: an argument followed through it",
         "#define SYM(n, k) .globl n; k n\n#define SYM(n, k) k n\n", "SYM(f zelto4(9), .weak)",
         ".weak f zelto4(9)", "zelto4(9)", "zelto4(9)", true, "in expansion of macro 'SYM'"},
        {"two definitions that both make the line, placing it differently: the text's place",
         "#define T(a, b) a b\n#define T(a, b) b a\n", "T(zelto2(0), zelto2(0))",
         "zelto2(0) zelto2(0)", "zelto2(0)", nullptr, false, nullptr},
        {"and where only one makes it, that one", "#define T(a, b) a b\n#define T(a, b) b a\n",
         "T(zelto2(0), zelto2(1))", "zelto2(1) zelto2(0)", "zelto2(1)", "zelto2(1)", true,
         "in expansion of macro 'T'"},
        {"a definition not in effect (under an #if): the name the checked line keeps",
         "#ifdef NEVER\n#define SYM(n) n\n#endif\n#define ENTRY(n) .globl SYM(n); n:\n",
         "ENTRY(f) zelto2(0)", ".globl SYM(f); f: zelto2(0)", "zelto2(0)", "zelto2(0)", true,
         nullptr},
        {"and the rest of that expansion still placed at its use",
         "#ifdef NEVER\n#define SYM(n) n\n#endif\n#define ENTRY(n) .globl SYM(n); n:\n",
         "ENTRY(f) zelto2(0)", ".globl SYM(f); f: zelto2(0)", ".globl", "ENTRY(f)", false,
         "in expansion of macro 'ENTRY'"},
        {"a use of the preprocessor's own macro: placed at it, no definition noted",
         "#define A a\n", "__LINE__ zelto2(0)", "1 zelto2(0)", "1", "__LINE__", false,
         "in expansion of macro '__LINE__'"},
        {"a macro not in the files (from the command line): no match", "", "movq FROMCMD, %rax",
         "movq zelto2(0), %rax", "zelto2(0)", nullptr, false, nullptr},
        {"two uncertain uses side by side: the bytes between cannot say",
         "#define U a\n#define U b\n#define V c\n#define V d\n", "U V", "zelto2(0) q", "zelto2(0)",
         nullptr, false, nullptr},
        {"a pasted parameter beside a plain one: the plain one followed to its argument",
         "#define END(name, kind) .size name, .-name; .type name, T_ ## kind\n",
         "END(f zelto4(99), FN)", ".size f zelto4(99), .-f zelto4(99); .type f zelto4(99), T_FN",
         "zelto4(99)", "zelto4(99)", true, "in expansion of macro 'END'"},
        {"a paste that makes a name: the argument beside it still followed",
         "#define L(l, x) .L ## l: x\n", "L(foo, zelto2(0))", ".Lfoo: zelto2(0)", "zelto2(0)",
         "zelto2(0)", true, "in expansion of macro 'L'"},
        {"a parameter quoted: the others followed", "#define Q(a, b) .ascii #a; b\n",
         "Q(x y, zelto2(0))", ".ascii \"x y\"; zelto2(0)", "zelto2(0)", "zelto2(0)", true,
         "in expansion of macro 'Q'"},
        {"a '#' before a name that is no parameter is a '#', as in assembly",
         "#define C(a) a # a note\n", "C(zelto2(1))", "zelto2(1) # zelto2(1) note", "zelto2(1)",
         "zelto2(1)", true, "in expansion of macro 'C'"},
        {"two pasting macros on a line: the plain parameters of each followed",
         "#define L(l, x) .L ## l: x\n#define R(a, b) b; a ## _end\n",
         "L(foo, zelto2(0)) R(bar, zelto2(1))", ".Lfoo: zelto2(0) zelto2(1); bar_end", "zelto2(1)",
         "zelto2(1)", true, "in expansion of macro 'R'"},
        {"a call over three lines: an argument on the line it is written on",
         "#define PAIR(a, b, c) a; b; c\n", "PAIR(movq %rax,\n  incq -zelto4(9)(%rbp),\n  ret)",
         "movq %rax; incq -zelto4(9)(%rbp); ret", "zelto4(9)", "zelto4(9)", true,
         "in expansion of macro 'PAIR'"},
        {"a name that '##' makes, expanded as the macro it names: the argument followed",
         "#define F1_2(a) op a\n#define SUB(a, f) F ## f ## _2(a)\n", "SUB(zelto2(0), 1)",
         "op zelto2(0)", "zelto2(0)", "zelto2(0)", true, "in expansion of macro 'SUB'"},
        {"an argument pasted at its last token: the tokens before it as written",
         "#define R(l) mov l ## 1\n", "R(zelto2(0) RL)", "mov zelto2(0) RL1", "zelto2(0)",
         "zelto2(0)", true, "in expansion of macro 'R'"},
        {"a ',' pasted with an argument: both stay",
         "#define L(t, s) op s, t\n#define G(g) L(x, ##g)\n", "G(zelto2(0))", "op zelto2(0), x",
         "zelto2(0)", "zelto2(0)", true, "in expansion of macro 'G'"},
        {"', ## __VA_ARGS__' with no variadic argument: the ',' goes",
         "#define V(a, ...) a , ## __VA_ARGS__ end\n", "V(zelto2(0))", "zelto2(0) end", "zelto2(0)",
         "zelto2(0)", true, "in expansion of macro 'V'"},
        {"a definition that makes the line token for token, over one that matches anything there",
         "#define E(x) x\n#define E(x) __u x\n", "E(zelto2(0))", "zelto2(0)", "zelto2(0)",
         "zelto2(0)", true, "in expansion of macro 'E'"},
        {"the right definitions after a way that met too many names defined twice",
         "#define M(x) B1 B2 B3 B4 x\n#define M(x) x\n#define B1 p\n#define B1 q\n#define B2 p\n"
         "#define B2 q\n#define B3 p\n#define B3 q\n#define B4 p\n#define B4 q\n",
         "M(zelto2(0))", "zelto2(0)", "zelto2(0)", "zelto2(0)", true, "in expansion of macro 'M'"},
        {"the pasted bytes themselves: the use", "#define P(a) x ## a zelto2(2)\n", "P(1)",
         "x1 zelto2(2)", "x1", "P(1)", false, "in expansion of macro 'P'"},
        {"a blank as written between two written tokens: exact", "", "zelto4 \t(8)", "zelto4 (8)",
         " ", " \t", true, nullptr},
        {"a blank a comment stands for: not exact", "", "zelto4/**/(8)", "zelto4 (8)", " ", "(",
         false, nullptr},
        {"a blank between a macro's replacement and a written token: not exact",
         "#define K zelto2\n", "K (0)", "zelto2 (0)", " ", "(", false, nullptr},
};

// The text cpp would make of a file w.S holding defs and then the written
// line: a marker, and the checked line on the written line's number.
TEST(Match, Table)
{
	for (const row &r : ROWS) {
		std::string file = std::string(r.defs) + r.written + "\n";
		size_t line = 1;
		for (const char *p = r.defs; *p != '\0'; p++)
			line += *p == '\n';
		std::string text = "# " + std::to_string(line) + " \"w.S\"\n" + r.checked + "\n";
		const char *at = std::strstr(text.c_str() + text.find('\n') + 1, r.range);
		ASSERT_NE(at, nullptr) << r.what;
		sources *s = newsources();
		ASSERT_NE(s, nullptr);
		lend(s, "w.S", file.c_str(), file.size());
		linemap m{};
		ASSERT_TRUE(mapfile(&m, "w.i", 3, text.c_str(), text.c_str() + text.size(), true));
		report rep{};
		diag *d = newdiag(&rep, ERROR, at, std::strlen(r.range));
		ASSERT_NE(d, nullptr);
		addfix(&rep, d, at, std::strlen(r.range), "x", 1);
		ASSERT_TRUE(placeall(&rep, &m, s, nullptr, 0)) << r.what;
		const diag &p = rep.diags[0];
		if (r.want == nullptr) {
			EXPECT_FALSE(p.pl.written) << r.what;
		} else {
			EXPECT_TRUE(p.pl.written) << r.what;
			EXPECT_EQ(std::string(p.pl.at, p.pl.len), r.want) << r.what;
			std::string_view w = r.written; // on the line of the call it is written on
			size_t on = line +
			            static_cast<size_t>(std::count(
			                    w.begin(),
			                    w.begin() + static_cast<long>(w.find(r.want)), '\n'));
			EXPECT_EQ(p.pl.line, on) << r.what;
			EXPECT_EQ(p.pl.exact, r.exact) << r.what;
			EXPECT_EQ(p.nfix, r.exact ? 1u : 0u) << r.what; // a fix-it only where exact
		}
		std::vector<std::string> notes; // the words of what follows the diagnostic
		diagwalk w{};
		nextdiag(&rep, &w);
		for (const diag *n; (n = nextdiag(&rep, &w)) != nullptr;)
			notes.emplace_back(words(&rep, *n));
		if (r.note != nullptr) {
			ASSERT_GE(notes.size(), 1u) << r.what;
			EXPECT_EQ(notes[0], r.note) << r.what;
		}
		for (const std::string &n : notes) // no range here is in A's expansion
			EXPECT_NE(n, "macro 'A' is defined here") << r.what;
		freereport(&rep);
		freemap(&m);
		freesources(s);
	}
}

// A line that expands to far more than it is written: placed all the same.
TEST(Match, LongExpansion)
{
	std::string file = "#define B(x) x x x x x x x x x x x x x x x x\n"
	                   "#define H(x) B(B(B(x)))\n"
	                   "\tH(nop;) zelto4(99)\n";
	std::string nops;
	for (int i = 0; i < 4096; i++)
		nops += "nop; ";
	std::string text = "# 3 \"w.S\"\n" + nops + "zelto4(99)\n";
	const char *at = std::strstr(text.c_str(), "zelto4(99)");
	sources *s = newsources();
	lend(s, "w.S", file.c_str(), file.size());
	linemap m{};
	ASSERT_TRUE(mapfile(&m, "w.i", 3, text.c_str(), text.c_str() + text.size(), true));
	report rep{};
	newdiag(&rep, ERROR, at, 10);
	ASSERT_TRUE(placeall(&rep, &m, s, nullptr, 0));
	EXPECT_TRUE(rep.diags[0].pl.written);
	EXPECT_EQ(rep.diags[0].pl.col, 10u);
	EXPECT_TRUE(rep.diags[0].pl.exact);
	freereport(&rep);
	freemap(&m);
	freesources(s);
}

// Each reason a place stays the checked text's, said in the note on its
// file: the text after its marker, the file as written (lent as w.S; null:
// none), a range of the last checked line, and the words the note ends in.
// (Running out of placing's work, 256 MiB of lines read and more, or of
// memory, is not shown here: no test input is that large.)
TEST(Match, Fallbacks)
{
	std::string many; // more files than are looked through for "#define"s
	for (int i = 0; i < 1030; i++)
		many += "# 1 \"f" + std::to_string(i) + ".S\"\nq\n";
	std::string longargs = "#define F(x) x\nF(zelto2(0),\n";
	for (int i = 0; i < 70; i++)
		longargs += "a\n";
	const struct {
		const char *what;
		std::string text;
		const char *file;
		const char *why;
	} rows[] = {
	        {"a file that cannot be read", "# 1 \"none-such.S\"\nzelto2(0)\n", nullptr,
	         ": it cannot be read"},
	        {"a line past the file's end", "# 9 \"w.S\"\nzelto2(0)\n", "zelto2(0)\n",
	         ": the file has no line 9"},
	        {"a line the file does not hold", "# 1 \"w.S\"\nzelto2(0)\n", "nop\n",
	         ": was the file changed since, or is a macro from the command line used?"},
	        {"a macro's arguments over more lines than are followed",
	         "# 2 \"w.S\"\nzelto2(0) a\n", longargs.c_str(),
	         ": a macro's arguments go on for more than 64 lines"},
	        {"two definitions that place the byte differently",
	         "# 3 \"w.S\"\nzelto2(0) zelto2(0)\n",
	         "#define T(a, b) a b\n#define T(a, b) b a\nT(zelto2(0), zelto2(0))\n",
	         ": its macros can be matched with it in more than one way here"},
	        {"too many files named to know their macros", many + "# 1 \"w.S\"\nzelto2(0)\n",
	         "FOO\n",
	         ": the line markers name more than 1024 files, too many to know their macros"},
	};
	for (const auto &r : rows) {
		sources *s = newsources();
		ASSERT_NE(s, nullptr);
		if (r.file != nullptr)
			lend(s, "w.S", r.file, std::strlen(r.file));
		linemap m{};
		const std::string &t = r.text;
		ASSERT_TRUE(mapfile(&m, "w.i", 3, t.c_str(), t.c_str() + t.size(), true)) << r.what;
		const char *at = std::strstr(t.c_str() + t.rfind("\"\n"), "zelto2(0)");
		report rep{};
		ASSERT_NE(newdiag(&rep, ERROR, at, 9), nullptr);
		ASSERT_TRUE(placeall(&rep, &m, s, nullptr, 0)) << r.what;
		EXPECT_FALSE(rep.diags[0].pl.written) << r.what;
		diagwalk w{};
		nextdiag(&rep, &w);
		const diag *n = nextdiag(&rep, &w);
		ASSERT_NE(n, nullptr) << r.what;
		EXPECT_TRUE(words(&rep, *n).ends_with(r.why)) << r.what << ": " << words(&rep, *n);
		freereport(&rep);
		freemap(&m);
		freesources(s);
	}
	// a file past the memory placing may spend on this input, made sparse
	char dir[] = "/tmp/placesXXXXXX";
	ASSERT_NE(mkdtemp(dir), nullptr);
	std::string big = std::string(dir) + "/big.S";
	int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(ftruncate(fd, 65 << 20), 0);
	close(fd);
	std::string t = "# 1 \"big.S\"\nzelto2(0)\n";
	sources *s = newsources();
	linemap m{};
	ASSERT_TRUE(mapfile(&m, "w.i", 3, t.c_str(), t.c_str() + t.size(), true));
	int d = open(dir, O_RDONLY | O_DIRECTORY);
	placedir(s, d);
	report rep{};
	ASSERT_NE(newdiag(&rep, ERROR, std::strstr(t.c_str(), "zelto2"), 9), nullptr);
	ASSERT_TRUE(placeall(&rep, &m, s, nullptr, 0));
	diagwalk w{};
	nextdiag(&rep, &w);
	const diag *n = nextdiag(&rep, &w);
	ASSERT_NE(n, nullptr);
	EXPECT_TRUE(words(&rep, *n).ends_with(
	        ": reading it would pass the memory set aside for placing this input"))
	        << words(&rep, *n);
	close(d);
	unlink(big.c_str());
	rmdir(dir);
	freereport(&rep);
	freemap(&m);
	freesources(s);
}

// The files the markers name are opened in the directory placing is
// given, not in the working one; and the listing's places, asked for after
// the diagnostics', are found in the same files.
TEST(Places, FromADirectory)
{
	char dir[] = "/tmp/placesXXXXXX";
	ASSERT_NE(mkdtemp(dir), nullptr);
	std::string path = std::string(dir) + "/w.S";
	{
		FILE *f = std::fopen(path.c_str(), "w");
		ASSERT_NE(f, nullptr);
		std::fputs("\tmovq %rax, zelto4(8)(%rbp)\n", f);
		std::fclose(f);
	}
	std::string text = "# 1 \"w.S\"\nmovq %rax, zelto4(8)(%rbp)\n";
	const char *at = std::strstr(text.c_str(), "zelto4");
	sources *s = newsources();
	ASSERT_NE(s, nullptr);
	linemap m{};
	ASSERT_TRUE(mapfile(&m, "w.i", 3, text.c_str(), text.c_str() + text.size(), true));
	int fd = open(dir, O_RDONLY | O_DIRECTORY);
	ASSERT_GE(fd, 0);
	placedir(s, fd);
	report rep{};
	ASSERT_NE(newdiag(&rep, ERROR, at, 6), nullptr);
	ASSERT_TRUE(placeall(&rep, &m, s, nullptr, 0));
	EXPECT_TRUE(rep.diags[0].pl.written);
	EXPECT_EQ(rep.diags[0].pl.col, 13u); // behind the tab as written
	unlink(path.c_str());                // read already: asked for again, it is not read again
	placereq req{at, 6, {}};
	ASSERT_TRUE(placerequests(&m, s, &req, 1));
	EXPECT_TRUE(req.pl.written);
	EXPECT_EQ(req.pl.col, 13u);
	close(fd);
	rmdir(dir);
	freereport(&rep);
	freemap(&m);
	freesources(s);
}

} // namespace
