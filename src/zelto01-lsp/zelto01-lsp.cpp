// zelto01-lsp [OPTION]...: the check in an editor, as a language server on
// the standard input and output. Each open document is preprocessed as it
// stands, unsaved, and checked on every change; its diagnostics, quick
// fixes, and what every directive resolves to go back to the editor.

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lsp/cpprun.h"
#include "lsp/flags.h"
#include "lsp/message.h"
#include "lsp/reply.h"
#include "lsp/results.h"
#include "lsp/signature.h"
#include "lsp/text.h"
#include "lsp/transport.h"

namespace {

int64_t flushms = 5000; // how long answers wait for a client gone quiet at the end
int64_t watchms = 1000; // how often the files the results rest on are looked at

struct request {
	std::string id, method;
	lspos pos;
	lsrange range;
	bool withdecl;
};

struct document {
	std::string uri, path; // path: empty for a URI that is no local file's
	doctext t;
	int64_t version = 0;
	bool headerlike = false; // named as a header: checked only within a file that includes it
	bool commanded = false;  // cmd is found
	cppcommand cmd;
	checkset set;
	results res;
	bool dirty = false; // a change waits to be checked, at due
	int64_t due = 0, last = -1;
	uint64_t queued = 0; // when it became dirty, in the order of the user's touches
	bool lost = false;   // a change did not fit the text: it waits for a whole one
	cpprun job;
	bool running = false;
	int64_t jobversion = 0;
	int64_t jobstart = 0;
	std::vector<request> waiting; // requests that wait for the version's results
	std::vector<stamp> watched;   // the files its results rest on, as cpp read them
	std::vector<stamp> atstart;   // those of the last results, as the run started
};

clientcaps caps;
bool initialized, shutdown;
flagfiles ff;
bufchecks *checks;                      // the state of the checks, one after another
std::vector<std::string> usercheckopts; // the check's options of the editor's settings
std::vector<std::unique_ptr<document>> docs;
int debounce = 50;     // ms between a burst's changes before a run starts
int64_t cppms = 10000; // how long cpp may take before it is stopped
int64_t cppmib = 1024; // the address space each of its processes may take
transport wire;        // what the client sends, and the answers for it
bool ineof;
int64_t eofat; // when the input ended
int64_t nextid = 1, nextwatch;
uint64_t touches;   // the user's touches so far
size_t maxruns = 1; // the most cpp runs at once: the machine's cores

int64_t now()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Queue one message, its body written to f by fn, behind its header.
template <typename F> void send(F fn)
{
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	if (f == nullptr) {
		std::fputs("zelto01-lsp: out of memory\n", stderr);
		std::exit(1);
	}
	fn(f);
	std::fclose(f);
	bool read = queue(&wire, buf, len);
	std::free(buf);
	if (!read) { // it has stopped reading: no one is left to answer
		std::fputs("zelto01-lsp: the client reads nothing of what it is sent\n", stderr);
		std::exit(1);
	}
}

// A response with the result fn writes, or an error.
template <typename F> void respond(const std::string &id, F fn)
{
	send([&](FILE *f) {
		std::fprintf(f, "{\"jsonrpc\":\"2.0\",\"id\":%s,\"result\":", id.c_str());
		fn(f);
		std::putc('}', f);
	});
}

// A response whose result is the array whose members fn(f, &any) writes.
template <typename F> void respondarray(const std::string &id, F fn)
{
	respond(id, [&](FILE *f) {
		bool any = false;
		std::putc('[', f);
		fn(f, &any);
		std::putc(']', f);
	});
}

void error(const std::string &id, int code, const std::string &msg)
{
	send([&](FILE *f) {
		std::fprintf(f,
		             "{\"jsonrpc\":\"2.0\",\"id\":%s,\"error\":{\"code\":%d,\"message\":",
		             id.empty() ? "null" : id.c_str(), code);
		jstr(f, msg);
		std::fputs("}}", f);
	});
}

// A notification with the params fn writes.
template <typename F> void notify(const char *method, F fn)
{
	send([&](FILE *f) {
		std::fprintf(f, "{\"jsonrpc\":\"2.0\",\"method\":\"%s\",\"params\":", method);
		fn(f);
		std::putc('}', f);
	});
}

// A line for the client's log: type 1 an error, 2 a warning, 3 information.
void logmessage(int type, const std::string &msg)
{
	notify("window/logMessage", [&](FILE *f) {
		std::fprintf(f, "{\"type\":%d,\"message\":", type);
		jstr(f, msg);
		std::putc('}', f);
	});
}

// A message for the user to see: type 1 an error, 2 a warning; once a run
// of the server for each.
void showmessage(int type, const std::string &msg)
{
	static std::vector<std::string> shown;
	if (std::find(shown.begin(), shown.end(), msg) != shown.end())
		return;
	shown.push_back(msg);
	notify("window/showMessage", [&](FILE *f) {
		std::fprintf(f, "{\"type\":%d,\"message\":", type);
		jstr(f, msg);
		std::putc('}', f);
	});
}

// Write what the client takes of the answers now, without waiting; false
// if it is gone.
bool flush() { return flushto(&wire, 1); }

document *docofuri(const std::string &uri)
{
	for (auto &d : docs)
		if (d->uri == uri)
			return d.get();
	return nullptr;
}

// The index of path among the files of d's results; 0 if it is none.
uint32_t fileindex(const document *d, const std::string &path)
{
	for (size_t i = 1; i < d->res.files.size(); i++)
		if (d->res.files[i] == path)
			return static_cast<uint32_t>(i);
	return 0;
}

// The open documents whose last results include h.
std::vector<document *> includers(const document *h)
{
	std::vector<document *> v;
	for (auto &d : docs)
		if (d.get() != h && !h->path.empty() && fileindex(d.get(), h->path) != 0)
			v.push_back(d.get());
	return v;
}

// The URI of each file of d's results: an open document's as its client
// spells it.
std::vector<std::string> urisof(const document *d)
{
	std::vector<std::string> u{d->uri};
	for (size_t i = 1; i < d->res.files.size(); i++) {
		std::string s = fileuri(d->res.files[i]);
		for (auto &o : docs)
			if (o->path == d->res.files[i])
				s = o->uri;
		u.push_back(s);
	}
	return u;
}

// The open documents whose checks d's results are: d's own for a file
// checked as itself, else those of the open files that include the header.
std::vector<document *> checkers(document *d)
{
	return d->headerlike ? includers(d) : std::vector<document *>{d};
}

// " (as included from a.S:12)": where the open file a includes the header
// at path, for the header's diagnostics from a's check.
std::string asincluded(const document *a, const std::string &path)
{
	uint32_t i = fileindex(a, path);
	std::string s = " (as included from " + a->path.substr(a->path.rfind('/') + 1);
	for (const auto &[line, file] : a->res.includes)
		if (file == i)
			return s + ":" + std::to_string(line + 1) + ")";
	return s + ")";
}

// Push d's diagnostics: its own, or, for a header, those of the open files
// that include it, in it, each saying which.
void publish(document *d)
{
	notify("textDocument/publishDiagnostics", [&](FILE *f) {
		std::fputs("{\"uri\":", f);
		jstr(f, d->uri);
		std::fprintf(f, ",\"version\":%lld,\"diagnostics\":[",
		             static_cast<long long>(d->version));
		bool any = false;
		for (document *a : checkers(d))
			diagnostics(f, a->res, a == d ? 0 : fileindex(a, d->path), urisof(a), caps,
			            &any, a == d ? "" : asincluded(a, d->path));
		std::fputs("]}", f);
	});
}

// Does the build give zelto01 the file at p as it is written, with no cpp
// before it (a ".s", as compilers take one)?
bool isplain(const std::string &p) { return p.size() > 2 && p.compare(p.size() - 2, 2, ".s") == 0; }

// The results a request on d is answered from, and d's file index in them.
const document *source(const document *d, uint32_t *file)
{
	*file = 0;
	std::vector<document *> by = d->headerlike ? includers(d) : std::vector<document *>{};
	if (by.empty())
		return d;
	*file = fileindex(by[0], d->path);
	return by[0];
}

// Are the results for d's text as it stands now?
bool ready(const document *d)
{
	uint32_t file;
	const document *s = source(d, &file);
	return s != d || d->lost || (!d->dirty && !d->running && d->res.version == d->version);
}

void answer(document *d, const request &q)
{
	uint32_t file;
	const document *s = source(d, &file);
	const results &r = s->res;
	std::vector<std::string> uris = urisof(s);
	const std::string &m = q.method;
	if (m == "textDocument/codeAction") {
		lsloc range{file, static_cast<uint32_t>(q.range.start.line),
		            static_cast<uint32_t>(q.range.start.character),
		            static_cast<uint32_t>(q.range.end.line),
		            static_cast<uint32_t>(q.range.end.character)};
		respondarray(q.id, [&](FILE *f, bool *any) {
			codeactions(f, r, range, uris, caps, isplain(s->path), any);
		});
		return;
	}
	if (m == "textDocument/inlayHint") {
		respondarray(q.id, [&](FILE *f, bool *any) {
			inlayhints(f, r, file, static_cast<uint32_t>(q.range.start.line),
			           static_cast<uint32_t>(q.range.end.line), uris, any);
		});
		return;
	}
	if (m == "textDocument/documentSymbol") {
		respondarray(q.id,
		             [&](FILE *f, bool *any) { symbols(f, r, file, uris, caps, any); });
		return;
	}
	// hover, definition, references, highlight: the directive at the position
	// (one past the document's end was refused when it came)
	int64_t i = entryat(r, file, static_cast<uint32_t>(q.pos.line),
	                    static_cast<uint32_t>(q.pos.character));
	std::string_view name = nameat(d->t, q.pos, caps.utf8);
	if (m == "textDocument/definition" && isdefined(r, name)) { // a macro's name
		respondarray(q.id, [&](FILE *f, bool *any) { defines(f, r, name, uris, any); });
	} else if (m == "textDocument/references") {
		respondarray(q.id, [&](FILE *f, bool *any) {
			references(f, r, i, q.withdecl, uris, any);
		});
	} else if (m == "textDocument/documentHighlight") {
		respondarray(q.id, [&](FILE *f, bool *any) { highlights(f, r, i, file, any); });
	} else {
		respond(q.id, [&](FILE *f) {
			if (i < 0 && m == "textDocument/definition") { // an #include's file
				auto k = std::find_if(
				        r.includes.begin(), r.includes.end(),
				        [&](const auto &x) { return x.first == q.pos.line; });
				if (k == r.includes.end() || file != 0)
					std::fputs("null", f);
				else
					location(f, {k->second, 0, 0, 0, 0}, uris);
			} else if (i < 0) {
				std::fputs("null", f);
			} else if (m == "textDocument/hover") {
				hover(f, r, i, caps);
			} else {
				definition(f, r, i, uris);
			}
		});
	}
}

// The stale requests of d, once it changed: their results would be of a
// text that is gone.
void modified(document *d)
{
	for (const request &q : d->waiting)
		error(q.id, MODIFIED, "the document changed");
	d->waiting.clear();
}

// Answer the requests that waited for d's results, now in.
void answerwaiting(document *d)
{
	std::vector<request> w = std::move(d->waiting);
	d->waiting.clear();
	for (const request &q : w)
		answer(d, q);
}

// Check d again, after a change at time t: at once if it has been quiet,
// else once the burst of changes has paused for the debounce.
void touch(document *d, int64_t t)
{
	if (d->lost)
		return; // nothing to check until the editor sends the whole text
	if (!d->dirty)
		d->queued = ++touches;
	d->dirty = true;
	d->due = d->last >= 0 && t - d->last < debounce ? t + debounce : t;
	d->last = t;
}

// Re-check every document that includes the file at path, as it changed.
void includedchanged(const std::string &path)
{
	for (auto &d : docs)
		if (fileindex(d.get(), path) != 0)
			touch(d.get(), now());
}

void refresh()
{
	if (caps.refresh)
		send([](FILE *f) {
			std::fprintf(f,
			             "{\"jsonrpc\":\"2.0\",\"id\":\"zelto01-lsp-%lld\","
			             "\"method\":\"workspace/inlayHint/refresh\"}",
			             static_cast<long long>(nextid++));
		});
}

bool isheaderlike(const std::string &p)
{
	size_t dot = p.rfind('.');
	std::string ext = dot == std::string::npos ? "" : p.substr(dot);
	return ext == ".h" || ext == ".inc" || ext == ".hh" || ext == ".hpp" || ext == ".hxx";
}

// Is a one of zelto01-check's options for how it prints, which the editor
// shows its own way? Diagnostics as SARIF on standard error are not.
bool printeroption(const char *a)
{
	return std::strcmp(a, "-fdiagnostics-parseable-fixits") == 0 ||
	       std::strcmp(a, "-fdiagnostics-format=text") == 0 ||
	       std::strcmp(a, "-fno-diagnostics-color") == 0 ||
	       std::strcmp(a, "-fdiagnostics-color") == 0 ||
	       std::strncmp(a, "-fdiagnostics-color=", 20) == 0;
}

// Why a, which is none of the check's options, is not taken, into the cap
// bytes at why: as zelto01-check refuses it, or what the editor does instead.
void notacheckoption(const char *a, char *why, size_t cap)
{
	if (std::strncmp(a, "-fdiagnostics-format=", 21) == 0)
		std::snprintf(why, cap, "'%s' is not taken: the editor shows the diagnostics", a);
	else if (a[0] != '-' || a[1] == '\0')
		std::snprintf(why, cap, "'%s' is no option", a);
	else
		unknownoption(a, why, cap);
}

// The check's options in d's record, read as zelto01-check reads them; each
// it refuses is said in the log, and on the document (see setupnotes).
void readcheckopts(document *d)
{
	d->set = checkset{};
	initopts(&d->set.opts);
	d->set.cmdline = cmdlinedefs(d->cmd.argv);
	for (const std::string &r : ff.roots) // the workspace folder, the deepest that holds it
		if (r.size() > d->set.root.size() && d->path.size() > r.size() &&
		    d->path.compare(0, r.size(), r) == 0 && d->path[r.size()] == '/')
			d->set.root = r;
	// the build's, then the editor's, which go over them
	for (const std::vector<std::string> *from : {&d->cmd.checkopts, &usercheckopts}) {
		std::vector<const char *> args;
		for (const std::string &o : *from)
			args.push_back(o.c_str());
		int n = static_cast<int>(args.size());
		for (int i = 0; i < n; i++) {
			char why[160];
			int k = checkoption(&d->set.opts, args.data(), n, &i, why, sizeof why);
			if (k > 0 || (k == 0 && printeroption(args[i])))
				continue;
			if (k == 0)
				notacheckoption(args[i], why, sizeof why);
			d->set.wrong.push_back(
			        std::string(from == &usercheckopts
			                            ? "the editor's check options are"
			                            : "the build's check command is") +
			        " not taken whole: " + why);
			logmessage(2, d->set.wrong.back() + " (" + d->path + ")");
		}
	}
}

// Does checking d run cpp? Not for a header, checked within a file that
// includes it, nor for a document that is no file.
bool needsrun(const document *d) { return !d->headerlike && !d->path.empty(); }

// A file cpp did not find, for d: where it looked, and how to give it the
// flags that find it.
void notfound(document *d)
{
	constexpr char NOFILE[] = ": No such file or directory";
	for (lsdiag &x : d->res.diags) {
		if (x.code != "cpp" || x.msg.size() < sizeof NOFILE ||
		    x.msg.compare(x.msg.size() - (sizeof NOFILE - 1), std::string::npos, NOFILE) !=
		            0)
			continue;
		if (d->cmd.from.empty() && d->cmd.top.empty())
			x.msg += "; no compile_commands.json or zelto01_commands.json in " +
			         ff.dir + " gives this file its flags";
		else if (d->cmd.from.empty())
			x.msg += "; no compile_commands.json, zelto01_commands.json or "
			         "compile_flags.txt gives this file its flags: a compile_flags.txt "
			         "in "
			         "its directory" +
			         (d->cmd.top == dirname(d->path)
			                  ? std::string()
			                  : " or in one above it up to " + d->cmd.top) +
			         ", with a flag a line (-I../include), paths relative to it, does";
		else
			x.msg += "; cpp ran in " + d->cmd.dir + " with the flags " + d->cmd.from +
			         " gives";
	}
}

// The setup's own warnings, before the check's: a command not used, a
// driver not run, and the check's options that were refused.
void setupnotes(document *d)
{
	std::vector<lsdiag> notes;
	for (const auto &[code, msg] :
	     {std::pair<const char *, const std::string &>{"command", d->cmd.unused},
	      {"driver", d->cmd.refused}}) {
		if (msg.empty())
			continue;
		lsdiag w{};
		w.severity = 2;
		w.code = code;
		w.msg = msg;
		notes.push_back(w);
	}
	for (const std::string &why : d->set.wrong) {
		lsdiag w{};
		w.severity = 2;
		w.code = "option";
		w.msg = why;
		notes.push_back(w);
	}
	d->res.diags.insert(d->res.diags.begin(), notes.begin(), notes.end());
}

// Results for d that say why it is not checked.
void notchecked(document *d, const std::string &msg)
{
	d->res.files = {d->path};
	d->res.version = d->version;
	failed(msg, "", d->t, caps.utf8, &d->res);
	setupnotes(d);
	publish(d);
	answerwaiting(d);
}

// Results for d, whose cpp cannot run: said on it, and shown once, for no
// file of the command is checked until it can.
void cannotrun(document *d, const std::string &why)
{
	std::string msg = "cannot run " + d->cmd.argv[0] + " in " + d->cmd.dir + ": " + why;
	showmessage(1, msg);
	notchecked(d, msg);
}

constexpr int64_t RETRYMS = 100; // a run that found no descriptor free tries again after

void finish(document *d);

// Check d as it stands. If cpp cannot start for want of a descriptor or a
// process while other runs hold them, d waits to try again.
void start(document *d)
{
	if (d->running)
		killcpp(&d->job); // a newer text: its result would be stale
	d->running = false;
	if (d->headerlike) { // checked within the files that include it
		d->dirty = false;
		d->res = results{};
		d->res.version = d->version;
		publish(d);
		answerwaiting(d);
		return;
	}
	d->dirty = false;
	if (d->path.empty()) {
		notchecked(d, "this document is not checked: its URI names no local file");
		return;
	}
	if (!d->commanded) {
		d->cmd = findcommand(&ff, d->path);
		for (const std::string *w : {&d->cmd.unused, &d->cmd.refused}) // warnings
			if (!w->empty())
				logmessage(2, d->path + ": " + *w);
		for (const std::string &l : d->cmd.log)
			logmessage(3, l);
		for (const std::string &l : d->cmd.show)
			showmessage(2, l);
		std::string words;
		for (const std::string &a : d->cmd.argv)
			words += (words.empty() ? "" : " ") + a;
		if (isplain(d->path))
			logmessage(3, d->path + ": checked as it is written: a .s file is not "
			                        "preprocessed");
		else
			logmessage(3, d->path + ": preprocessed with '" + words + "' in " +
			                      d->cmd.dir +
			                      (d->cmd.from.empty()
			                               ? ", no compile_commands.json, "
			                                 "zelto01_commands.json "
			                                 "or compile_flags.txt being found for it"
			                               : ", as " + d->cmd.from + " says"));
		readcheckopts(d);
		d->commanded = true;
	}
	if (!d->cmd.cannot.empty()) {
		cannotrun(d, d->cmd.cannot);
		return;
	}
	std::string why;
	d->atstart.clear();
	for (size_t i = 1; i < d->res.files.size(); i++)
		d->atstart.push_back(stampof(d->res.files[i]));
	d->jobversion = d->version;
	d->jobstart = now();
	if (isplain(d->path)) { // checked as the build checks it: the text itself, no cpp
		d->job = cpprun{};
		d->job.output = d->t.text;
		d->job.toolong = d->job.output.size() > TEXTMAX;
		finish(d);
		return;
	}
	bool busy;
	// its processor time: what the timeout leaves it, and a second more
	cpplimits lim{static_cast<rlim_t>(cppmib) << 20, static_cast<rlim_t>(cppms / 1000 + 2)};
	if (!startcpp(&d->job, d->cmd.argv, d->cmd.dir, d->t.text, lim, &why, &busy)) {
		bool others =
		        std::any_of(docs.begin(), docs.end(),
		                    [](const std::unique_ptr<document> &o) { return o->running; });
		if (busy && others) { // what they hold is free once they end
			d->dirty = true;
			d->due = d->jobstart + RETRYMS;
			return;
		}
		cannotrun(d, why);
		return;
	}
	d->running = true;
	return;
}

// Start the checks that are due, those waiting longest first, as many cpp
// runs at once as the machine has cores.
void startdue(int64_t t)
{
	size_t running = 0;
	std::vector<document *> due;
	for (auto &d : docs) {
		running += d->running;
		if (d->dirty && d->due <= t)
			due.push_back(d.get());
	}
	std::sort(due.begin(), due.end(),
	          [](const document *a, const document *b) { return a->queued < b->queued; });
	for (document *d : due) {
		bool was = d->running; // a newer text takes its run's place
		if (!was && running >= maxruns && needsrun(d))
			continue;
		start(d);
		running += d->running && !was;
	}
}

// d's cpp has ended: check what it wrote and tell the client.
void finish(document *d)
{
	d->running = false;
	cpprun &j = d->job;
	if (d->jobversion != d->version) // a newer text is on its way
		return;
	std::vector<std::string> before = d->res.files;
	bool checked = false;
	d->res.version = d->version;
	d->res.files = {d->path};
	if (j.timedout) {
		char within[64];
		if (cppms % 1000 == 0)
			std::snprintf(within, sizeof within, "%lld second%s",
			              static_cast<long long>(cppms / 1000),
			              cppms == 1000 ? "" : "s");
		else
			std::snprintf(within, sizeof within, "%g seconds",
			              static_cast<double>(cppms) / 1000);
		failed(std::string("cpp did not finish within ") + within + ", and was stopped",
		       j.errors, d->t, caps.utf8, &d->res);
	} else if (j.toolong) {
		failed("the preprocessed text is longer than the 1048573 bytes the check takes", "",
		       d->t, caps.utf8, &d->res);
	} else if (!WIFEXITED(j.status) || WEXITSTATUS(j.status) != 0) {
		std::string cmd;
		for (const std::string &a : d->cmd.argv)
			cmd += (cmd.empty() ? "" : " ") + a;
		std::string head = j.errors.substr(0, j.errors.find('\n'));
		failed("cpp failed: " + (head.empty() ? cmd : head), j.errors, d->t, caps.utf8,
		       &d->res, true);
		notfound(d);
	} else {
		j.output.push_back('\0');
		size_t n = std::strlen(j.output.c_str()); // the text ends at its first NUL
		checked = checkbuffer(checks, j.output.data(), n, d->t,
		                      d->path.empty() ? "<stdin>" : d->path, d->cmd.dir, d->set,
		                      caps.utf8, &d->res);
		if (!checked)
			failed("out of memory", "", d->t, caps.utf8, &d->res);
	}
	setupnotes(d);
	std::string().swap(j.errors);
	// the files as cpp read them: as they were when it started, where they
	// were known then, so that a change while it ran is seen
	d->watched.clear();
	for (size_t i = 1; i < d->res.files.size(); i++) {
		auto k = std::find_if(d->atstart.begin(), d->atstart.end(),
		                      [&](const stamp &a) { return a.path == d->res.files[i]; });
		d->watched.push_back(k != d->atstart.end() ? *k : stampof(d->res.files[i]));
	}
	publish(d);
	// the open files it includes, or included before
	std::vector<std::string> files = d->res.files;
	files.insert(files.end(), before.begin(), before.end());
	for (auto &o : docs)
		for (size_t i = 1; i < files.size(); i++)
			if (o.get() != d && o->path == files[i]) {
				publish(o.get());
				break;
			}
	if (checked) { // the diagnostics go out before the listing is made
		flush();
		listbuffer(checks, d->t, d->cmd.dir, caps.utf8, &d->res);
	}
	std::string().swap(j.output); // what the check and the listing read
	answerwaiting(d);
}

void closedoc(document *d)
{
	killcpp(&d->job);
	modified(d);
	std::vector<std::string> files = d->res.files;
	std::string uri = d->uri;
	for (size_t i = 0; i < docs.size(); i++)
		if (docs[i].get() == d)
			docs.erase(docs.begin() + static_cast<ptrdiff_t>(i));
	notify("textDocument/publishDiagnostics", [&](FILE *f) {
		std::fputs("{\"uri\":", f);
		jstr(f, uri);
		std::fputs(",\"diagnostics\":[]}", f);
	});
	for (auto &o : docs) // the files it included show what is left
		for (size_t i = 1; i < files.size(); i++)
			if (o->path == files[i])
				publish(o.get());
}

// Allow the drivers that the globs in s (separated by commas) match.
void addglobs(const std::string &s)
{
	for (size_t i = 0; i <= s.size();) {
		size_t e = std::min(s.find(',', i), s.size());
		if (e > i)
			ff.globs.push_back(s.substr(i, e - i));
		i = e + 1;
	}
}

// Stop every run, and reap each driver: nothing the server started
// outlives it.
void endruns()
{
	for (auto &d : docs)
		if (d->running) {
			pid_t pid = d->job.pid;
			bool ended = d->job.ended;
			killcpp(&d->job);
			d->running = false;
			if (!ended)
				while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
				}
		}
}

