#ifndef ZELTO_MESSAGE_H
#define ZELTO_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the server reads: a client's JSON-RPC messages and compile command
// databases, each turned into plain data. The one unit that parses JSON.

// A position and a range as the client sends them, in its encoding's units;
// a member that is missing or no integer from 0 to 2^31 - 1 leaves ok false.
struct lspos {
	int64_t line, character;
	bool ok;
};
struct lsrange {
	lspos start, end;
	bool ok;
};

// One change of a didChange: the text that replaces a range, or the whole
// document where it has no range.
struct change {
	bool ranged;
	lsrange range;
	std::string text;
};

// One message, with the members of its params that the server uses; what a
// method does not have stays empty.
struct message {
	enum { PARSEERROR, INVALID, REQUEST, NOTIFICATION, RESPONSE, NOMEMORY, TOOMANY } kind;
	std::string method;
	std::string id;   // the id's JSON as sent (a number or a string), to answer with
	bool paramsok;    // params has the members the method needs, of their types
	std::string uri;  // textDocument.uri
	int64_t version;  // textDocument.version, -1 where there is none
	std::string text; // didOpen's text
	std::vector<change> changes;
	lspos pos;          // a request's position
	bool withdecl;      // references: context.includeDeclaration
	lsrange range;      // a request's range (codeAction, inlayHint)
	std::string cancel; // $/cancelRequest's id, as sent
	// initialize: what the client takes
	bool utf8;                        // "utf-8" among general.positionEncodings
	bool related;                     // publishDiagnostics.relatedInformation
	bool refresh;                     // workspace.inlayHint.refreshSupport
	bool hierarchical;                // documentSymbol.hierarchicalDocumentSymbolSupport
	bool versioned;                   // workspaceEdit.documentChanges: edits for a version
	bool markdown;                    // hover.contentFormat lists "markdown"
	std::vector<std::string> folders; // the workspace's: workspaceFolders, else rootUri
	std::vector<std::string> drivers; // initializationOptions.queryDriver: globs
	bool notesinmessage = false;      // initializationOptions.notesInMessage
	// the check's options from the editor's settings: initialize's
	// initializationOptions.checkOptions, or didChangeConfiguration's
	// settings.zelto01.checkOptions, where given
	std::vector<std::string> checkopts;
	bool hascheckopts = false;
};

// Read the n bytes at s as one message into m; m->kind says what it was,
// PARSEERROR for bytes that are no JSON, INVALID for JSON that is no
// JSON-RPC 2.0 message, NOMEMORY for one too big to read, TOOMANY for one
// of more than MESSAGEVALUES values (arrays, objects and what they hold).
void readmessage(const char *s, size_t n, message *m);
constexpr size_t MESSAGEVALUES = 2 << 20;

// One entry of a compile command database: where it runs, the file, the
// command's words, and the check's options (zelto01's own records have
// them).
struct command {
	std::string directory, file;
	std::vector<std::string> args;
	std::vector<std::string> checkopts;
};

// Read the n bytes at s as a compile command database ("arguments", or
// "command" split as a shell does) into out; false if it is none.
bool readcommands(const char *s, size_t n, std::vector<command> *out);

// Split a shell command line into words: blanks separate, quotes and
// backslashes quote, as sh does without expansions.
std::vector<std::string> splitcommand(const std::string &s);

#endif
