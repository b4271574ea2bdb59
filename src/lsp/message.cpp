#include "lsp/message.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The member name of o, or null where o is no object or has none.
const json *member(const json *o, const char *name)
{
	// A null o gives null, so a missing outer object makes the lookups inside it fail quietly. The
	// result points into the parsed document and lives no longer than it.
	if (o == nullptr || !o->is_object())
		return nullptr;
	auto i = o->find(name);
	return i == o->end() ? nullptr : &*i;
}

// The member at the path of names, one object inside the other.
const json *path(const json *o, std::initializer_list<const char *> names)
{
	for (const char *n : names)
		o = member(o, n);
	return o;
}

// A missing value or one of another type reads as false, so an unstated capability counts as
// unsupported.
bool boolean(const json *v) { return v != nullptr && v->is_boolean() && v->get<bool>(); }

bool string(const json *v, std::string *out)
{
	if (v == nullptr || !v->is_string())
		return false;
	*out = v->get_ref<const std::string &>();
	return true;
}

// An integer from 0 to 2^31 - 1, as the protocol's uinteger and a line.
bool uinteger(const json *v, int64_t *out)
{
	// Fractional numbers are refused even if whole, as 3.0 is.
	if (v == nullptr || !(v->is_number_unsigned() || v->is_number_integer()))
		return false;
	// The parser stores non-negative integers as unsigned. They are compared before the cast,
	// since one above the signed 64-bit range would change its value in it.
	if (v->is_number_unsigned()) {
		uint64_t u = v->get<uint64_t>();
		if (u > INT32_MAX)
			return false;
		*out = static_cast<int64_t>(u);
		return true;
	}
	int64_t i = v->get<int64_t>();
	if (i < 0 || i > INT32_MAX)
		return false;
	*out = i;
	return true;
}

lspos position(const json *v)
{
	lspos p{};
	p.ok = uinteger(member(v, "line"), &p.line) &&
	       uinteger(member(v, "character"), &p.character);
	return p;
}

lsrange range(const json *v)
{
	lsrange r{};
	r.start = position(member(v, "start"));
	r.end = position(member(v, "end"));
	r.ok = r.start.ok && r.end.ok;
	return r;
}

bool lists(const json *v, const char *s)
{
	if (v == nullptr || !v->is_array())
		return false;
	for (const json &e : *v)
		if (e.is_string() && e.get_ref<const std::string &>() == s)
			return true;
	return false;
}

// The check's options of the editor's settings at o, a list of strings,
// into m; none if o is none.
void checkoptions(const json *o, message *m)
{
	if (o == nullptr || !o->is_array())
		return;
	m->hascheckopts = true;
	for (const json &w : *o)
		if (w.is_string())
			m->checkopts.push_back(w.get<std::string>());
}