void initialize(const message &m)
{
	if (initialized) {
		error(m.id, INVALIDREQUEST, "initialize was already received");
		return;
	}
	initialized = true;
	// a client that takes related information but shows none may ask for
	// the notes in the message
	caps = {m.utf8,     m.related && !m.notesinmessage, m.refresh, m.hierarchical, m.markdown,
	        m.versioned};
	for (const std::string &u : m.folders) { // the project's bounds, as named and as they are
		std::string p;
		char real[PATH_MAX];
		if (!uripath(u, &p))
			continue;
		ff.roots.push_back(normalpath("/", p));
		if (realpath(p.c_str(), real) != nullptr && real != ff.roots.back())
			ff.roots.push_back(real);
	}
	for (const std::string &g : m.drivers) // the user's settings, not the project's
		addglobs(g);
	usercheckopts = m.checkopts;
	respond(m.id, [&](FILE *f) {
		std::fprintf(f,
		             "{\"capabilities\":{\"positionEncoding\":\"%s\","
		             "\"textDocumentSync\":{\"openClose\":true,\"change\":2,"
		             "\"save\":{\"includeText\":false}},"
		             "\"codeActionProvider\":{\"codeActionKinds\":[\"quickfix\",\"refactor."
		             "rewrite\"]},"
		             "\"inlayHintProvider\":true,\"hoverProvider\":true,"
		             "\"definitionProvider\":true,\"documentSymbolProvider\":true,"
		             "\"referencesProvider\":true,\"documentHighlightProvider\":true,"
		             "\"signatureHelpProvider\":{\"triggerCharacters\":[\"(\",\",\"]}},"
		             "\"serverInfo\":{\"name\":\"zelto01-lsp\",\"version\":\"%s\"}}",
		             caps.utf8 ? "utf-8" : "utf-16", ZELTO_VERSION);
	});
}

