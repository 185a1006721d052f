// orvdifftest: random programs written in orva's syntax and in 64tass's,
// each assembled and linked by both, the images compared byte for byte;
// every object's orvdump -a output assembled and linked again.
//
//   orvdifftest --tools BIN [-n N] [-j JOBS] [--seed S] [--work DIR]
//               [--features +name,-name] [--only I] [--no-shrink] [--keep]
//
// Prints the seed, and for every program that differs the smallest
// program (units left out while it still fails the same way); exits 1
// when any program differs, 77 when 64tass is not installed.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feature_table.h"
#include "generate.h"
#include "render.h"
#include "runner.h"
#include "shrink.h"

namespace {

using namespace difftest;
namespace fs = std::filesystem;

// Each step can be undone (xor with a shifted copy, multiplying by an odd number, both modulo
// 2^64), so different inputs give different results. With one run seed, no two program indexes
// share a program seed, though neighbouring seeds look unrelated.
std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Empty entries of PATH are skipped. The loop runs while start <= size so that the last entry,
// which has no colon after it, is tried too: for "/bin:/usr/bin" (13 characters) start goes 0, 5,
// 14, and 14 ends it.
bool on_path(const std::string& prog) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + prog).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A null reason means help was asked for: the text goes to stdout and the status is 0. With a
// reason it goes to stderr and the status is 2, which keeps bad arguments apart from status 1 for
// differing programs.
[[noreturn]] void usage(const char* why) {
    std::FILE* to = why ? stderr : stdout;
    if (why) std::fprintf(stderr, "orvdifftest: %s\n", why);
    std::fprintf(to,
                 "usage: orvdifftest --tools BIN [-n N] [-j JOBS] [--seed S] [--work DIR]\n"
                 "                   [--features +name,-name] [--only I] [--no-shrink] [--keep]\n"
                 "features (+ on by default):\n");
    for (const FeatureInfo& f : feature_table)
        std::fprintf(to, "  %c%-15s %s\n", f.on ? '+' : '-', f.name, f.what);
    std::exit(why ? 2 : 0);
}

// Holds no Program: the seed here is the program's own mixed seed, not the run's, and main
// generates the program again from it with the same features.
struct Failure {
    long index;
    std::uint64_t seed;
    Outcome outcome;
};