// The params the method needs, read into m; false where they are not there
// or not of their types.
bool readparams(const std::string &method, const json *p, message *m)
{
	const json *doc = member(p, "textDocument");
	bool hasuri = string(member(doc, "uri"), &m->uri);
	if (const json *v = member(doc, "version"); v != nullptr && v->is_number_integer())
		m->version = v->get<int64_t>();
	if (method == "initialize") {
		const json *caps = member(p, "capabilities");
		m->utf8 = lists(path(caps, {"general", "positionEncodings"}), "utf-8");
		m->related = boolean(
		        path(caps, {"textDocument", "publishDiagnostics", "relatedInformation"}));
		m->refresh = boolean(path(caps, {"workspace", "inlayHint", "refreshSupport"}));
		m->versioned =
		        boolean(path(caps, {"workspace", "workspaceEdit", "documentChanges"}));
		m->hierarchical = boolean(path(caps, {"textDocument", "documentSymbol",
		                                      "hierarchicalDocumentSymbolSupport"}));
		m->markdown =
		        lists(path(caps, {"textDocument", "hover", "contentFormat"}), "markdown");
		std::string u;
		if (const json *w = member(p, "workspaceFolders"); w != nullptr && w->is_array()) {
			for (const json &f : *w)
				if (string(member(&f, "uri"), &u))
					m->folders.push_back(u);
		} else if (string(member(p, "rootUri"), &u)) {
			m->folders.push_back(u);
		}
		// the user's editor settings: the drivers they allow, as a list or
		// as --query-driver takes them
		const json *q = path(p, {"initializationOptions", "queryDriver"});
		if (q != nullptr && q->is_array()) {
			for (const json &g : *q)
				if (g.is_string())
					m->drivers.push_back(g.get<std::string>());
		} else if (string(q, &u)) {
			m->drivers.push_back(u);
		}
		checkoptions(path(p, {"initializationOptions", "checkOptions"}), m);
		m->notesinmessage = boolean(path(p, {"initializationOptions", "notesInMessage"}));
		return p == nullptr || p->is_object();
	}
	if (method == "workspace/didChangeConfiguration") { // whatever else it holds
		checkoptions(path(p, {"settings", "zelto01", "checkOptions"}), m);
		return true;
	}
	if (method == "textDocument/didOpen")
		return hasuri && string(member(doc, "text"), &m->text);
	if (method == "textDocument/didChange") {
		const json *cs = member(p, "contentChanges");
		if (!hasuri || cs == nullptr || !cs->is_array())
			return false;
		for (const json &c : *cs) {
			change x{};
			if (!string(member(&c, "text"), &x.text))
				return false;
			if (const json *r = member(&c, "range")) {
				x.ranged = true;
				x.range = range(r);
				if (!x.range.ok)
					return false;
			}
			m->changes.push_back(std::move(x));
		}
		return true;
	}
	if (method == "textDocument/didSave" || method == "textDocument/didClose" ||
	    method == "textDocument/documentSymbol")
		return hasuri;
	if (method == "textDocument/hover" || method == "textDocument/definition" ||
	    method == "textDocument/references" || method == "textDocument/documentHighlight" ||
	    method == "textDocument/signatureHelp") {
		m->pos = position(member(p, "position"));
		m->withdecl = boolean(path(p, {"context", "includeDeclaration"}));
		return hasuri && m->pos.ok;
	}
	if (method == "textDocument/codeAction" || method == "textDocument/inlayHint") {
		m->range = range(member(p, "range"));
		return hasuri && m->range.ok;
	}
	if (method == "$/cancelRequest") {
		const json *id = member(p, "id");
		if (id == nullptr || !(id->is_number_integer() || id->is_string()))
			return false;
		m->cancel = id->dump();
		return true;
	}
	return true;
}

void read(const json &j, message *m)
{
	// Stays so on each early return below, until the envelope has passed its checks.
	m->kind = message::INVALID;
	if (!j.is_object())
		return;
	const json *id = member(&j, "id");
	if (id != nullptr && !(id->is_number_integer() || id->is_string() || id->is_null()))
		return;
	if (id != nullptr)
		m->id = id->dump(); // to answer even a request that is not one
	std::string version;
	if (!string(member(&j, "jsonrpc"), &version) || version != "2.0")
		return;
	const json *method = member(&j, "method");
	if (method == nullptr) { // a response to one of the server's requests
		if (id != nullptr &&
		    (member(&j, "result") != nullptr || member(&j, "error") != nullptr))
			m->kind = message::RESPONSE;
		return;
	}
	// A null id is let through above for responses, but a call may not have one.
	if (!string(method, &m->method) || (id != nullptr && id->is_null()))
		return;
	const json *p = member(&j, "params");
	if (p != nullptr && p->is_null()) // as some clients send shutdown and exit
		p = nullptr;
	if (p != nullptr && !p->is_object() && !p->is_array())
		return;
	// The id alone tells a request, which expects an answer, from a notification.
	m->kind = id != nullptr ? message::REQUEST : message::NOTIFICATION;
	m->paramsok = readparams(m->method, p, m);
}

// A text that holds more values than a parse may make.
struct toomany {};