// The methods that are notifications: called with an id, they are refused.
constexpr const char *NOTIFICATIONS[] = {
        "initialized",
        "exit",
        "textDocument/didOpen",
        "textDocument/didChange",
        "textDocument/didSave",
        "textDocument/didClose",
        "textDocument/willSave",
        "$/setTrace",
        "$/cancelRequest",
        "$/progress",
        "$/logTrace",
        "workspace/didChangeConfiguration",
        "workspace/didChangeWatchedFiles",
        "workspace/didChangeWorkspaceFolders",
        "workspace/didCreateFiles",
        "workspace/didRenameFiles",
        "workspace/didDeleteFiles",
        "window/workDoneProgress/cancel",
};

// d's text is not the editor's: its state goes, and it waits for a whole text.
void lose(document *d)
{
	killcpp(&d->job);
	d->running = false;
	d->dirty = false;
	d->lost = true;
	modified(d);
	d->res = results{};
	d->res.version = d->version;
	d->res.files = {d->path};
	failed("the editor's text and the server's differ: close and reopen the file", "", d->t,
	       caps.utf8, &d->res);
	publish(d);
}

// What the message is refused for before its method is looked at: no
// message at all, a notification's method with an id. True if it was
// (answered where a request must be).
bool malformed(const message &m, bool req)
{
	if (m.kind == message::NOMEMORY) {
		error("", INTERNAL, "the server ran out of memory reading the message");
		return true;
	}
	if (m.kind == message::TOOMANY) {
		error("", INTERNAL,
		      "the message holds more than the " + std::to_string(MESSAGEVALUES) +
		              " values the server reads");
		return true;
	}
	if (m.kind == message::PARSEERROR) {
		error("", PARSEERROR, "the message is not JSON");
		return true;
	}
	if (m.kind == message::INVALID) {
		error(m.id, INVALIDREQUEST,
		      "the message is no JSON-RPC 2.0 request or notification");
		return true;
	}
	if (m.kind == message::RESPONSE) // to a refresh: nothing to do
		return true;
	if (req)
		for (const char *n : NOTIFICATIONS)
			if (m.method == n) {
				error(m.id, INVALIDREQUEST,
				      m.method + " is a notification: it takes no id");
				return true;
			}
	return false;
}

