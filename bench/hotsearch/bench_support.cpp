/*
 * Sets up and times the hot-search benchmarks, in this process and in probe processes.
 * program_against prepares a program whose voice writes to the stamping device,
 * press_for_broadcast empties the records and starts a timed fetch, and heard turns the logged
 * writes into playing times. run_probe starts a separate program and collects the facts it prints,
 * which since_spawn_ms sets against its start. Failures inside a benchmark go through fail, which
 * sets one flag for the whole process.
 */
#include "bench/hotsearch/bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hotsearch/retrieval.h"
#include "site/origins.h"

// POSIX leaves this declaration to the program; run_probe passes it on so that the probe inherits
// the environment.
extern char** environ;

namespace sorvane::bench::hotsearch {

// On Linux the steady clock counts from the same point in every process, which lets since_spawn_ms
// subtract a time taken here from one that a probe printed.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// A clock that cannot be read gives 0. Otherwise 2 s and 5 ns become 2,000,000,005.
std::int64_t clock_ns(clockid_t id) {
    timespec t{};
    if (clock_gettime(id, &t) != 0) return 0;
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

// Sorts its own copy, so the caller's order stays. 4, 1, 3 gives 3; 4, 1, 3, 2 gives the mean of 2
// and 3, 2.5; no values give 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

DeviceLog& device_log() {
    // Never deleted, so a detached broadcast thread can still log a write while the process is
    // shutting down.
    static DeviceLog* log = new DeviceLog();
    return *log;
}

void set_stamping_device() {
    sapi::set_device_opener([](int rate) -> std::unique_ptr<sapi::AudioSink> {
        return std::make_unique<StampingSink>(rate);
    });
}

std::vector<HeardWrite> heard(const std::vector<DeviceWrite>& writes, int rate) {
    std::vector<HeardWrite> out;
    std::int64_t end = 0;
    for (const auto& w : writes) {
        // At a rate of 22050, a write of 2205 samples at 0 ms plays until 100 ms. A second one of
        // that size arriving at 40 ms starts at 100 and ends at 200; a third arriving at 300
        // starts at 300, which leaves 100 ms of silence. The writes must be in order of arrival
        // and the rate above zero.
        const std::int64_t start = std::max(w.at_ns, end);
        end = start + w.count * 1'000'000'000 / rate;
        out.push_back({w, start, end});
    }
    return out;
}

// The thread CPU time is that of the calling thread, so a stamp of the broadcast's work has to be
// taken on the broadcast thread, as StampingControls does.
CpuStamp cpu_stamp() {
    return {now_ns(), clock_ns(CLOCK_THREAD_CPUTIME_ID), clock_ns(CLOCK_PROCESS_CPUTIME_ID),
            device_log().progress_reads.load()};
}

Program& new_program() {
    return *new Program();
}

Program* program_against(benchmark::State& state, const sorvane::testing::SampleService& service) {
    if (!service.running()) {
        fail(state, "the sample service did not start");
        return nullptr;
    }
    sorvane::set_hot_search_origin(service.origin());
    set_stamping_device();
    Program& p = new_program();
    // The program creates the voice at start-up, before the button can be pressed; the
    // device is opened by the first press.
    if (!p.engine.Initialize()) {
        fail(state, "no voice");
        return nullptr;
    }
    return &p;
}

std::optional<long long> task_cpu_ticks(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last closing one.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // After the command come state (3) ... utime (14) and stime (15).
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) utime = std::atoll(field.c_str());
        if (k == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

namespace {
// Nothing sets this back to false, so one failure marks the whole run.
std::atomic<bool> failed{false};
}

void fail(benchmark::State& state, const std::string& why) {
    failed = true;
    std::fprintf(stderr, "bench_hotsearch: %s\n", why.c_str());
    // SkipWithError does not leave the benchmark function; the caller has to return by itself, as
    // program_against and press_for_broadcast do.
    state.SkipWithError(why.c_str());
}

std::optional<std::int64_t> press_for_broadcast(benchmark::State& state, Program& p,
                                                std::size_t rows) {
    device_log().clear();
    p.controls.reset();
    // Read after the clearing and before the fetch, so the time counted from here includes the
    // fetch but not the clearing.
    const std::int64_t press = now_ns();
    sorvane::fetch_hot_search_list(p.controls, p.engine);
    const auto listed = static_cast<std::size_t>(p.controls.row_count());
    if (listed != rows) {
        fail(state, "the ranking page gave " + std::to_string(listed) + " rows");
        return std::nullopt;
    }
    return press;
}

bool any_failure() {
    return failed;
}

ProbeRun run_probe(std::vector<std::string> args) {
    ProbeRun run;
    int out[2];
    // Close-on-exec keeps the probe from holding the pipe's own descriptors; only the copy made on
    // its standard output stays open there.
    if (pipe2(out, O_CLOEXEC) != 0) {
        run.error = "no pipe";
        return run;
    }
    char log_template[] = "/tmp/sorvane-probe-XXXXXX";
    const int log = mkstemp(log_template);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (log >= 0) posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn.
    // args[0] must be a path, as posix_spawn does not search PATH.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Taken just before the spawn, so creating the process counts towards the probe's start-up.
    run.spawned_ns = now_ns();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the writing end, read would never report the end of the output.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        if (log >= 0) close(log), unlink(log_template);
        run.error = "cannot start " + args[0];
        return run;
    }

    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            run.error = args[0] + " did not finish within 60 s";
            break;
        }
        pollfd fd{out[0], POLLIN, 0};
        // A poll that fails, for instance because a signal interrupted it, is repeated with the
        // remaining time worked out again.
        if (poll(&fd, 1, static_cast<int>(left.count())) < 0) continue;
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A probe ended by a signal gets 128 plus its number, as in a shell: SIGTERM, 15, gives 143.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    // Reading stops at the first pair that is not a word and a whole number, and a repeated key
    // keeps its last value.
    std::istringstream lines(text);
    std::string key;
    long long value;
    while (lines >> key >> value) run.facts[key] = value;
    // An error set earlier is kept, since it says more than the exit status that followed from it.
    if (run.error.empty() && run.exit_status != 0)
        run.error = args[0] + " exited with " + std::to_string(run.exit_status);
    if (!run.error.empty() && log >= 0) {
        std::ifstream err(log_template);
        std::string line;
        for (int k = 0; k < 20 && std::getline(err, line); ++k)
            std::fprintf(stderr, "  %s\n", line.c_str());
    }
    if (log >= 0) close(log), unlink(log_template);
    return run;
}

std::optional<double> since_spawn_ms(const ProbeRun& run, const char* fact) {
    const auto it = run.facts.find(fact);
    // A fact the probe never printed gives nullopt, not a time of 0. A start at 1,000,000 ns and a
    // fact at 3,500,000 give 2.5.
    if (it == run.facts.end()) return std::nullopt;
    return ms(it->second - run.spawned_ns);
}

}  // namespace sorvane::bench::hotsearch
