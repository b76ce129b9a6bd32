// The whole of movrel-cli behind its main(), so that tests and benchmarks link the same code.
#pragma once

namespace movrel {

// Parses the arguments, does what they ask, reports on stdout and stderr, and returns the exit
// code: 0 after a run, 1 after a failure, 2 for wrong arguments.
int CliMain(int argc, char** argv);

}  // namespace movrel
