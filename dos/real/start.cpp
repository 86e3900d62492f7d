// Program start for VATRI.COM.  DOS loads a .COM image at offset 100h of
// its PSP segment with CS = DS = ES = SS; the start-up puts the stack at the
// end of the image's memory, zeroes BSS (which holds the stack and the
// program's RunState), splits the command tail into words and runs the
// program.
#include "dos/real/command_tail.h"
#include "driver/run.h"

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

static RunState run;
static CommandTail tail;

extern "C" [[noreturn]] void start_program()
{
    int argc = split_command_tail(tail);
    vatri_main(run, argc, tail.words);
}
