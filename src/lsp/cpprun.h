#ifndef ZELTO_CPPRUN_H
#define ZELTO_CPPRUN_H

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

// cpp on a buffer: a child process fed the buffer on its standard input,
// whose output and errors are gathered, all without blocking, so that the
// server goes on reading its client while cpp runs and can stop it at once.
// Each run is a process group of its own (the driver and the cc1 it
// starts), stopped as one; its leader is reaped by the loop (reapcpp), never
// waited for.

struct cpprun {
	pid_t pid = -1;
	int in = -1, out = -1, err = -1; // our ends of its pipes; -1 once closed
	std::string input;
	size_t written = 0;
	std::string output, errors;
	bool toolong = false;  // its output grew past what the check takes
	bool timedout = false; // stopped for taking too long
	bool ended = false;    // its leader is reaped
	int status = 0;        // its wait status, once it ended
};

// What each process of a run may take: its address space, in bytes, and
// its processor time, in seconds.
struct cpplimits {
	rlim_t memory, cpu;
};

// Start the program at the absolute path argv[0] in dir with input on its
// standard input, under lim; false with *why if it could not (a program
// that is not there, a directory that is not), and *busy if it may once
// descriptors or processes are free.
bool startcpp(cpprun *r, const std::vector<std::string> &argv, const std::string &dir,
              std::string input, cpplimits lim, std::string *why, bool *busy);

// Go on where poll found r's descriptors ready; true once r has ended:
// its pipes closed and its status in.
bool stepcpp(cpprun *r);

// Stop r's process group at once, if it runs; the loop reaps it.
void killcpp(cpprun *r);

// Be told of every child that ends: a descriptor that is readable when one
// has (-1 if there can be none), and this process the one that reaps what
// its runs leave behind (a cc1 whose driver is gone).
int watchchildren();

// Reap a child that has ended, without waiting: its pid and status into
// *pid and *status; false once there is none left.
bool reapcpp(pid_t *pid, int *status);

#endif
