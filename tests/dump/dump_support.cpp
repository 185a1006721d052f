#include "dump_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dumptest {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        out.push_back(l);
    }
    return out;
}

bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text))
        if (l == line) return true;
    return false;
}

orvtest::RunOptions in(const std::string& dir) {
    orvtest::RunOptions o;
    o.cwd = dir;
    return o;
}

orvtest::RunResult orvdump(const std::vector<std::string>& args, const std::string& cwd) {
    orvtest::RunOptions o;
    o.cwd = cwd;
    return orvtest::run(ORVDUMP_BIN, args, o);
}

orvtest::RunResult orva(const std::string& dir, const std::vector<std::string>& args) {
    orvtest::RunOptions o;
    o.cwd = dir;
    return orvtest::run(ORVA_BIN, args, o);
}

void assemble(const std::string& dir, const std::string& name, const std::string& source) {
    orvtest::write_file(dir + "/" + name + ".s", source);
    orvtest::RunResult r = orva(dir, {name + ".s"});
    EXPECT_EQ(r.status, 0) << name << ".s:\n" << r.out << r.err;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << name << ".s:\n" << r.out;
}

orvtest::RunResult orvbind(const std::string& dir, const std::vector<std::string>& args, const std::string& lib) {
    orvtest::RunOptions o;
    o.cwd = dir;
    if (lib.empty())
        o.unset_env = {"ORVCLIB"};
    else
        o.set_env = {{"ORVCLIB", lib}};
    return orvtest::run(ORVBIND_BIN, args, o);
}

void build_examples(const std::string& dir) {
    std::string bin = ORVA_BIN;
    bin.resize(bin.rfind('/'));
    orvtest::RunResult r = orvtest::run("/bin/sh", {std::string(EXAMPLES_DIR) + "/build-examples.sh", bin, dir});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace dumptest
