/* Call the assembly routine whose frame zelto01 laid out, and print. */
#include <stdio.h>

long polyval(long x, long a, long b, long c);

long mul(long a, long b) { return a * b; }

int main(void)
{
	static const long cases[][4] = {{3, 2, 5, 7}, {0, 1, 1, 1}, {-4, 3, -2, 10}, {1000, 1, 0, 0}};
	for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; i++) {
		const long *c = cases[i];
		printf("polyval(%ld, %ld, %ld, %ld) = %ld\n", c[0], c[1], c[2], c[3],
		       polyval(c[0], c[1], c[2], c[3]));
	}
	return 0;
}
