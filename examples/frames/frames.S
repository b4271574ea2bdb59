/*
 * long polyval(long x, long a, long b, long c): a*x*x + b*x + c, with every
 * product taken by the C function mul(), so that the arguments live in a
 * stack frame across the calls.
 */
#include "frames.h"

#ifndef USES_RBX
#define USES_RBX 1
#endif
#define X LOCAL(0)
#define A LOCAL(8)
#define B LOCAL(16)
#define C LOCAL(24)

ORIGIN(8)
	.text
	.globl	polyval
	.type	polyval, @function
polyval:
	SAVED(0, USES_RBX)
	LOCALS(0xJH)			/* four 8-byte locals: 32 bytes */
	FRAME_MARK(1)
	pushq	%rbp
	movq	%rsp, %rbp
	subq	$FRAME_SIZE(1), %rsp	/* a multiple of 16, so calls stay aligned */
	movq	%rbx, SLOT(0)
	movq	%rdi, X
	movq	%rsi, A
	movq	%rdx, B
	movq	%rcx, C

	movq	X, %rdi			/* a * x * x */
	movq	X, %rsi
	call	mul
	movq	%rax, %rdi
	movq	A, %rsi
	call	mul
	movq	%rax, %rbx

	movq	B, %rdi			/* + b * x */
	movq	X, %rsi
	call	mul
	addq	%rax, %rbx

	addq	C, %rbx			/* + c */
	movq	%rbx, %rax
	movq	SLOT(0), %rbx
	leave
	ret
	.size	polyval, .-polyval
	.section	.note.GNU-stack,"",@progbits
