#ifndef ZELTO_FLAGS_H
#define ZELTO_FLAGS_H

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "lsp/message.h"
#include "lsp/trust.h"

// How a file is preprocessed, found as a C language server finds it: the
// file's entry in a compile command database (zelto01_commands.json, which
// zelto01_expand writes, or compile_commands.json) in the file's directory
// or a parent, or in "build" under one; else compile_flags.txt there; else
// plain cc. The search goes no higher than the project (the workspace
// folder that holds the file, else the first directory with a .git), and
// passes over directories that are not the user's alone. What the entry
// names runs only as trust.h allows, with the options that shape
// preprocessing.

// The command that preprocesses a buffer of the file, reading it from the
// standard input: the words to run, in dir, and the check's options.
struct cppcommand {
	std::string dir;
	std::vector<std::string> argv;
	std::vector<std::string> checkopts;
	std::string from; // the database or flags file it came from; empty: none
	std::string top;  // the highest directory looked in; empty: --compile-commands-dir's alone
	std::string refused; // the entry's driver is not run: why, for the document and the log
	std::string unused;  // the entry's command is not used at all: why, likewise
	std::string cannot;  // no driver can run: why
	std::vector<std::string> log;  // what the user should know of how it was found
	std::vector<std::string> show; // and what they should see: a database not read
};

// A file as it was, to tell when it changes: its time of change and its
// size, or that it was not there.
struct stamp {
	std::string path;
	timespec mtime;
	off_t size;
	bool there;
};
stamp stampof(const std::string &path);
bool samestamp(const stamp &a, const stamp &b);

// The databases and flags files read, each once until it changes.
struct flagfiles {
	struct file {
		stamp at;
		std::vector<command> commands; // a flags file: one, with no file
		bool flags;
		std::string why; // there, but not read: why
	};
	std::vector<file> files;
	std::vector<std::string> absent; // looked for and not there
	std::string dir;                 // --compile-commands-dir, or empty
	std::vector<std::string> roots;  // the workspace folders, as named and with links followed
	std::vector<std::string> globs;  // --query-driver: drivers allowed besides
};

// The command for the file at path (absolute and normal).
cppcommand findcommand(flagfiles *ff, const std::string &path);

// Has any file read changed since, or one looked for and not there come?
// Those that have are read again when next needed.
bool flagschanged(flagfiles *ff);

// The macros the words of a command define (-DNAME, -DNAME=VALUE, and -D
// NAME apart), as the "#define" lines of cpp's "<command-line>".
std::string cmdlinedefs(const std::vector<std::string> &argv);

#endif
