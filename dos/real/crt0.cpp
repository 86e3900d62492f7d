// Entry of a .COM program of ours.  DOS loads the image at offset 100h of
// its PSP segment with CS = DS = ES = SS.  The entry puts the stack at the
// end of the image's memory, zeroes BSS (the stack included) and jumps to
// start_program, which each program defines.
asm(".pushsection .text.start,\"ax\"\n"
    ".globl _start\n"
    "_start:\n"
    "    cld\n"
    "    movl $__stack_top, %esp\n"
    "    movw $__bss_start, %di\n"
    "    movw $__bss_end, %cx\n"
    "    subw %di, %cx\n"
    "    xorb %al, %al\n"
    "    rep stosb\n"
    "    jmp start_program\n"
    ".popsection\n");