// The headline takes its kind from the first run of the whole program, while the sources and
// messages are those of the reduced one. The reproduce line needs the run's seed and the index,
// since f.seed is already mixed and would not do for --seed.
void print_failure(const Failure& f, const Program& p, const Dropped& dropped, const Outcome& small,
                   const std::string& dir, const std::string& repro) {
    Rendered r = render(p, dropped);
    std::printf("\n==== program %ld (seed %llu): %s\n", f.index, static_cast<unsigned long long>(f.seed),
                kind_name(f.outcome.kind));
    std::printf("reproduce: %s --only %ld\n", repro.c_str(), f.index);
    std::printf("files in %s\n", dir.c_str());
    for (const auto& [name, text] : r.files) std::printf("---- %s\n%s", name.c_str(), text.c_str());
    std::printf("---- prog.asm (64tass)\n%s", r.tass.c_str());
    std::printf("---- what happened\n%s", small.detail.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string tools_dir, work;
    long n = 20000, only = -1;
    unsigned jobs = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is not known.
    if (jobs == 0) jobs = 2;
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007ull;
    bool do_shrink = true;
    bool keep_work = false;  // leave the work folder, with the last program of each job
    Features features = default_features();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps i onto the operand, so the loop's own ++i goes on to the next option. usage does
        // not return, so argv is not read past its end.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("no value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--help") usage(nullptr);
        else if (a == "--tools") tools_dir = value();
        else if (a == "-n") n = std::atol(value().c_str());
        else if (a == "-j") jobs = static_cast<unsigned>(std::atoi(value().c_str()));
        else if (a == "--seed") seed = std::strtoull(value().c_str(), nullptr, 0);
        else if (a == "--work") work = value();
        else if (a == "--only") only = std::atol(value().c_str());
        else if (a == "--no-shrink") do_shrink = false;
        else if (a == "--keep") keep_work = true;
        else if (a == "--features") {
            std::string err = apply_features(features, value());
            if (!err.empty()) usage(err.c_str());
        } else usage(("unknown argument " + a).c_str());
    }
    if (tools_dir.empty()) usage("--tools BIN is required");
    if (jobs < 1) jobs = 1;
    // Tested before any folder is made, so a skipped run leaves nothing behind.
    if (!on_path("64tass")) {
        std::printf("orvdifftest: 64tass is not installed (apt-get install 64tass); the comparison with it is skipped\n");
        return 77;
    }
    // Made absolute so that the printed reproduce command finds the tools from any folder. 64tass
    // stays a bare name, which posix_spawnp looks up on PATH.
    tools_dir = fs::absolute(tools_dir).string();
    Tools tools{tools_dir + "/orva", tools_dir + "/orvstow", tools_dir + "/orvbind", tools_dir + "/orvdump", "64tass"};
    if (work.empty()) work = (fs::temp_directory_path() / ("orvdifftest." + std::to_string(getpid()))).string();
    work = fs::absolute(work).string();
    // The tools inherit this process's environment, so the variable has to go before the first one
    // is run, and before there are threads that could read the environment meanwhile.
    unsetenv("ORVCLIB");

    std::string repro = std::string(argv[0]) + " --tools " + tools_dir + " --seed " + std::to_string(seed) +
                        " --features " + describe(features);
    long first = 0, last = n;
    // --only overrides -n: --only 57 gives the range 57 to 58, one program. Its seed depends on
    // the run seed and the index alone, so it is the program a full run had there.
    if (only >= 0) {
        first = only;
        last = only + 1;
        jobs = 1;
    }
    std::printf("orvdifftest: seed %llu, %ld programs, %u jobs, features %s\n",
                static_cast<unsigned long long>(seed), last - first, jobs, describe(features).c_str());
    std::fflush(stdout);

    std::atomic<long> next{first};
    std::atomic<long> objects{0};
    std::mutex mu;
    std::vector<Failure> failures;
    std::vector<std::thread> workers;
    bool round_trip = features[F_ROUNDTRIP];
    for (unsigned w = 0; w < jobs; ++w) {
        // w is copied because the loop changes it while threads start. The rest is shared by
        // reference and outlives the threads, which are joined below.
        workers.emplace_back([&, w] {
            // One folder per worker: run_program empties its folder first and uses fixed file
            // names, so two workers in one folder would destroy each other's files.
            std::string dir = work + "/w" + std::to_string(w);
            fs::create_directories(dir);
            // The atomic increment hands each index to one worker only. A worker stops on the
            // first index at or past last.
            for (long i; (i = next++) < last;) {
                std::uint64_t ps = splitmix(splitmix(seed) + static_cast<std::uint64_t>(i));
                Program p = generate(ps, features);
                Outcome o = run_program(p, {}, dir, tools, round_trip);
                objects += o.objects;
                if (o.kind != Outcome::Same) {
                    std::lock_guard<std::mutex> lock(mu);
                    failures.push_back({i, ps, o});
                }
            }
        });
    }
    for (std::thread& t : workers) t.join();

    // Shrink a few of each kind of failure, in the order of the programs.
    std::sort(failures.begin(), failures.end(), [](const Failure& a, const Failure& b) { return a.index < b.index; });
    std::vector<std::string> shown;
    for (const Failure& f : failures) {
        // Relies on generate giving the same program for the same seed and features.
        Program p = generate(f.seed, features);
        std::string dir = work + "/fail-" + std::to_string(f.index);
        fs::create_directories(dir);
        // One failure is enough to keep the whole work folder, with or without --keep.
        keep_work = true;
        bool seen = false;
        for (const std::string& s : shown) seen |= s == f.outcome.signature;
        // Only the first failure of each signature is shrunk, and at most 20 in all. The others
        // are run once more just to fill their folders.
        if (seen || shown.size() >= 20) {
            run_program(p, {}, dir, tools, round_trip);
            std::printf("\n==== program %ld (seed %llu): %s (%s), not shrunk: files in %s\n", f.index,
                        static_cast<unsigned long long>(f.seed), kind_name(f.outcome.kind),
                        f.outcome.signature.c_str(), dir.c_str());
            continue;
        }
        shown.push_back(f.outcome.signature);
        Dropped d = do_shrink ? shrink(p, f.outcome, dir, tools, round_trip) : Dropped{};
        // Run again so that the files in dir and the printed messages belong to the final set of
        // dropped units, whatever shrink tried last.
        Outcome small = run_program(p, d, dir, tools, round_trip);
        print_failure(f, p, d, small, dir, repro);
    }
    if (!keep_work) fs::remove_all(work);
    std::printf("\norvdifftest: %ld programs, %zu differ; %ld objects written back by orvdump -a\n", last - first,
                failures.size(), static_cast<long>(objects));
    if (!failures.empty()) std::printf("orvdifftest: seed %llu; failing programs kept in %s\n",
                                       static_cast<unsigned long long>(seed), work.c_str());
    return failures.empty() ? 0 : 1;
}
