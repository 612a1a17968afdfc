/*
 * Hands the command line to Entry::main and returns its status.
 */
#include "Entry.h"

int main(int argc, char** argv)
{
    return Entry::main(argc, argv);
}
