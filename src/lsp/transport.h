#ifndef ZELTO_TRANSPORT_H
#define ZELTO_TRANSPORT_H

#include <cstddef>
#include <string>
#include <string_view>

// The wire: messages framed as the Language Server Protocol frames them (a
// header of fields, "Content-Length: N" among them, a blank line, and N
// bytes of body), taken from the bytes as they come, and the answers queued
// for the client, written as it takes them. Its state is a transport; it
// reads no descriptor, and writes only in flushto.

// JSON-RPC's and the protocol's error codes.
enum {
	PARSEERROR = -32700,
	INVALIDREQUEST = -32600,
	NOMETHOD = -32601,
	INVALIDPARAMS = -32602,
	INTERNAL = -32603,
	NOTINITIALIZED = -32002,
	CANCELLED = -32800,
	MODIFIED = -32801,
};

constexpr size_t MSGMAX = 64 << 20;  // the longest message taken
constexpr size_t HEADMAX = 64 << 10; // the longest header taken
constexpr size_t OUTMAX = 64 << 20;  // answers the client has not read, at most

struct transport {
	std::string in;  // bytes read, not yet taken
	size_t skipping; // bytes still to be passed over: a message too long, or the one taken
	bool resync;     // after a bad header: bytes passed over to the next Content-Length
	std::string out; // the answers not yet written: those from outat on
	size_t outat;
};

// What came of the bytes: a message's body, whole, or what cannot be one,
// as the code and words of the error to answer it with (with no id).
struct wirething {
	bool bad;
	std::string_view body; // valid until the next takenext
	int code;
	std::string why;
};

// Append the n bytes at b to what t has read. Where memory runs out, what
// t held is lost and the next message starts at a Content-Length; false
// then, for the error to answer.
bool takebytes(transport *t, const char *b, size_t n);

// The next thing the bytes read hold, into *w; false when what is left is
// no whole message yet. A body is passed on as it is, JSON or not.
bool takenext(transport *t, wirething *w);

// Queue the n bytes of a message's body, behind its header; false if the
// client has left more than OUTMAX bytes unread: it reads nothing.
[[nodiscard]] bool queue(transport *t, const char *body, size_t n);

// Is anything queued still to be written?
bool unwritten(const transport *t);

// Write what the descriptor fd takes of the queue now, without waiting;
// false if the client is gone.
bool flushto(transport *t, int fd);

#endif
