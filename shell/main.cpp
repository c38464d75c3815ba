/*
 * Hands the process arguments to runDumaro, whose result becomes the exit status.
 */
#include "startup.h"

int main(int argc, char **argv)
{
    return runDumaro(argc, argv);
}
