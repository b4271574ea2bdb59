/* a slot on a stack for a saved register, handed out for the save and the restore */
#define SAVE(stk) zelto1(stk, 8, 2);
#define SLOT(stk) -zelto2(stk)(%rbp)
#define LOCALS(n) zelto3(n);
#define LOCAL(i) -zelto4(i)(%rbp)
