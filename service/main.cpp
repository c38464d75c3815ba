/*
 * Passes the command line to runHalvek and returns its exit code.
 */
#include "servicestartup.h"

int main(int argc, char **argv)
{
    return runHalvek(argc, argv);
}
