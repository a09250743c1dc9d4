// brenvolt: the server with its operator window.
#include "gui/program.h"

int main(int argc, char **argv) { return ProgramMain(argc, argv); }
