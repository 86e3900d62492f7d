// VATRI.COM starts here, after crt0: the words of the command line go to
// the program, with its RunState zeroed in BSS.  The program never reads
// word 0, so that is an empty string: not the path DOS 3 leaves behind the
// environment, nor even the program's name, whose text would take ten
// bytes.
#include "platform/real/command_tail.h"
#include "driver/driver.h"

static RunState run;
static CommandTail tail;

extern "C" [[noreturn]] void start_program()
{
    int argc = split_command_tail(tail, "");
    vatri_main(run, argc, tail.words);
}