// The n bytes at s parsed, discarded if they are no JSON; toomany thrown
// for a text of more than most values, before the tree grows past what the
// server may take (freeing a tree takes a stack as long as its longest
// array, too). Each value but the first follows a "[", a "{" or a ",",
// counted outside strings.
json parse(const char *s, size_t n, size_t most)
{
	size_t values = 1;
	bool instring = false;
	for (size_t i = 0; i < n; i++) {
		char c = s[i];
		if (instring) {
			i += c == '\\';
			instring = c != '"';
		} else if (c == '"') {
			instring = true;
		} else if ((c == ',' || c == '[' || c == '{') && ++values > most) {
			throw toomany{};
		}
	}
	return json::parse(s, s + n, nullptr, false);
}

constexpr size_t DATABASEVALUES = 8 << 20; // the values of a compile command database, at most

} // namespace

void readmessage(const char *s, size_t n, message *m)
{
	*m = message{};
	m->version = -1;
	try {
		json j = parse(s, n, MESSAGEVALUES);
		if (j.is_discarded()) {
			m->kind = message::PARSEERROR;
			return;
		}
		read(j, m);
	} catch (const std::bad_alloc &) {
		*m = message{};
		m->kind = message::NOMEMORY;
	} catch (const toomany &) {
		*m = message{};
		m->kind = message::TOOMANY;
	} catch (const std::exception &) { // a value of an unexpected type deep inside
		*m = message{};
		m->kind = message::INVALID;
	}
}

bool readcommands(const char *s, size_t n, std::vector<command> *out)
{
	out->clear();
	try {
		json j = parse(s, n, DATABASEVALUES);
		if (j.is_discarded() || !j.is_array())
			return false;
		for (const json &e : j) {
			command c;
			if (!string(member(&e, "directory"), &c.directory) ||
			    !string(member(&e, "file"), &c.file))
				continue;
			std::string line;
			if (const json *a = member(&e, "arguments");
			    a != nullptr && a->is_array()) {
				for (const json &w : *a)
					if (w.is_string())
						c.args.push_back(w.get<std::string>());
			} else if (string(member(&e, "command"), &line)) {
				c.args = splitcommand(line);
			}
			if (const json *o = member(&e, "check_options");
			    o != nullptr && o->is_array())
				for (const json &w : *o)
					if (w.is_string())
						c.checkopts.push_back(w.get<std::string>());
			if (!c.args.empty())
				out->push_back(std::move(c));
		}
		return true;
	} catch (...) { // a value of an unexpected type, memory run out, too many values
		out->clear();
		return false;
	}
}

// Splits as a shell would, without expanding anything: cc -DX="a b" '' gives the words cc, -DX=a b
// and an empty one.
std::vector<std::string> splitcommand(const std::string &s)
{
	std::vector<std::string> words;
	std::string w;
	// Kept apart from w being empty, so that a pair of quotes with nothing inside still makes a
	// word.
	bool in = false; // inside a word
	for (size_t i = 0; i < s.size(); i++) {
		char c = s[i];
		if (c == ' ' || c == '\t' || c == '\n') {
			if (in)
				words.push_back(std::move(w));
			// A string that was moved from has no certain content, so it is cleared before the
			// next word.
			w.clear();
			in = false;
			continue;
		}
		in = true;
		// A backslash that is the last byte has nothing to escape and is kept as itself.
		if (c == '\\' && i + 1 < s.size()) {
			w += s[++i];
		} else if (c == '\'') {
			// Nothing is special in single quotes, not even a backslash. A quote left open runs to
			// the end of s.
			while (++i < s.size() && s[i] != '\'')
				w += s[i];
		} else if (c == '"') {
			while (++i < s.size() && s[i] != '"') {
				// In double quotes a backslash goes only before these four; in "\n" both bytes
				// stay.
				if (s[i] == '\\' && i + 1 < s.size() &&
				    (s[i + 1] == '"' || s[i + 1] == '\\' || s[i + 1] == '$' ||
				     s[i + 1] == '`'))
					i++;
				w += s[i];
			}
		} else {
			w += c;
		}
	}
	// The last word has no blank after it to end it.
	if (in)
		words.push_back(std::move(w));
	return words;
}
