#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace sorvane::testing {

pid_t start_child(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd,
                  const std::string& stderr_path) {
    if (argv.empty()) return -1;
    // Everything the child needs is made before the fork: between fork and exec a child of a
    // threaded process may only make async-signal-safe calls.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const char* error_path = stderr_path.empty() ? "/dev/null" : stderr_path.c_str();
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Killed with the test process; if the test has already gone, the child goes at once.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    const int nothing = open("/dev/null", O_RDWR);
    const int errors = open(error_path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (nothing < 0 || errors < 0) _exit(127);
    if (dup2(stdin_fd >= 0 ? stdin_fd : nothing, STDIN_FILENO) < 0 ||
        dup2(stdout_fd >= 0 ? stdout_fd : nothing, STDOUT_FILENO) < 0 ||
        dup2(errors, STDERR_FILENO) < 0)
        _exit(127);
    close_range(3, ~0U, 0);
    execvp(args[0], args.data());
    _exit(127);
}

void stop_child(pid_t pid) {
    if (pid <= 0) return;
    const int ended = pidfd_open(pid, 0);
    kill(pid, SIGTERM);
    if (ended >= 0) {
        pollfd wait{ended, POLLIN, 0};
        const bool gone = poll(&wait, 1, 5000) == 1;
        close(ended);
        if (!gone) kill(pid, SIGKILL);
    } else {
        kill(pid, SIGKILL);
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace sorvane::testing