// What the life cycle refuses: anything but initialize before it, a
// request after shutdown, and params not as the method takes them.
bool outofturn(const message &m, bool req)
{
	if (!initialized && m.method != "initialize") {
		if (req)
			error(m.id, NOTINITIALIZED, "the server is not initialized");
		return true;
	}
	if (shutdown && req) {
		error(m.id, INVALIDREQUEST, "the server is shutting down");
		return true;
	}
	if (!m.paramsok && req)
		error(m.id, INVALIDPARAMS,
		      "the params of " + m.method + " are not as it takes them");
	return !m.paramsok;
}

// The handlers, each of a method: the message, and the document its URI
// names (null if none is open).

[[noreturn]] void onexit(const message &, document *)
{
	std::fflush(stderr);
	// answers still queued go out first, as far as the client reads them
	pollfd p{1, POLLOUT, 0};
	while (flush() && unwritten(&wire) && poll(&p, 1, 1000) > 0) {
	}
	std::exit(shutdown ? 0 : 1);
}

void oninitialize(const message &m, document *)
{
	if (m.kind == message::REQUEST)
		initialize(m);
}

void onshutdown(const message &m, document *)
{
	shutdown = true;
	respond(m.id, [](FILE *f) { std::fputs("null", f); });
}

void oncancel(const message &m, document *)
{
	for (auto &d : docs)
		for (size_t i = 0; i < d->waiting.size(); i++)
			if (d->waiting[i].id == m.cancel) {
				error(m.cancel, CANCELLED, "the request was cancelled");
				d->waiting.erase(d->waiting.begin() + static_cast<ptrdiff_t>(i));
				return;
			}
}

