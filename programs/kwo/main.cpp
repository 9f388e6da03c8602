// Console host: hands the command line to the core and runs the executive.
#include "kwo.h"
int main(int argc, char **argv) { return KWO_Main(argc, argv); }
