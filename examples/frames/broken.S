/*
 * The same routine, declared as not using %rbx while it still saves and
 * restores it: no slot is handed out, so its first SLOT(0) pops an empty
 * stack and the build stops at zelto01.
 */
#define USES_RBX 0
#include "frames.S"
