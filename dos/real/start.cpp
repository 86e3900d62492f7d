// VATRI.COM starts here, after crt0: the words of the command line go to
// the program, with its RunState zeroed in BSS.
#include "dos/real/command_tail.h"
#include "driver/driver.h"

static RunState run;
static CommandTail tail;

extern "C" [[noreturn]] void start_program()
{
    int argc = split_command_tail(tail);
    vatri_main(run, argc, tail.words);
}
