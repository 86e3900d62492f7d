// The host program's start: the command line goes to the program.
#include "driver/driver.h"

static RunState run;

int main(int argc, char** argv)
{
    vatri_main(run, argc, argv);
}
