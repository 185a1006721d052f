// A preload library for tests: makes one chosen call of write, fsync,
// fdatasync, close or rename (renameat) fail, come out short, or end the
// process, so that the tests can check what a tool leaves on disk then.
//
//   FAULT_OP      write | fsync | close | rename | any (fsync covers fdatasync,
//                 rename covers renameat); unset: nothing is injected
//   FAULT_N       which call of that kind, counting from 1
//   FAULT_ACTION  fail (default): the call does nothing and returns -1 with
//                 FAULT_ERRNO (a name such as EIO or ENOSPC, or a number;
//                 default EIO); short: a write of more than one byte writes
//                 half of them and returns that count; kill: SIGKILL before
//                 the call; killafter: SIGKILL right after it; signal and
//                 signalafter: the same with FAULT_SIGNAL (a number)
//   FAULT_REPORT  a file that receives "write N\nfsync N\nclose N\nrename N\n"
//                 with the counts of the run when the process exits normally
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Op { op_write, op_fsync, op_close, op_rename, op_count };
const char* const op_names[op_count] = {"write", "fsync", "close", "rename"};

enum Action { act_fail, act_short, act_kill, act_killafter };
int kill_signal = SIGKILL;

struct Plan {
    bool loaded = false;
    int op = -1;  // -1: none; op_count: any
    long n = 0;
    Action action = act_fail;
    int error = EIO;
    const char* report = nullptr;
    long counts[op_count] = {};
    long any_count = 0;
} plan;

int errno_named(const char* s) {
    static const struct {
        const char* name;
        int value;
    } names[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EINTR", EINTR},
                 {"EACCES", EACCES}, {"EPERM", EPERM},   {"EROFS", EROFS},   {"EXDEV", EXDEV},
                 {"EBADF", EBADF},   {"EFBIG", EFBIG},   {"EAGAIN", EAGAIN}};
    for (const auto& e : names)
        if (std::strcmp(s, e.name) == 0) return e.value;
    int v = std::atoi(s);
    return v > 0 ? v : EIO;
}

void load_plan() {
    if (plan.loaded) return;
    plan.loaded = true;
    if (const char* op = std::getenv("FAULT_OP")) {
        if (std::strcmp(op, "any") == 0) plan.op = op_count;
        for (int i = 0; i < op_count; ++i)
            if (std::strcmp(op, op_names[i]) == 0) plan.op = i;
    }
    if (const char* n = std::getenv("FAULT_N")) plan.n = std::atol(n);
    if (const char* a = std::getenv("FAULT_ACTION")) {
        if (std::strcmp(a, "short") == 0) plan.action = act_short;
        if (std::strcmp(a, "kill") == 0) plan.action = act_kill;
        if (std::strcmp(a, "killafter") == 0) plan.action = act_killafter;
        if (std::strcmp(a, "signal") == 0) plan.action = act_kill;
        if (std::strcmp(a, "signalafter") == 0) plan.action = act_killafter;
        if (std::strncmp(a, "signal", 6) == 0)
            if (const char* sig = std::getenv("FAULT_SIGNAL")) kill_signal = std::atoi(sig);
    }
    if (const char* e = std::getenv("FAULT_ERRNO")) plan.error = errno_named(e);
    plan.report = std::getenv("FAULT_REPORT");
}

// Counts one call of op; true when it is the one chosen.
bool chosen(Op op) {
    load_plan();
    long k = ++plan.counts[op];
    long any = ++plan.any_count;
    if (plan.op == op_count) return any == plan.n;
    return plan.op == op && k == plan.n;
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// What happens at a chosen call that is not a short write: true when the
// call is to fail (errno set), false when it is to go ahead.
bool strike() {
    if (plan.action == act_kill) ::kill(::getpid(), kill_signal);
    if (plan.action == act_fail) {
        errno = plan.error;
        return true;
    }
    return false;
}

void after() {
    if (plan.action == act_killafter) ::kill(::getpid(), kill_signal);
}

__attribute__((destructor)) void write_report() {
    if (!plan.report) return;
    using OpenFn = int (*)(const char*, int, ...);
    using WriteFn = ssize_t (*)(int, const void*, size_t);
    using CloseFn = int (*)(int);
    int fd = real<OpenFn>("open")(plan.report, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    char text[256];
    int len = std::snprintf(text, sizeof text, "write %ld\nfsync %ld\nclose %ld\nrename %ld\n",
                            plan.counts[op_write], plan.counts[op_fsync], plan.counts[op_close],
                            plan.counts[op_rename]);
    real<WriteFn>("write")(fd, text, size_t(len));
    real<CloseFn>("close")(fd);
}

__attribute__((constructor)) void start() { load_plan(); }

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (!chosen(op_write)) return next(fd, buf, n);
    if (plan.action == act_short) return next(fd, buf, n > 1 ? n / 2 : n);
    if (strike()) return -1;
    ssize_t r = next(fd, buf, n);
    after();
    return r;
}

#define FAULT_WRAP(op, ret, name, params, args)           \
    ret name params {                                      \
        static auto next = real<ret(*) params>(#name);     \
        if (!chosen(op)) return next args;                 \
        if (plan.action != act_short && strike()) return -1; \
        ret r = next args;                                 \
        after();                                           \
        return r;                                          \
    }

FAULT_WRAP(op_fsync, int, fsync, (int fd), (fd))
FAULT_WRAP(op_fsync, int, fdatasync, (int fd), (fd))
FAULT_WRAP(op_rename, int, rename, (const char* from, const char* to), (from, to))
FAULT_WRAP(op_rename, int, renameat, (int fromdir, const char* from, int todir, const char* to),
           (fromdir, from, todir, to))

// A failed close still releases the descriptor, as on Linux.
int close(int fd) {
    static auto next = real<int (*)(int)>("close");
    if (!chosen(op_close)) return next(fd);
    if (plan.action == act_kill) ::kill(::getpid(), kill_signal);
    int r = next(fd);
    if (plan.action == act_fail) {
        errno = plan.error;
        return -1;
    }
    after();
    return r;
}

}  // extern "C"
