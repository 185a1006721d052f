#include "test_runner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fnmatch.h>

namespace orvsim::test {

namespace {

struct Global {
    std::string name;
    std::uint16_t addr;
};

// The image's global labels in the order they are defined.
std::vector<Global> global_labels(const dbg::Symbols& syms) {
    std::vector<Global> out;
    if (syms.has_info) {
        for (const orv::dbg::Symbol& y : syms.info.symbols)
            if (y.kind == orv::dbg::SymKind::export_label)
                out.push_back({y.name, static_cast<std::uint16_t>(y.value)});
    } else {
        // A map holds only global names.
        for (const dbg::Label& l : syms.labels)
            if (!l.local) out.push_back({l.name, static_cast<std::uint16_t>(l.addr)});
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Whether the fixture of prefix applies to the test: its name is the
// prefix or begins with the prefix and "_".
bool fixture_of(std::string_view prefix, std::string_view test) {
    return test == prefix || (test.size() > prefix.size() && test.substr(0, prefix.size()) == prefix &&
                              test[prefix.size()] == '_');
}

struct Fixture {
    std::string prefix;
    std::uint16_t addr;
};

// The fixtures of test from list, outer (shorter prefix) first.
std::vector<std::uint16_t> fixtures_for(const std::vector<Fixture>& list, const std::string& test, bool outer_first) {
    std::vector<const Fixture*> found;
    for (const Fixture& f : list)
        if (fixture_of(f.prefix, test)) found.push_back(&f);
    std::stable_sort(found.begin(), found.end(), [outer_first](const Fixture* a, const Fixture* b) {
        return outer_first ? a->prefix.size() < b->prefix.size() : a->prefix.size() > b->prefix.size();
    });
    std::vector<std::uint16_t> out;
    for (const Fixture* f : found) out.push_back(f->addr);
    return out;
}

}  // namespace

std::vector<TestCase> find_tests(const dbg::Symbols& syms, const std::string& filter) {
    const std::vector<Global> globals = global_labels(syms);
    std::vector<Fixture> setups, teardowns;
    std::vector<const Global*> names;
    for (const Global& g : globals) {
        if (g.name.rfind("TEST_", 0) != 0) continue;
        if (ends_with(g.name, "_SETUP"))
            setups.push_back({g.name.substr(0, g.name.size() - 6), g.addr});
        else if (ends_with(g.name, "_TEARDOWN"))
            teardowns.push_back({g.name.substr(0, g.name.size() - 9), g.addr});
        else if (filter.empty() || fnmatch(filter.c_str(), g.name.c_str(), FNM_CASEFOLD) == 0)
            names.push_back(&g);
    }
    std::vector<TestCase> tests;
    for (const Global* g : names)
        tests.push_back({g->name, g->addr, fixtures_for(setups, g->name, true), fixtures_for(teardowns, g->name, false)});
    return tests;
}

Result run_test(Machine& m, const dbg::Symbols& syms, const TestCase& test, std::uint64_t limit, Counts* counts) {
    Session t{m, syms, counts, limit};
    Result r;
    auto failed = [&r, &m](const CallEnd& e) {
        r.stopped = e.stopped;
        r.message = e.message;
        r.output = m.output;
        return r;
    };
    for (const std::uint16_t addr : test.setups)
        if (const CallEnd e = call(t, addr); !e.returned) return failed(e);
    const std::uint64_t start = m.cycles;
    const CallEnd e = call(t, test.addr);
    r.cycles = m.cycles - start;
    if (!e.returned) return failed(e);
    for (const std::uint16_t addr : test.teardowns)
        if (const CallEnd e = call(t, addr); !e.returned) return failed(e);
    r.passed = true;
    r.output = m.output;
    return r;
}

std::vector<Result> run_tests(const Machine& loaded, const dbg::Symbols& syms, const std::vector<TestCase>& tests,
                              const RunOptions& options, Counts& counts,
                              const std::function<void(std::size_t, const Result&)>& report) {
    std::vector<Result> results(tests.size());
    std::vector<char> done(tests.size());
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::vector<std::unique_ptr<Counts>> counted;

    unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, tests.size()));
    for (unsigned j = 0; j < jobs; ++j) counted.push_back(options.count ? std::make_unique<Counts>() : nullptr);

    auto work = [&](Counts* mine) {
        auto m = std::make_unique<Machine>();
        for (std::size_t i; (i = next++) < tests.size();) {
            *m = loaded;
            Result r = run_test(*m, syms, tests[i], options.limit, mine);
            std::lock_guard<std::mutex> hold(lock);
            results[i] = std::move(r);
            done[i] = 1;
            ready.notify_all();
        }
    };
    std::vector<std::thread> threads;
    try {
        for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(work, counted[j].get());
    } catch (const std::system_error&) {
        // No more threads to be had (or none at all, as in a build without
        // them): the ones started do the work, or else this one.
        if (threads.empty() && !tests.empty()) work(counted[0].get());
    }
    for (std::size_t i = 0; i < tests.size(); ++i) {
        std::unique_lock<std::mutex> hold(lock);
        ready.wait(hold, [&] { return done[i] != 0; });
        hold.unlock();
        report(i, results[i]);
    }
    for (std::thread& t : threads) t.join();
    for (const auto& c : counted)
        if (c) counts.add(*c);
    return results;
}

std::string result_line(const TestCase& test, const Result& r) {
    if (r.passed) return "ok " + test.name + " (" + std::to_string(r.cycles) + " cycles)";
    return "FAIL " + test.name + " (" + r.message + ")";
}

}  // namespace orvsim::test
