#ifndef ZELTO_CPPRUN_H
#define ZELTO_CPPRUN_H

#include <sys/types.h>

#include <string>
#include <vector>

// cpp on a buffer: a child process fed the buffer on its standard input,
// whose output and errors are gathered, all without blocking, so that the
// server goes on reading its client while cpp runs and can stop it at once.

struct cpprun {
	pid_t pid = -1;
	int in = -1, out = -1, err = -1; // our ends of its pipes; -1 once closed
	std::string input;
	size_t written = 0;
	std::string output, errors;
	bool toolong = false;  // its output grew past what the check takes
	bool timedout = false; // stopped for taking too long
	int status = 0;        // its wait status, once it ended
};

// Start argv in dir with input on its standard input; false with *why if
// it could not (a program that is not there, a directory that is not).
bool startcpp(cpprun *r, const std::vector<std::string> &argv, const std::string &dir,
              std::string input, std::string *why);

// Go on where poll found r's descriptors ready; true once r has ended
// and its status is in.
bool stepcpp(cpprun *r);

// Stop r at once, if it runs, and reap it.
void killcpp(cpprun *r);

#endif
