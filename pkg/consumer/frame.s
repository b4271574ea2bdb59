

	movq	%rdi, -8(%rbp)
	movq	%rsi, -16(%rbp)
