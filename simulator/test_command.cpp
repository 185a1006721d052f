#include "test_command.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "output_set.h"
#include "test_report.h"
#include "test_runner.h"

namespace orvsim::test {

std::string write_outputs(const std::vector<std::pair<std::string, std::string>>& outputs) {
    orv::OutputSet set;
    std::string current;
    try {
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            const auto& [path, text] = outputs[k];
            current = path;
            orv::ReplaceFile& f = k + 1 < outputs.size() ? set.add_side(path, 0644, false) : set.add_main(path, 0644, false);
            f.out().write_block(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
        set.commit();
    } catch (const orv::replace_error& e) {
        if (set.failed()) current = set.failed()->path();
        std::string why = "Can't write '" + current + "': " + std::strerror(e.error);
        if (e.stage == orv::replace_stage::rename) why += " (the new file stays in '" + e.file + "')";
        return why;
    } catch (const orv::write_failed& e) {
        return "Can't write '" + current + "': " + e.what();
    }
    return "";
}

namespace {

// The image's name without its folder and extension: "tests" for
// "build/tests.bin". CI servers read dots in a class name as packages.
std::string suite_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

int test_command(State& st, const dbg::Symbols& syms) {
    if (!syms.has_info && syms.labels.empty()) {
        std::fprintf(stderr, "orvsim: %s: no names to find its tests by (link it with orvbind -g, or give -m MAPFILE)\n",
                     st.file.c_str());
        return 1;
    }
    const std::vector<TestCase> tests = find_tests(syms, st.filter);
    if (tests.empty()) {
        std::fprintf(stderr, "orvsim: %s: no tests%s%s\n", st.file.c_str(), st.filter.empty() ? "" : " match ",
                     st.filter.c_str());
        return 1;
    }
    auto loaded = std::make_unique<Machine>(*st.machine);
    loaded->out = nullptr;
    loaded->in = nullptr;
    Counts counts;
    RunOptions options;
    options.limit = st.test_limit;
    options.count = !st.coverage_file.empty();
    const std::vector<Result> results =
        run_tests(*loaded, syms, tests, options, counts, [&tests](std::size_t i, const Result& r) {
            std::printf("%s\n", result_line(tests[i], r).c_str());
            std::fflush(stdout);
        });
    std::size_t passed = 0;
    for (const Result& r : results) passed += r.passed;
    std::printf("%zu passed, %zu failed\n", passed, results.size() - passed);
    std::fflush(stdout);

    std::vector<std::pair<std::string, std::string>> outputs;
    if (!st.junit_file.empty()) outputs.emplace_back(st.junit_file, junit_xml(suite_name(st.file), tests, results));
    if (!st.coverage_file.empty()) outputs.emplace_back(st.coverage_file, lcov_trace(syms.info, *loaded, counts));
    if (const std::string why = write_outputs(outputs); !why.empty()) {
        std::fprintf(stderr, "orvsim: %s\n", why.c_str());
        return 1;
    }
    return passed == results.size() ? 0 : 1;
}

}  // namespace orvsim::test
