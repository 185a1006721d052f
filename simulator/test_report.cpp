#include "test_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

#include "disassembler.h"

namespace orvsim::test {

namespace {

// Text for XML content and attribute values. Bytes the XML cannot hold
// (controls but tab and line ends, and anything not ASCII, which need not
// be UTF-8) become "\xNN".
std::string xml_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if ((u < 0x20 && c != '\n' && c != '\t' && c != '\r') || u >= 0x7F) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02X", u);
                out += b;
            } else if (c == '\n' || c == '\r' || c == '\t') {
                char b[8];
                std::snprintf(b, sizeof b, "&#%d;", u);
                out += b;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string seconds(std::uint64_t cycles) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.%06llu", static_cast<unsigned long long>(cycles / 1000000),
                  static_cast<unsigned long long>(cycles % 1000000));
    return buf;
}

}  // namespace

std::string junit_xml(const std::string& suite, const std::vector<TestCase>& tests, const std::vector<Result>& results) {
    std::size_t failures = 0, errors = 0;
    std::uint64_t cycles = 0;
    for (const Result& r : results) {
        if (!r.passed) ++(r.stopped ? errors : failures);
        cycles += r.cycles;
    }
    const std::string counts = " tests=\"" + std::to_string(tests.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\"";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"orvsim\"" + counts + " time=\"" + seconds(cycles) + "\">\n";
    out += "  <testsuite name=\"" + xml_text(suite) + "\"" + counts + " skipped=\"0\" time=\"" + seconds(cycles) +
           "\">\n";
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const Result& r = results[i];
        out += "    <testcase name=\"" + xml_text(tests[i].name) + "\" classname=\"" + xml_text(suite) +
               "\" time=\"" + seconds(r.cycles) + "\"";
        if (r.passed && r.output.empty()) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        if (!r.passed) {
            const char* tag = r.stopped ? "error" : "failure";
            out += std::string("      <") + tag + " message=\"" + xml_text(r.message) + "\" type=\"" +
                   (r.stopped ? "stop" : "assertion") + "\">" + xml_text(r.message) + "</" + tag + ">\n";
        }
        if (!r.output.empty()) out += "      <system-out>" + xml_text(r.output) + "</system-out>\n";
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

namespace {

// The mnemonics of every CPU and orva's own macro instructions, lower case.
const std::set<std::string>& operations() {
    static const std::set<std::string> names = [] {
        std::set<std::string> n = {"ldax", "lbeq", "lbne", "lbcs", "lbcc", "lbpl", "lbmi"};
        for (const orv::CpuKind cpu : {orv::CpuKind::mos6502, orv::CpuKind::mos6502x, orv::CpuKind::wdc65c02})
            for (const orv::dis::Opcode& o : orv::dis::opcode_table_for(cpu))
                if (o.name) {
                    std::string s = o.name;
                    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    n.insert(s);
                }
        return n;
    }();
    return names;
}

// Whether a source line's operation is an instruction: the word after the
// label (which starts in column 1) and the blanks.
bool instruction_text_p(std::string_view text) {
    std::size_t i = 0;
    auto blank = [&text](std::size_t j) { return text[j] == ' ' || text[j] == '\t'; };
    if (!text.empty() && !blank(0) && text[0] != '.' && text[0] != ';')
        while (i < text.size() && !blank(i)) ++i;
    while (i < text.size() && blank(i)) ++i;
    std::string op;
    while (i < text.size() && !blank(i) && text[i] != ';' && text[i] != '\r')
        op += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
    return operations().count(op) != 0;
}

// The lines of the source files, read when first asked for; a file that
// cannot be read has none.
struct Sources {
    const orv::dbg::DebugInfo& info;
    std::unordered_map<int, std::vector<std::string>> lines;

    const std::vector<std::string>& of(int file) {
        auto [it, fresh] = lines.try_emplace(file);
        if (fresh) {
            const orv::dbg::File& f = info.files[static_cast<std::size_t>(file)];
            std::string text;
            if (orv::dbg::read_whole(f.path.empty() ? f.name : f.path, text)) {
                std::size_t from = 0;
                while (from < text.size()) {
                    std::size_t end = text.find('\n', from);
                    if (end == std::string::npos) end = text.size();
                    it->second.emplace_back(text, from, end - from);
                    from = end + 1;
                }
            }
        }
        return it->second;
    }
};

// The addresses of the instructions a line record covers, decoded from its
// first byte.
std::vector<unsigned> instructions_in(const orv::dbg::Line& l, const Machine& image) {
    std::vector<unsigned> out;
    const auto& table = orv::dis::opcode_table_for(image.cpu);
    for (unsigned at = l.addr; at < l.addr + l.count && at < 0x10000;) {
        out.push_back(at);
        at += std::max<unsigned>(1, table[image.mem[at]].length);
    }
    return out;
}

// Whether a macro of test.inc made the line: the assertions are the tests'
// means, not code under test, and are left out of the coverage.
bool assertion_line_p(const orv::dbg::DebugInfo& info, const orv::dbg::Line& l) {
    if (l.macro.empty()) return false;
    const std::string& name = info.files[static_cast<std::size_t>(l.file)].name;
    return name == "test.inc" || (name.size() > 9 && name.compare(name.size() - 9, 9, "/test.inc") == 0);
}

struct LineCount {
    std::uint64_t runs = 0;
    // Per branch: its block (the line record) and its counts; runs 0: never reached.
    struct Branch {
        unsigned block;
        std::uint64_t runs, taken;
    };
    std::vector<Branch> branches;
    unsigned blocks = 0;
};

}  // namespace

std::string lcov_trace(const orv::dbg::DebugInfo& info, const Machine& image, const Counts& counts) {
    Sources sources{info, {}};
    // file -> line -> counts, in the order of the files and lines.
    std::map<int, std::map<unsigned, LineCount>> files;
    for (const orv::dbg::Line& l : info.lines) {
        if (l.file < 0 || static_cast<std::size_t>(l.file) >= info.files.size() || l.addr >= 0x10000) continue;
        if (assertion_line_p(info, l)) continue;
        const std::vector<std::string>& text = sources.of(l.file);
        const bool code = l.line >= 1 && l.line <= text.size() ? instruction_text_p(text[l.line - 1])
                                                              : counts.runs[l.addr] != 0;
        if (!code) continue;
        LineCount& c = files[l.file][l.line];
        const std::vector<unsigned> insns = instructions_in(l, image);
        c.runs += counts.runs[insns.front()];
        const unsigned block = c.blocks++;
        for (const unsigned at : insns)
            if (conditional_branch_p(image.cpu, image.mem[at]))
                c.branches.push_back({block, counts.runs[at], counts.taken[at]});
    }
    std::string out = "TN:\n";
    for (const auto& [file, lines] : files) {
        const orv::dbg::File& f = info.files[static_cast<std::size_t>(file)];
        out += "SF:" + (f.path.empty() ? f.name : f.path) + "\n";
        std::size_t hit = 0, branches = 0, branches_hit = 0;
        std::string brda;
        for (const auto& [line, c] : lines) {
            out += "DA:" + std::to_string(line) + "," + std::to_string(c.runs) + "\n";
            if (c.runs) ++hit;
            unsigned n = 0;
            for (const LineCount::Branch& b : c.branches) {
                const std::string head = "BRDA:" + std::to_string(line) + "," + std::to_string(b.block) + ",";
                const std::uint64_t counts2[2] = {b.taken, b.runs - b.taken};
                for (const std::uint64_t k : counts2) {
                    brda += head + std::to_string(n++) + "," + (b.runs ? std::to_string(k) : "-") + "\n";
                    ++branches;
                    if (k) ++branches_hit;
                }
            }
        }
        out += brda;
        out += "BRF:" + std::to_string(branches) + "\nBRH:" + std::to_string(branches_hit) + "\n";
        out += "LF:" + std::to_string(lines.size()) + "\nLH:" + std::to_string(hit) + "\n";
        out += "end_of_record\n";
    }
    return out;
}

}  // namespace orvsim::test
