// Process entry: runs the command line and turns its error into the exit
// status.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/run.hpp"
#include "util/log.hpp"

int main(int argc, char** argv) {
  // A peer that goes away mid-write must give an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  vd::Status st = vd::cli::run(args, std::cout, std::cerr);
  std::cout.flush();
  std::fflush(stdout);
  vd::flushLogs();
  if (!st) {
    std::cerr << "vellumdock: " << st.error().message() << "\n";
    std::cerr.flush();
  }
  // Every thread a command starts has ended by the time it returns; the
  // loggers' writer, the timer queue and the offload pool live on with the
  // process and need no ending.
  return st ? 0 : 1;
}
