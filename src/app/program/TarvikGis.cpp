// The program: everything is in the app library, so that tests run the same start-up.
#include "app/Program.h"

int main(int argc, char** argv) { return tarvik::RunProgram(argc, argv); }