void onopen(const message &m, document *d)
{
	if (d == nullptr) {
		docs.push_back(std::make_unique<document>());
		d = docs.back().get();
	}
	d->uri = m.uri;
	std::string p;
	d->path = uripath(m.uri, &p) ? normalpath("/", p) : "";
	d->headerlike = isheaderlike(d->path);
	d->t.text = m.text;
	indextext(&d->t);
	d->version = m.version;
	d->commanded = false;
	d->lost = false;
	touch(d, now());
}

void onchange(const message &m, document *d)
{
	if (d == nullptr)
		return;
	d->version = m.version >= 0 ? m.version : d->version + 1;
	if (d->lost) { // it takes its text again from a whole one
		if (std::all_of(m.changes.begin(), m.changes.end(),
		                [](const change &c) { return c.ranged; }))
			return;
		d->lost = false;
	}
	if (!applyall(&d->t, m.changes.data(), m.changes.size(), caps.utf8)) {
		lose(d);
		return;
	}
	modified(d);
	touch(d, now());
}

// The editor's settings changed: the check's options among them go for
// every document, each checked again.
void onconfig(const message &m, document *)
{
	if (!m.hascheckopts || m.checkopts == usercheckopts)
		return;
	usercheckopts = m.checkopts;
	for (auto &d : docs)
		if (d->commanded) {
			readcheckopts(d.get());
			touch(d.get(), now());
		}
}

