#ifndef ZELTO_TRUST_H
#define ZELTO_TRUST_H

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// What a project's files may make the server do. A repository is opened
// as it was cloned, so its compile databases and flags files are a
// stranger's words: the server runs no program they name but the system's
// compiler driver of the name they give (or one the user allowed by a
// glob), passes it only options it parsed and wrote out itself, and reads
// these files only where the user alone could have written them.

// The compiler driver of a command, its words from the first, a leading
// ccache or sccache passed over: what the command asks for and what runs.
struct driver {
	size_t first;      // the index of the driver's word
	std::string asked; // the program the word names, found as a shell finds it; empty: none
	std::string run;   // the absolute path to run; empty: nothing may run for it
	std::string real;  // run, every link followed
	std::string why;   // asked is not what runs: why, in words
	bool noconfig;     // a clang that reads configuration files unless told not to
};

// The driver of args, whose working directory is dir. What the project
// wrote runs only if its real path matches one of globs. Otherwise only
// its name counts: a compiler driver's name (drivername) is looked up in
// the system's directories (the absolute entries of PATH, /usr/bin and
// /usr/local/bin that root alone may write to, as every directory above
// them), and the file found runs if root alone may write it, it is an ELF
// program, and its name with every link followed is a compiler driver's
// too; a ccache or sccache met on the way is passed over.
driver finddriver(const std::vector<std::string> &args, const std::string &dir,
                  const std::vector<std::string> &globs);

// Is base (a file's name, no directory) a compiler driver's: cc, c++, gcc,
// g++, clang, clang++ or cpp, with a target prefix ("aarch64-linux-gnu-")
// or a version suffix ("-12") or both?
bool drivername(std::string_view base);

// The options of args from first on that shape preprocessing, each parsed
// as the drivers parse it (an option's value in the next word goes with
// it) and written out in one form whose value the filter checked: macros
// (-DNAME[=V], -UNAME), include directories and files made absolute from
// dir (-I/abs; -isystem, -iquote, -idirafter, -isysroot, -include and
// -imacros apart from their value, a file only if it is a regular one),
// --sysroot=, -std=, --target= of a triple, machine options (-mNAME[=V])
// that take no separate word, -O, the -f options that define macros, and
// warnings. "@file" is read (from dir) and its words taken under the same
// rules: at most 8 deep, each file once, 1 MiB and 64 Ki words in all.
// What is not taken is added to *dropped, one entry a word or a file. False
// with *why if an "@file" passes a bound: the command is not to be used.
bool cppoptions(const std::vector<std::string> &args, size_t first, const std::string &dir,
                std::vector<std::string> *out, std::vector<std::string> *dropped, std::string *why);

// May a compile database or flags file be looked for in dir: is it the
// user's, and writable by no one else?
bool ownsdir(const std::string &dir);

// path made absolute against dir (if it is relative) and normal: no ".",
// "..", or doubled "/".
std::string normalpath(const std::string &dir, const std::string &path);

// The directory part of an absolute path, "/" for one at the root.
std::string dirname(const std::string &path);

// The longest compile database or flags file read.
constexpr size_t FLAGFILEMAX = 64 << 20;

// Read the regular file at path whole into *out, without blocking on a FIFO
// or a device, and never one of /proc or /sys, if it is at most max bytes;
// false with *why if it is not, or cannot be read. *mtime gets its change
// time.
bool readsmall(const std::string &path, size_t max, std::string *out, timespec *mtime,
               std::string *why);

#endif
