# sum3: add three numbers through stack slots that zelto01 lays out.
# The first 8 bytes below the stack pointer are taken; slots start there.

	.text
	.globl	sum3
	.type	sum3, @function
sum3:
	# one slot for %rbx, handed out twice: save and restore
	# a frame of three 8-byte locals
	movq	%rbx, -8(%rsp)
	movq	%rdi, -16(%rsp)
	movq	%rsi, -24(%rsp)
	movq	%rdx, -32(%rsp)
	movq	-16(%rsp), %rbx
	addq	-24(%rsp), %rbx
	addq	-32(%rsp), %rbx
	movq	%rbx, %rax
	movq	-8(%rsp), %rbx
	ret
	.size	sum3, .-sum3
