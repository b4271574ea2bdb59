#include "lsp/flags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "files/infile.h"

namespace {

bool sametime(const timespec &a, const timespec &b)
{
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool readwhole(const std::string &path, std::string *out, timespec *mtime)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return false;
	}
	*mtime = st.st_mtim;
	out->resize(static_cast<size_t>(st.st_size)); // what it holds as it is looked at
	ssize_t n = readall(fd, out->data(), out->size());
	close(fd);
	if (n < 0)
		return false;
	out->resize(static_cast<size_t>(n));
	return true;
}

// The database or flags file at path, read if it is not yet; null if there
// is none. One that cannot be read or is no database is kept as one
// without entries, so that its next change is seen.
const flagfiles::file *load(flagfiles *ff, const std::string &path, bool flags)
{
	for (const flagfiles::file &f : ff->files)
		if (f.path == path)
			return f.commands.empty() ? nullptr : &f;
	for (const std::string &a : ff->absent)
		if (a == path)
			return nullptr;
	struct stat st;
	if (stat(path.c_str(), &st) != 0) {
		ff->absent.push_back(path);
		return nullptr;
	}
	std::string data;
	flagfiles::file f{path, st.st_mtim, {}, flags};
	if (readwhole(path, &data, &f.mtime) && flags) {
		command c;
		c.directory = dirname(path);
		c.args.push_back("cc");
		for (size_t i = 0; i < data.size();) {
			size_t e = data.find('\n', i);
			e = e == std::string::npos ? data.size() : e;
			std::string w = data.substr(i, e - i);
			if (!w.empty() && w.back() == '\r')
				w.pop_back();
			if (!w.empty())
				c.args.push_back(w);
			i = e + 1;
		}
		f.commands.push_back(std::move(c));
	} else if (!readcommands(data.data(), data.size(), &f.commands)) {
		f.commands.clear();
	}
	ff->files.push_back(std::move(f));
	return ff->files.back().commands.empty() ? nullptr : &ff->files.back();
}

// The words of an entry's command that preprocess the file read from the
// standard input: its compiler and its options, without what compiles,
// writes or names the file, with -E, the language, the file's directory
// for quoted includes and "-".
std::vector<std::string> cppwords(const command &c, const std::string &path)
{
	std::vector<std::string> w{c.args[0]};
	static const char *const dropped[] = {"-c",  "-S",   "-E",  "-P",  "-M", "-MM",
	                                      "-MD", "-MMD", "-MP", "-MG", "-"};
	static const char *const withnext[] = {"-o", "-MF", "-MT", "-MQ", "-x"};
	for (size_t i = 1; i < c.args.size(); i++) {
		const std::string &a = c.args[i];
		bool drop = false;
		for (const char *d : dropped)
			drop = drop || a == d;
		for (const char *d : withnext) {
			if (a == d)
				i++; // its value is the next word...
			drop = drop || a.compare(0, std::strlen(d), d) == 0; // ...or joined to it
		}
		if (!drop && a[0] != '-' && normalpath(c.directory, a) == path)
			drop = true; // the file itself
		if (!drop)
			w.push_back(a);
	}
	for (const char *a : {"-E", "-x", "assembler-with-cpp", "-iquote"})
		w.push_back(a);
	w.push_back(dirname(path));
	w.push_back("-");
	return w;
}

// The entry for path in the database at db, if there is one.
bool lookup(flagfiles *ff, const std::string &db, bool flags, const std::string &path,
            cppcommand *out)
{
	const flagfiles::file *f = load(ff, db, flags);
	if (f == nullptr)
		return false;
	for (const command &c : f->commands) {
		if (!flags && normalpath(c.directory, c.file) != path)
			continue;
		out->dir = normalpath("/", c.directory);
		out->argv = cppwords(c, path);
		out->checkopts = c.checkopts;
		out->from = db;
		return true;
	}
	return false;
}

} // namespace

cppcommand findcommand(flagfiles *ff, const std::string &path)
{
	cppcommand c;
	if (!ff->dir.empty()) {
		for (const char *name : {"/zelto01_commands.json", "/compile_commands.json"})
			if (lookup(ff, normalpath("/", ff->dir) + name, false, path, &c))
				return c;
	} else {
		for (std::string d = dirname(path);; d = dirname(d)) {
			std::string base = d == "/" ? "" : d;
			for (const char *name :
			     {"/zelto01_commands.json", "/compile_commands.json",
			      "/build/zelto01_commands.json", "/build/compile_commands.json"})
				if (lookup(ff, base + name, false, path, &c))
					return c;
			if (lookup(ff, base + "/compile_flags.txt", true, path, &c))
				return c;
			if (d == "/")
				break;
		}
	}
	command plain{dirname(path), path, {"cc"}, {}};
	c.dir = plain.directory;
	c.argv = cppwords(plain, path);
	return c;
}

bool flagschanged(flagfiles *ff)
{
	bool changed = false;
	for (size_t i = 0; i < ff->files.size();) {
		struct stat st;
		if (stat(ff->files[i].path.c_str(), &st) != 0 ||
		    !sametime(st.st_mtim, ff->files[i].mtime)) {
			ff->files.erase(ff->files.begin() + static_cast<ptrdiff_t>(i));
			changed = true;
		} else {
			i++;
		}
	}
	for (size_t i = 0; i < ff->absent.size(); i++) {
		struct stat st;
		if (stat(ff->absent[i].c_str(), &st) == 0) { // it has come: look again
			ff->absent.clear();
			return true;
		}
	}
	return changed;
}

std::string cmdlinedefs(const std::vector<std::string> &argv)
{
	std::string defs;
	for (size_t i = 1; i < argv.size(); i++) {
		std::string d;
		if (argv[i] == "-D" && i + 1 < argv.size())
			d = argv[++i];
		else if (argv[i].compare(0, 2, "-D") == 0)
			d = argv[i].substr(2);
		if (d.empty() || d.find('\n') != std::string::npos)
			continue;
		size_t eq = d.find('=');
		defs += "#define " +
		        (eq == std::string::npos ? d + " 1"
		                                 : d.substr(0, eq) + " " + d.substr(eq + 1)) +
		        "\n";
	}
	return defs;
}

std::string normalpath(const std::string &dir, const std::string &path)
{
	std::string full = !path.empty() && path[0] == '/' ? path : dir + "/" + path;
	std::vector<std::string> parts;
	for (size_t i = 0; i < full.size();) {
		size_t e = full.find('/', i);
		e = e == std::string::npos ? full.size() : e;
		std::string p = full.substr(i, e - i);
		if (p == "..") {
			if (!parts.empty())
				parts.pop_back();
		} else if (!p.empty() && p != ".") {
			parts.push_back(std::move(p));
		}
		i = e + 1;
	}
	std::string out;
	for (const std::string &p : parts)
		out += "/" + p;
	return out.empty() ? "/" : out;
}

std::string dirname(const std::string &path)
{
	size_t k = path.rfind('/');
	return k == 0 || k == std::string::npos ? "/" : path.substr(0, k);
}
