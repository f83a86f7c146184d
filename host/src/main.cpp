/*
 * Passes the command line to tovra::run and exits with its result.
 */
#include "app/run.h"

int main(int argc, char** argv) { return tovra::run(argc, argv); }
