// Child processes of a test (the loopback servers): they end with the test whatever happens
// to it, and their output never reaches the test's own, which ctest reads until every
// process holding it has ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sorvane::testing {

// Starts `argv` (found on PATH). Its standard input reads `stdin_fd` (-1: nothing), its
// standard output goes to `stdout_fd` (-1: nowhere) and its standard error is appended to
// `stderr_path` ("": nowhere); no other descriptor of the test is open in it. It is killed
// when the test process ends, even by a crash or a sanitizer's halt. -1 when it could not
// be started.
pid_t start_child(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd,
                  const std::string& stderr_path);

// Asks the child to end (SIGTERM), kills it if it has not ended within a few seconds, and
// reaps it.
void stop_child(pid_t pid);

}  // namespace sorvane::testing