void onsave(const message &, document *d)
{
	if (d != nullptr && !d->path.empty()) // those that include it read it from disk
		includedchanged(d->path);
}

void onclose(const message &, document *d)
{
	if (d != nullptr)
		closedoc(d);
}

// A request on an open document, answered once the text as it stands is
// checked.
void onrequest(const message &m, document *d)
{
	if (m.kind != message::REQUEST)
		return;
	if (d == nullptr) {
		error(m.id, INVALIDPARAMS, "the document is not open");
		return;
	}
	if (m.pos.ok && static_cast<size_t>(m.pos.line) >= d->t.starts.size()) {
		error(m.id, INVALIDPARAMS, "the position is past the document's end");
		return;
	}
	request q{m.id, m.method, m.pos, m.range, m.withdecl};
	if (m.method == "textDocument/signatureHelp") { // from the text as it stands
		uint32_t file;
		const results &r = source(d, &file)->res; // the macros of the last check
		respond(q.id, [&](FILE *f) { signature(f, d->t, r, q.pos, caps.utf8); });
		return;
	}
	if (ready(d))
		answer(d, q);
	else
		d->waiting.push_back(q);
}

constexpr struct {
	const char *method;
	void (*fn)(const message &, document *);
} HANDLERS[] = {
        {"initialize", oninitialize},
        {"shutdown", onshutdown},
        {"$/cancelRequest", oncancel},
        {"textDocument/didOpen", onopen},
        {"textDocument/didChange", onchange},
        {"textDocument/didSave", onsave},
        {"textDocument/didClose", onclose},
        {"workspace/didChangeConfiguration", onconfig},
        {"textDocument/codeAction", onrequest},
        {"textDocument/inlayHint", onrequest},
        {"textDocument/hover", onrequest},
        {"textDocument/definition", onrequest},
        {"textDocument/documentSymbol", onrequest},
        {"textDocument/references", onrequest},
        {"textDocument/documentHighlight", onrequest},
        {"textDocument/signatureHelp", onrequest},
};

