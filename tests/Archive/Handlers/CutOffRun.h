// An arctool run ended by a signal at a chosen moment, as a user's kill or a
// crash would end it midway.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestKit/ChildTimeout.h"

namespace CutOffRun {

// Starts the command (a program looked up on the PATH, then its arguments),
// its output thrown away, and answers its process id at once. A fork the
// system refuses (too many processes on a busy machine) throws: the -1 it
// answers would make the caller's signal reach every process it may signal.
inline pid_t StartQuietly(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t run = ::fork();
  if (run < 0) throw std::runtime_error("fork failed: " + command.front());
  if (run == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  return run;
}

// Starts arctool with the arguments, as StartQuietly does.
inline pid_t StartArctoolQuietly(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{ARCTOOL_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return StartQuietly(command);
}

// Waits until `reached` holds (or the time a child is given runs out), then
// ends the run with `signal`. The run is held still first, so that it takes
// no further step between the moment seen and its end.
inline void EndWhen(pid_t run, const std::function<bool()>& reached, int signal) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TestKit::kChildSeconds);
  while (!reached() && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
  ::kill(run, SIGSTOP);
  ::kill(run, signal);
  ::kill(run, SIGCONT);
  int status = 0;
  ::waitpid(run, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the run was not cut off: " << status;
}

}  // namespace CutOffRun
