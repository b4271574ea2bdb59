#ifndef ZELTO_TRUST_H
#define ZELTO_TRUST_H

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// What a project's files may make the server do. A repository is opened
// as it was cloned, so its compile databases and flags files are a
// stranger's words: the server runs no program they name but a compiler
// driver the user's system installed (or one the user allowed by a glob),
// passes it only the options that shape preprocessing, and reads these
// files only where the user alone could have written them.

// The compiler driver of a command: its words from the first, a leading
// ccache or sccache passed over.
struct driver {
	bool found;       // there is a file to run
	bool allowed;     // and it may run
	std::string run;  // the absolute path to run: its directory resolved, its name as found
	std::string real; // the same, every link followed
	std::string why;  // not found or not allowed: why, in words
	size_t first;     // the index of the driver's word
};

// The driver of args, resolved in dir (its working directory): a name with
// a "/" against dir, a bare name through the absolute entries of PATH. It
// may run if its real path matches one of globs, or if it is a compiler
// driver by name (as written or resolved), lies outside every one of
// roots, and neither it nor a directory above it is writable by anyone but
// root and the user.
driver finddriver(const std::vector<std::string> &args, const std::string &dir,
                  const std::vector<std::string> &roots, const std::vector<std::string> &globs);

// Is base (a file's name, no directory) a compiler driver's: cc, c++, gcc,
// g++, clang, clang++ or cpp, with a target prefix ("aarch64-linux-gnu-")
// or a version suffix ("-12") or both?
bool drivername(std::string_view base);

// The words of args from first on that shape preprocessing, and nothing
// else: macros, include paths, the language standard, the target, the
// options that define macros, and warnings. "@file" is read (from dir) and
// its words taken under the same rules. What is not taken is added to
// *dropped, one entry a word or a file.
std::vector<std::string> cppoptions(const std::vector<std::string> &args, size_t first,
                                    const std::string &dir, std::vector<std::string> *dropped);

// May a compile database or flags file be looked for in dir: is it the
// user's, and writable by no one else?
bool ownsdir(const std::string &dir);

// The longest compile database or flags file read.
constexpr size_t FLAGFILEMAX = 64 << 20;

// Read the regular file at path whole into *out, without blocking on a FIFO
// or a device, if it is at most max bytes; false with *why if it is not,
// or cannot be read. *mtime gets its change time.
bool readsmall(const std::string &path, size_t max, std::string *out, timespec *mtime,
               std::string *why);

#endif