// Answer, or act on, one message.
void handle(const message &m)
{
	bool req = m.kind == message::REQUEST;
	if (malformed(m, req))
		return;
	if (m.method == "exit")
		onexit(m, nullptr);
	if (outofturn(m, req))
		return;
	document *d = m.uri.empty() ? nullptr : docofuri(m.uri);
	for (const auto &h : HANDLERS)
		if (m.method == h.method) {
			h.fn(m, d);
			return;
		}
	if (req)
		error(m.id, NOMETHOD, "no method " + m.method);
}

// Take the messages whole that the client sent, and answer what cannot be one.
void readmessages()
{
	wirething w;
	while (takenext(&wire, &w)) {
		if (w.bad) {
			error("", w.code, w.why);
			continue;
		}
		message m;
		readmessage(w.body.data(), w.body.size(), &m);
		try {
			handle(m);
		} catch (const std::bad_alloc &) { // a text too big for what is left
			error(m.id, INTERNAL, "the server ran out of memory handling " + m.method);
		}
	}
}

// Look at the compile databases and the included files: a change re-checks
// what rests on it, and asks the client for its hints again.
void watch()
{
	bool changed = flagschanged(&ff);
	if (changed)
		for (auto &d : docs) {
			d->commanded = false;
			touch(d.get(), now());
		}
	for (auto &d : docs)
		for (const stamp &w : d->watched) {
			if (!samestamp(w, stampof(w.path))) {
				touch(d.get(), now());
				changed = true;
				d->watched.clear();
				break;
			}
		}
	if (changed)
		refresh();
}

constexpr char HELP[] = "Usage: zelto01-lsp [OPTION]...\n"
                        "Check assembly that zelto01 expands as it is edited: a language\n"
                        "server on the standard input and output, for an editor to start.\n"
                        "\n"
                        "  --compile-commands-dir=DIR  read compile_commands.json (or\n"
                        "                           zelto01_commands.json) in DIR only\n"
                        "  --cpp-timeout=SECONDS    stop a cpp that runs longer (default 10;\n"
                        "                           a fraction, as 0.5, is taken)\n"
                        "  --cpp-memory=MIB         the address space each process of cpp may\n"
                        "                           take, in MiB (default 1024)\n"
                        "  --debounce=MS            wait MS milliseconds after a change that\n"
                        "                           follows another closely (default 50)\n"
                        "  --watch-interval=MS      look at the files the results rest on every\n"
                        "                           MS milliseconds (default 1000)\n"
                        "  --flush-wait=MS          at the input's end, wait at most MS\n"
                        "                           milliseconds for the client to take the\n"
                        "                           answers (default 5000)\n"
                        "  --query-driver=GLOB[,GLOB]...  also run the compilers whose path\n"
                        "                           matches a GLOB, wherever they are\n"
                        "  --stdio                  talk on the standard input and output\n"
                        "                           (the only way; taken for editors that say it)\n"
                        "  --help                   display this help and exit\n"
                        "  --version                output version information and exit\n";

[[noreturn]] void usage(const char *fmt, const char *a)
{
	std::fputs("zelto01-lsp: ", stderr);
	std::fprintf(stderr, fmt, a);
	std::fputs("\nTry 'zelto01-lsp --help' for more information.\n", stderr);
	std::exit(1);
}

// The whole number of the option a, whose value starts at a + at, from lo
// to hi.
int64_t intvalue(const char *a, size_t at, long lo, long hi)
{
	char *e;
	long ms = std::strtol(a + at, &e, 10);
	if (a[at] < '0' || a[at] > '9' || *e != '\0' || ms < lo || ms > hi) {
		std::string name(a, at);
		usage(("invalid argument '%s' to '" + name + "'").c_str(), a + at);
	}
	return ms;
}

