#include "lsp/flags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "lsp/trust.h"

stamp stampof(const std::string &path)
{
	struct stat st;
	bool there = stat(path.c_str(), &st) == 0;
	return {path, there ? st.st_mtim : timespec{}, there ? st.st_size : 0, there};
}

bool samestamp(const stamp &a, const stamp &b)
{
	return a.there == b.there && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
	       a.mtime.tv_nsec == b.mtime.tv_nsec;
}

namespace {

// The database or flags file at path, read if it is not yet; null if there
// is none. One that cannot be read or is no database is kept as one
// without entries, so that its next change is seen.
const flagfiles::file *load(flagfiles *ff, const std::string &path, bool flags)
{
	for (const flagfiles::file &f : ff->files)
		if (f.at.path == path)
			return &f;
	for (const std::string &a : ff->absent)
		if (a == path)
			return nullptr;
	flagfiles::file f{stampof(path), {}, flags, {}};
	if (!f.at.there) {
		ff->absent.push_back(path);
		return nullptr;
	}
	std::string data;
	if (!readsmall(path, FLAGFILEMAX, &data, &f.at.mtime, &f.why)) {
		// kept, so that its change is seen
	} else if (flags) {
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
		f.why = "not a compile command database";
	}
	ff->files.push_back(std::move(f));
	return &ff->files.back();
}

// The project that holds path: the deepest workspace folder above it, else
// the first directory above it with a .git, else its own directory.
std::string projectof(const flagfiles *ff, const std::string &path)
{
	std::string top;
	for (const std::string &r : ff->roots)
		if ((r == "/" || (path.compare(0, r.size(), r) == 0 && path[r.size()] == '/')) &&
		    r.size() > top.size())
			top = r;
	if (!top.empty())
		return top;
	for (std::string d = dirname(path);; d = dirname(d)) {
		struct stat st;
		if (lstat((d == "/" ? "/.git" : d + "/.git").c_str(), &st) == 0)
			return d;
		if (d == "/")
			return dirname(path);
	}
}

std::string joined(const std::vector<std::string> &w)
{
	std::string s;
	for (const std::string &a : w)
		s += (s.empty() ? "" : " ") + a;
	return s;
}

// The command that preprocesses path, from entry c of the file from: its
// driver as trust.h allows, else plain cc; the options that shape
// preprocessing; then -E, the language, the file's directory for quoted
// includes and "-", the standard input.
cppcommand make(const flagfiles *ff, const command &c, const std::string &path,
                const std::string &from)
{
	cppcommand out;
	out.dir = normalpath("/", c.directory);
	out.from = from;
	driver d = finddriver(c.args, out.dir, ff->globs);
	bool named = d.first < c.args.size(); // a driver, not a cache alone
	const std::string &name = c.args[named ? d.first : 0];
	std::string in = from.empty() ? "" : " from " + from;
	std::vector<std::string> dropped, opts;
	std::string why;
	if (named && !cppoptions(c.args, d.first + 1, out.dir, &opts, &dropped, &why)) {
		out.unused = "the command" + in + " is not used: " + why +
		             "; checked with plain cc instead";
		opts.clear();
		dropped.clear();
		d = finddriver({"cc"}, out.dir, {});
	}
	if (named && d.run.empty() && d.asked.empty()) {
		out.cannot = d.why;
		out.argv = {name};
		return out;
	}
	if (out.unused.empty() && !d.why.empty()) {
		bool instead = d.run.empty();
		out.refused = "'" + name + "'" + in + " is not run: " + d.why +
		              (instead ? "; checked with plain cc instead" : "") +
		              " (zelto01-lsp --query-driver=" + (d.asked.empty() ? name : d.asked) +
		              " allows it)";
		if (instead)
			d = finddriver({"cc"}, out.dir, {});
	}
	if (d.run.empty()) {
		out.cannot = "cc: " + d.why;
		out.argv = {"cc"};
		return out;
	}
	out.argv = {d.run};
	if (d.noconfig)
		out.argv.push_back("--no-default-config");
	for (const char *a : {"-E", "-x", "assembler-with-cpp"})
		out.argv.push_back(a);
	out.argv.insert(out.argv.end(), opts.begin(), opts.end());
	for (const std::string &a : {std::string("-iquote"), dirname(path), std::string("-")})
		out.argv.push_back(a);
	// what the server puts in their place is not worth a word: what
	// compiles, writes the output, names the language, the file itself
	std::vector<std::string> said;
	for (size_t i = 0; i < dropped.size(); i++) {
		const std::string &w = dropped[i];
		if ((w == "-o" || w == "-x") && i + 1 < dropped.size())
			i++;
		else if (w != "-c" && w != "-S" && w != "-E" && w != "-" &&
		         (w[0] == '-' || normalpath(out.dir, w) != path))
			said.push_back(w);
	}
	if (!said.empty())
		out.log.push_back(path + ": not passed to cpp from " +
		                  (from.empty() ? std::string("the command") : from) + ": " +
		                  joined(said));
	return out;
}

// The entry for path in the database at db, if there is one.
bool lookup(flagfiles *ff, const std::string &db, bool flags, const std::string &path,
            cppcommand *out)
{
	const flagfiles::file *f = load(ff, db, flags);
	if (f == nullptr)
		return false;
	if (!f->why.empty()) {
		out->log.push_back(db + " is not read: " + f->why);
		out->show.push_back(out->log.back());
		return false;
	}
	for (const command &c : f->commands) {
		if (!flags && normalpath(c.directory, c.file) != path)
			continue;
		std::vector<std::string> log = std::move(out->log), show = std::move(out->show);
		*out = make(ff, c, path, db);
		out->log.insert(out->log.begin(), log.begin(), log.end());
		out->show = std::move(show);
		out->checkopts = c.checkopts;
		return true;
	}
	return false;
}

} // namespace

cppcommand findcommand(flagfiles *ff, const std::string &path)
{
	cppcommand c;
	std::string project = projectof(ff, path);
	if (!ff->dir.empty()) { // named by the user: read wherever it is
		for (const char *name : {"/zelto01_commands.json", "/compile_commands.json"})
			if (lookup(ff, normalpath("/", ff->dir) + name, false, path, &c))
				return c;
	} else {
		for (std::string d = dirname(path);; d = dirname(d)) {
			std::string base = d == "/" ? "" : d;
			if (ownsdir(d)) {
				for (const char *name :
				     {"/zelto01_commands.json", "/compile_commands.json"})
					if (lookup(ff, base + name, false, path, &c))
						return c;
				if (ownsdir(base + "/build"))
					for (const char *name : {"/build/zelto01_commands.json",
					                         "/build/compile_commands.json"})
						if (lookup(ff, base + name, false, path, &c))
							return c;
				if (lookup(ff, base + "/compile_flags.txt", true, path, &c))
					return c;
			}
			if (d == project || d == "/")
				break;
		}
	}
	std::vector<std::string> log = std::move(c.log), show = std::move(c.show);
	c = make(ff, command{dirname(path), path, {"cc"}, {}}, path, "");
	c.log.insert(c.log.begin(), log.begin(), log.end());
	c.show = std::move(show);
	c.top = ff->dir.empty() ? project : "";
	return c;
}

bool flagschanged(flagfiles *ff)
{
	bool changed = false;
	for (size_t i = 0; i < ff->files.size();) {
		if (!samestamp(stampof(ff->files[i].at.path), ff->files[i].at)) {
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
