// The host program's start: the command line goes to the program.
#include <signal.h>

#include "driver/driver.h"

static RunState run;

int main(int argc, char** argv)
{
    // A reader that closes the pipe early must not end the run by a signal:
    // the output is lost, and the run ends with status 1 (output.cpp).
    signal(SIGPIPE, SIG_IGN);
    vatri_main(run, argc, argv);
}
