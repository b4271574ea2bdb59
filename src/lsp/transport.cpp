#include "lsp/transport.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "files/outfile.h"

namespace {

// Where the next "Content-Length:" starts in t->in from at, its name in
// any case; npos if none does.
constexpr char LENGTHNAME[] = "content-length:";
constexpr size_t LENGTHLEN = sizeof LENGTHNAME - 1;

size_t nextlength(const transport *t, size_t at)
{
	const std::string &in = t->in;
	for (size_t i = at; i + LENGTHLEN <= in.size(); i++)
		if ((in[i] | 0x20) == 'c' && strncasecmp(in.data() + i, LENGTHNAME, LENGTHLEN) == 0)
			return i;
	return std::string::npos;
}

// The Content-Length of the header from at to end: -1 if it has none, -2
// if it is no length.
long long lengthof(const std::string &in, size_t at, size_t end)
{
	long long len = -1;
	for (size_t l = at; l < end;) {
		size_t e = std::min(in.find("\r\n", l), end);
		std::string field = in.substr(l, e - l);
		if (strncasecmp(field.c_str(), LENGTHNAME, LENGTHLEN) == 0) {
			const char *v = field.c_str() + LENGTHLEN;
			while (*v == ' ' || *v == '\t')
				v++;
			char *stop;
			errno = 0;
			long long n = std::strtoll(v, &stop, 10);
			len = v[0] >= '0' && v[0] <= '9' && *stop == '\0' && errno == 0 ? n : -2;
		}
		l = e + 2;
	}
	return len;
}

void bad(wirething *w, int code, std::string why)
{
	w->bad = true;
	w->body = {};
	w->code = code;
	w->why = std::move(why);
}

} // namespace

bool takebytes(transport *t, const char *b, size_t n)
{
	try {
		t->in.append(b, n);
		return true;
	} catch (const std::bad_alloc &) {
		std::string().swap(t->in);
		t->resync = true;
		t->skipping = 0;
		return false;
	}
}

bool takenext(transport *t, wirething *w)
{
	std::string &in = t->in;
	size_t at = 0;
	// what an earlier call took is dropped at this one's start, so that the
	// body it gave stays valid until now
	for (;;) {
		if (at > 0) {
			in.erase(0, at);
			at = 0;
		}
		if (in.empty())
			return false;
		if (t->resync) { // a header was bad: the next message starts at its Content-Length
			size_t k = nextlength(t, 0);
			if (k ==
			    std::string::npos) { // all but what may be the start of one to come
				in.erase(0, in.size() - std::min(in.size(), LENGTHLEN - 1));
				return false;
			}
			at = k;
			t->resync = false;
			continue;
		}
		if (t->skipping > 0) {
			size_t k = std::min(t->skipping, in.size());
			t->skipping -= k;
			at = k;
			continue;
		}
		size_t end = in.find("\r\n\r\n");
		if (end == std::string::npos) {
			if (in.size() <= HEADMAX)
				return false;
			bad(w, PARSEERROR, "a message header that does not end"); // passed over
			in.erase(0, 1);
			t->resync = true;
			return true;
		}
		long long len = lengthof(in, 0, end);
		size_t bodyat = end + 4;
		if (len < 0) {
			bad(w, PARSEERROR,
			    len == -1 ? "a message without a Content-Length"
			              : "a Content-Length that is no length");
			in.erase(0, bodyat);
			t->resync = true;
			return true;
		}
		if (static_cast<unsigned long long>(len) > MSGMAX) {
			bad(w, INVALIDREQUEST,
			    "a message of " + std::to_string(len) + " bytes: the most taken is " +
			            std::to_string(MSGMAX));
			in.erase(0, bodyat);
			t->skipping = static_cast<size_t>(len);
			return true;
		}
		if (in.size() - bodyat < static_cast<size_t>(len))
			return false;
		// the body stays in place until the next call drops it
		w->bad = false;
		w->body = std::string_view(in).substr(bodyat, static_cast<size_t>(len));
		w->code = 0;
		w->why.clear();
		t->skipping = bodyat + static_cast<size_t>(len); // taken: dropped next time
		t->resync = false;
		return true;
	}
}

bool queue(transport *t, const char *body, size_t n)
{
	t->out += "Content-Length: " + std::to_string(n) + "\r\n\r\n";
	t->out.append(body, n);
	return t->out.size() - t->outat <= OUTMAX;
}

bool unwritten(const transport *t) { return t->outat < t->out.size(); }

bool flushto(transport *t, int fd)
{
	ssize_t n = writesome(fd, t->out.data() + t->outat, t->out.size() - t->outat);
	if (n < 0)
		return false;
	t->outat += static_cast<size_t>(n);
	if (t->outat == t->out.size()) {
		t->out.clear();
		t->outat = 0;
	} else if (t->outat > t->out.size() / 2) { // what is written goes, a half at a time
		t->out.erase(0, t->outat);
		t->outat = 0;
	}
	return true;
}
