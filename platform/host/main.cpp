// The host program's start: the command line goes to the program, or to
// the check of a sayings file, which only the host has.
#include <signal.h>

#include "driver/driver.h"
#include "platform/host/check.h"

static RunState run;

int main(int argc, char** argv)
{
    // A reader that closes the pipe early must not end the run by a signal:
    // the output is lost, and the run ends with status 1 (output.cpp).
    signal(SIGPIPE, SIG_IGN);
    if (wants_check(argc, argv))
        check_main(argc, argv);
    vatri_main(run, argc, argv);
}
