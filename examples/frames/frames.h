/*
 * Stack-frame macros for hand-written x86-64 assembly. The C preprocessor
 * turns them into zelto01 directives; zelto01 turns those into offsets from
 * %rbp. Reservations come first in a routine, uses after them.
 */

/* The first slot lies this many bytes below %rbp. */
#define ORIGIN(bytes) zelto0(bytes);

/* A slot on stack `stk` for a callee-saved register, handed out twice (save
 * and restore) when the routine uses the register, not at all otherwise. */
#define SAVED(stk, used) zelto1(stk, 8, ((used!=0)&1) + ((used!=0)&1));

/* The routine's locals: `bytes` of them in one frame. */
#define LOCALS(bytes) zelto3(bytes);

/* Remember on stack `stk` how far the reservations reach: the frame's size. */
#define FRAME_MARK(stk) zelto1(stk, 0, 1);
#define FRAME_SIZE(stk) zelto2(stk)

/* The next saved-register slot of stack `stk`, and byte `i` of the locals. */
#define SLOT(stk) -zelto2(stk)(%rbp)
#define LOCAL(i) -zelto4(i)(%rbp)
