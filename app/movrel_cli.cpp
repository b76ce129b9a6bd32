// movrel-cli: the command-line front end.
#include "app/cli_main.h"

int main(int argc, char** argv) { return movrel::CliMain(argc, argv); }
