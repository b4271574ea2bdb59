#include "layout.h"
zelto0(8);
first:
	SAVE(0)
	SAVE(1)
	LOCALS(16)
	movq	%rbx, SLOT(0)
	movq	%r12, SLOT(1)
	movq	%rdi, LOCAL(0)
	movq	%rsi, LOCAL(8)
	movq	SLOT(0), %rbx
	movq	SLOT(1), %r12
second:
	SAVE(2)
	LOCALS(8)
	movq	%rdi, LOCAL(0)
	movq	%rbx, SLOT(2)
	movq	SLOT(2), %rbx
