// orvbench-time: times whole commands, start-up included.
//
//   orvbench-time [-n RUNS] [-t TIMEOUT] [-l LONG] GROUP [:: GROUP]...
//   GROUP:  [-s SETUP] COMMAND [ARG]...
//
// The commands run in turn, round after round, after one warm-up round, so
// that a drift of the machine's speed touches them alike. Each round starts
// one command further on (A B C, B C A, C A B, ...): a run is slowed by the
// one just before it (a larger process leaves the kernel work to do), and
// no command should always come after the same one.
// SETUP (a shell command) runs before every run of its command and is not
// timed. Standard input is empty and both output streams go to /dev/null.
// A run longer than TIMEOUT seconds (default 60) is killed. When the warm-up
// round took longer than LONG seconds (default 5) it is the only round;
// commands that take all their rounds in under half a second are given up
// to four times RUNS rounds.
//
// One line per group: median, min and max wall milliseconds, median peak
// resident KiB, the exit status of the last run (or "timeout"), the number
// of runs, the median over the rounds of the ratio of the first
// command's time to this command's, and the median number of minor page
// faults.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Group {
    std::string setup;
    std::vector<std::string> argv;
    std::vector<double> ms, ratio;
    std::vector<long> kib, faults;
    std::string status = "-";
    bool timed_out = false;
};

volatile sig_atomic_t alarm_fired = 0;
void on_alarm(int) { alarm_fired = 1; }

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "orvbench-time: %s\n", what.c_str());
    std::exit(2);
}

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void run_setup(const Group& g) {
    if (g.setup.empty()) return;
    int rc = std::system(g.setup.c_str());
    if (rc != 0) die("setup failed: " + g.setup);
}

// One timed run: wall milliseconds, peak KiB; false when it timed out.
bool run_once(Group& g, int timeout, double& ms, long& kib, long& faults) {
    run_setup(g);
    std::vector<char*> argv;
    for (std::string& s : g.argv) argv.push_back(s.data());
    argv.push_back(nullptr);
    double start = now_ms();
    pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        int null_in = open("/dev/null", O_RDONLY), null_out = open("/dev/null", O_WRONLY);
        dup2(null_in, 0);
        dup2(null_out, 1);
        dup2(null_out, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    alarm_fired = 0;
    alarm(unsigned(timeout));
    int status = 0;
    rusage ru{};
    bool killed = false;
    while (wait4(pid, &status, 0, &ru) < 0) {
        if (errno != EINTR) die("wait failed");
        if (alarm_fired && !killed) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    alarm(0);
    ms = now_ms() - start;
    kib = ru.ru_maxrss;
    faults = ru.ru_minflt;
    if (killed) {
        g.status = "timeout";
        g.timed_out = true;
        return false;
    }
    if (WIFEXITED(status))
        g.status = std::to_string(WEXITSTATUS(status));
    else
        g.status = "signal" + std::to_string(WTERMSIG(status));
    return true;
}

template <class T>
T median(std::vector<T> v) {
    if (v.empty()) return T();
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs every group once, starting with group start, and records the runs.
// Returns the longest time of the round; sets done when a run timed out.
double round_of(std::vector<Group>& groups, std::size_t start, int timeout, bool& done) {
    double longest = 0;
    for (std::size_t j = 0; j < groups.size(); ++j) {
        Group& g = groups[(start + j) % groups.size()];
        double ms = 0;
        long kib = 0, faults = 0;
        if (!run_once(g, timeout, ms, kib, faults)) done = true;
        longest = std::max(longest, ms);
        g.ms.push_back(ms);
        g.kib.push_back(kib);
        g.faults.push_back(faults);
    }
    double first = groups[0].ms.back();
    for (Group& g : groups) g.ratio.push_back(g.ms.back() > 0 ? first / g.ms.back() : 0);
    return longest;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5, timeout = 60;
    double long_s = 5;
    int i = 1;
    for (; i < argc && (!std::strcmp(argv[i], "-n") || !std::strcmp(argv[i], "-t") ||
                        !std::strcmp(argv[i], "-l"));
         i += 2) {
        if (i + 1 >= argc) die(std::string("missing value for ") + argv[i]);
        if (!std::strcmp(argv[i], "-n"))
            runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "-t"))
            timeout = std::atoi(argv[i + 1]);
        else
            long_s = std::atof(argv[i + 1]);
    }
    if (runs < 1 || timeout < 1) die("bad -n or -t");
    std::vector<Group> groups(1);
    for (; i < argc; ++i) {
        std::string a = argv[i];
        Group& g = groups.back();
        if (a == "::") {
            groups.emplace_back();
        } else if (a == "-s" && g.argv.empty() && g.setup.empty() && i + 1 < argc) {
            g.setup = argv[++i];
        } else {
            g.argv.push_back(a);
        }
    }
    for (const Group& g : groups)
        if (g.argv.empty()) die("a group without a command");

    struct sigaction sa{};
    sa.sa_handler = on_alarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the wait is interrupted
    sigaction(SIGALRM, &sa, nullptr);

    // The warm-up round is the measurement when it was long or timed out.
    bool done = false;
    double warm = round_of(groups, 0, timeout, done);
    if (!done && warm <= long_s * 1e3) {
        for (Group& g : groups) g.ms.clear(), g.kib.clear(), g.faults.clear(), g.ratio.clear();
        // Quick commands get more rounds, which steadies their medians.
        double spent = 0;
        for (int r = 0; !done && (r < runs || (r < 4 * runs && spent < 500)); ++r) {
            double longest = round_of(groups, std::size_t(r) % groups.size(), timeout, done);
            if (longest > long_s * 1e3) break;
            for (const Group& g : groups) spent += g.ms.back();
        }
    }
    for (const Group& g : groups) {
        std::printf("%.3f %.3f %.3f %ld %s %zu %.4f %ld\n", median(g.ms),
                    *std::min_element(g.ms.begin(), g.ms.end()),
                    *std::max_element(g.ms.begin(), g.ms.end()), median(g.kib),
                    g.status.c_str(), g.ms.size(), median(g.ratio), median(g.faults));
    }
    return 0;
}