// Read the command line into the settings; --help and --version are
// answered here, and end the run.
void readoptions(int argc, char **argv)
{
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		if (std::strcmp(a, "--help") == 0) {
			std::fputs(HELP, stdout);
			std::exit(std::fflush(stdout) == 0 ? 0 : 1);
		}
		if (std::strcmp(a, "--version") == 0) {
			std::fputs("zelto01-lsp " ZELTO_VERSION "\n", stdout);
			std::exit(std::fflush(stdout) == 0 ? 0 : 1);
		}
		if (std::strncmp(a, "--compile-commands-dir=", 23) == 0 && a[23] != '\0') {
			ff.dir = a + 23;
		} else if (std::strncmp(a, "--cpp-timeout=", 14) == 0) {
			char *e;
			double sec = std::strtod(a + 14, &e);
			if (a[14] < '0' || a[14] > '9' || *e != '\0' ||
			    !(sec >= 0.001 && sec <= 3600))
				usage("invalid argument '%s' to '--cpp-timeout='", a + 14);
			cppms = static_cast<int64_t>(sec * 1000 + 0.5);
		} else if (std::strncmp(a, "--cpp-memory=", 13) == 0) {
			cppmib = intvalue(a, 13, 16, 1 << 20);
		} else if (std::strncmp(a, "--debounce=", 11) == 0) {
			debounce = static_cast<int>(intvalue(a, 11, 0, 10000));
		} else if (std::strncmp(a, "--watch-interval=", 17) == 0) {
			watchms = intvalue(a, 17, 1, 3600000);
		} else if (std::strncmp(a, "--flush-wait=", 13) == 0) {
			flushms = intvalue(a, 13, 0, 3600000);
		} else if (std::strncmp(a, "--query-driver=", 15) == 0) {
			addglobs(a + 15);
		} else if (std::strcmp(a, "--stdio") != 0) {
			usage("unrecognized option '%s'", a);
		}
	}
	if (!ff.dir.empty() && ff.dir[0] != '/') {
		char cwd[4096];
		ff.dir = normalpath(getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/", ff.dir);
	}
}

// What the loop waits for, into fds (the owner of each in owners): the
// client, its answers, the children's pipe, each cpp's pipes; and until
// when it may wait.
int64_t waitlist(std::vector<pollfd> *fds, std::vector<document *> *owners, int children)
{
	*fds = {{ineof ? -1 : 0, POLLIN, 0},
	        {unwritten(&wire) ? 1 : -1, POLLOUT, 0},
	        {children, POLLIN, 0}};
	*owners = {nullptr, nullptr, nullptr};
	int64_t wake = nextwatch;
	size_t running = 0;
	for (auto &d : docs)
		running += d->running;
	for (auto &d : docs) {
		// one that waits for a run to end is started when it does
		if (d->dirty && (running < maxruns || d->running || !needsrun(d.get())))
			wake = std::min(wake, d->due);
		if (!d->running)
			continue;
		wake = std::min(wake, d->jobstart + cppms);
		for (int fd : {d->job.in, d->job.out, d->job.err}) {
			if (fd < 0)
				continue;
			fds->push_back(
			        {fd, static_cast<short>(fd == d->job.in ? POLLOUT : POLLIN), 0});
			owners->push_back(d.get());
		}
	}
	return ineof ? std::min(wake, eofat + flushms + 1) : wake;
}

// The cpp runs that have ended, reaped, and each finished.
void reap()
{
	pid_t pid;
	int status;
	while (reapcpp(&pid, &status))
		for (auto &d : docs)
			if (d->running && d->job.pid == pid) {
				d->job.ended = true;
				d->job.status = status;
				if (stepcpp(&d->job))
					finish(d.get());
				break;
			}
}

// What the client has sent, as much as there is now, taken and handled.
void readclient()
{
	char buf[65536];
	ssize_t n;
	while ((n = read(0, buf, sizeof buf)) > 0) {
		if (!takebytes(&wire, buf, static_cast<size_t>(n))) // what it held is lost
			error("", INTERNAL, "the server ran out of memory reading a message");
		readmessages();
	}
	if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
		ineof = true;
		eofat = now();
	}
}

// Each cpp that has run for longer than it may at t (one on a FIFO, say),
// stopped.
void timeouts(int64_t t)
{
	for (auto &d : docs)
		if (d->running && t - d->jobstart >= cppms) {
			killcpp(&d->job);
			d->job.timedout = true;
			finish(d.get());
		}
}

} // namespace

int main(int argc, char **argv)
{
	readoptions(argc, argv);
	if ((checks = newbufchecks()) == nullptr) {
		std::fputs("zelto01-lsp: out of memory\n", stderr);
		return 1;
	}
	signal(SIGPIPE, SIG_IGN); // a client gone shows as a failed write
	int children = watchchildren();
	std::atexit(endruns);
	cpu_set_t cpus; // the cores this process may run on, as a container sets them
	long cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus)
	                                                           : sysconf(_SC_NPROCESSORS_ONLN);
	maxruns = cores > 1 ? static_cast<size_t>(cores) : 1;
	// Buffers of a text's size come and go with every change: each its own
	// mapping, given back when freed, rather than heap that stays.
	mallopt(M_MMAP_THRESHOLD, 256 << 10);
	fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
	fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
	nextwatch = now() + watchms;
	std::vector<pollfd> fds;
	std::vector<document *> owners;
	for (;;) {
		int64_t wake = waitlist(&fds, &owners, children);
		int timeout = static_cast<int>(std::max<int64_t>(0, wake - now()));
		if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
			std::perror("zelto01-lsp: poll");
			return 1;
		}
		if (fds[1].revents != 0 && !flush())
			return shutdown ? 0 : 1; // the client is gone
		for (size_t i = 3; i < fds.size(); i++) {
			document *d = owners[i];
			if (fds[i].revents != 0 && d->running && stepcpp(&d->job))
				finish(d);
		}
		if (children < 0 || fds[2].revents != 0)
			reap();
		if (fds[0].revents != 0)
			readclient();
		int64_t t = now();
		timeouts(t);
		startdue(t);
		if (t >= nextwatch) {
			watch();
			nextwatch = t + watchms;
		}
		// no client left to tell, or none that reads what is left
		if (ineof && (!unwritten(&wire) || t - eofat > flushms))
			return shutdown ? 0 : 1;
	}
}
