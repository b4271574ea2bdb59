// Fuzz target for what zelto01-lsp reads: a message, a compile command
// database and a shell command, and a document edited by a didChange's
// changes, whose line index must stay that of its text whatever the
// positions. The first byte picks which.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lsp/message.h"
#include "lsp/text.h"
#include "lsp/trust.h"

namespace {

void need(bool ok)
{
	if (!ok)
		std::abort();
}

// The document's line index, made anew, against the one kept.
void consistent(const doctext &d)
{
	doctext fresh;
	fresh.text = d.text;
	indextext(&fresh);
	need(fresh.starts == d.starts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	const char *s = reinterpret_cast<const char *>(data) + 1;
	size_t n = size - 1;
	message m;
	switch (data[0] % 4) {
	case 0:
		readmessage(s, n, &m);
		break;
	case 1: {
		std::vector<command> cs;
		readcommands(s, n, &cs);
		break;
	}
	case 2: { // a command's words, and what of them reaches cpp
		std::vector<std::string> words = splitcommand(std::string(s, n)), out, dropped;
		words.erase(std::remove_if(words.begin(), words.end(),
		                           [](const std::string &w) { return w[0] == '@'; }),
		            words.end()); // no file of the machine's is read
		std::string why;
		need(cppoptions(words, 0, "/nonexistent", &out, &dropped, &why));
		// every word an option, and one whose value is the next word only
		// with a path the filter made absolute
		for (size_t i = 0; i < out.size(); i++) {
			need(out[i].size() > 1 && out[i][0] == '-' &&
			     out[i].find('\n') == std::string::npos);
			for (const char *two : {"-iquote", "-isystem", "-idirafter", "-isysroot",
			                        "-include", "-imacros"})
				if (out[i] == two) {
					need(i + 1 < out.size() && out[i + 1][0] == '/');
					i++;
					break;
				}
		}
		break;
	}
	default: { // a text, a NUL, then a didChange message edits it
		std::string in(s, n);
		size_t cut = in.find('\0');
		doctext d;
		d.text = in.substr(0, cut);
		indextext(&d);
		if (cut == std::string::npos)
			return 0;
		readmessage(in.data() + cut + 1, in.size() - cut - 1, &m);
		// all the changes at once, on pieces, give the text that each made
		// in turn on the whole text gives, from the last whole text on
		size_t from = 0;
		for (size_t i = 0; i < m.changes.size(); i++)
			if (!m.changes[i].ranged)
				from = i;
		for (bool utf8 : {true, false}) {
			doctext all = d, turn = d;
			bool ok = applyall(&all, m.changes.data(), m.changes.size(), utf8);
			bool each = true;
			for (size_t i = from; i < m.changes.size(); i++) {
				const change &c = m.changes[i];
				size_t a, b;
				if (!c.ranged) {
					turn.text = c.text;
				} else if (!offset(&turn, c.range.start, utf8, &a)) {
					each = false;
					break;
				} else {
					if (!offset(&turn, c.range.end, utf8, &b))
						b = turn.text.size();
					if (b < a) {
						each = false;
						break;
					}
					turn.text.replace(a, b - a, c.text);
				}
				indextext(&turn);
			}
			need(ok == each);
			need(!ok || all.text == turn.text);
			need(ok || all.text == d.text);
			consistent(all);
		}
		for (const change &c : m.changes) {
			for (bool utf8 : {true, false}) {
				doctext e = d;
				apply(&e, c, utf8);
				consistent(e);
				size_t at;
				if (c.ranged && offset(&e, c.range.start, utf8, &at))
					need(at <= e.text.size());
			}
			apply(&d, c, true);
		}
		break;
	}
	}
	return 0;
}
