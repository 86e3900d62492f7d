#include "driver/run.h"

static RunState run;

int main(int argc, char** argv)
{
    vatri_main(run, argc, argv);
}
