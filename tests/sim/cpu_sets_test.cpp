// The core against the public per-instruction test sets (each case one
// instruction from a recorded machine state: registers, the memory it
// touches and its cycles) and the public whole-program tests, for each CPU.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "disassembler.h"
#include "machine.h"
#include "test_support.h"

using namespace orvsim;
using orv::CpuKind;

namespace {

std::string data_file(const std::string& name) { return std::string(CPU_TESTS_DIR) + "/" + name; }

struct State {
    int pc, s, a, x, y, p;
    std::vector<std::pair<int, int>> ram;
};

State state_of(const nlohmann::json& j) {
    State st{j.at("pc"), j.at("s"), j.at("a"), j.at("x"), j.at("y"), j.at("p"), {}};
    for (const auto& cell : j.at("ram")) st.ram.emplace_back(cell.at(0), cell.at(1));
    return st;
}

// The machine's ports are not plain memory; a case that touches one is not
// a test of the instruction.
bool touches_port(const State& st) {
    for (const auto& [addr, value] : st.ram)
        if (addr == output_port || addr == exit_port || addr == input_port) return true;
    return false;
}

std::string hex2(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// Where the set's model and the chip part: the 65c02's SBC in decimal mode
// with digits that are no BCD and a low digit that borrows past the one
// above it ($65 - $0F - 1). The chip corrects the whole difference by $06
// ($90 - $0F gives $7B, as an enhanced Apple IIe shows), the set only its
// low digit. The accumulator the chip gives, by case.
const std::map<std::string, int> chip_not_set = {
    {"e1 d5 39", 0x8E}, {"e5 2a 22", 0x4F}, {"e5 55 8a", 0x0C}, {"ed 89 29", 0x8F},
    {"f1 8c e1", 0x5F}, {"f1 4d 4e", 0x5C}, {"f5 f0 15", 0x3F}, {"f5 08 7e", 0x3E},
};

// Runs every case of the set whose opcode the CPU has (keep), one step
// each, and reports every register, listed byte or cycle count that
// differs. Bits 4 and 5 of P are not compared.
template <typename Keep>
void run_set(const std::string& file, CpuKind cpu, Keep keep, const std::map<std::string, int>& chip_a = {}) {
    std::ifstream in(data_file(file));
    ASSERT_TRUE(in) << file;
    auto m = std::make_unique<Machine>();
    m->cpu = cpu;
    std::string line;
    int ran = 0, failed = 0;
    std::vector<bool> seen(256);
    while (std::getline(in, line)) {
        const nlohmann::json j = nlohmann::json::parse(line);
        const int op = j.at("op");
        if (!keep(static_cast<std::uint8_t>(op))) continue;
        const State init = state_of(j.at("initial")), want = state_of(j.at("final"));
        if (touches_port(init) || touches_port(want)) continue;
        for (const auto& [addr, value] : init.ram) m->mem[addr] = static_cast<std::uint8_t>(value);
        m->pc = static_cast<std::uint16_t>(init.pc);
        m->s = static_cast<std::uint8_t>(init.s);
        m->a = static_cast<std::uint8_t>(init.a);
        m->x = static_cast<std::uint8_t>(init.x);
        m->y = static_cast<std::uint8_t>(init.y);
        m->p = static_cast<std::uint8_t>((init.p | flag_u) & ~flag_b);
        m->cycles = 0;
        m->stop = Stop::none;
        step(*m);

        std::string diff;
        auto check = [&diff](const std::string& what, int got, int expected) {
            if (got != expected) diff += " " + what + "=" + hex2(got) + " (expected " + hex2(expected) + ")";
        };
        check("PC", m->pc, want.pc);
        check("S", m->s, want.s);
        const auto chip = chip_a.find(j.at("name").get<std::string>());
        check("A", m->a, chip != chip_a.end() ? chip->second : want.a);
        check("X", m->x, want.x);
        check("Y", m->y, want.y);
        check("P", m->p | 0x30, want.p | 0x30);
        for (const auto& [addr, value] : want.ram) check("[" + std::to_string(addr) + "]", m->mem[addr], value);
        check("cycles", static_cast<int>(m->cycles), j.at("cycles"));
        if (m->stop != Stop::none && m->stop != Stop::jump_self) diff += " stopped";
        if (!diff.empty()) {
            ++failed;
            ADD_FAILURE() << file << " " << cpu_kind_name(cpu) << " case \"" << j.at("name").get<std::string>()
                          << "\":" << diff;
        }
        ++ran;
        seen[op] = true;
        // The next case starts from zeroed memory.
        for (const auto& [addr, value] : init.ram) m->mem[addr] = 0;
        for (const auto& [addr, value] : want.ram) m->mem[addr] = 0;
        if (failed > 200) FAIL() << "more than 200 cases failed";
    }
    // Every opcode the CPU has was tried.
    for (unsigned op = 0; op < 256; ++op) {
        if (!keep(static_cast<std::uint8_t>(op))) continue;
        EXPECT_TRUE(seen[op]) << "no case of opcode " << hex2(op);
    }
    EXPECT_GT(ran, 0);
}

}  // namespace

TEST(CpuSets, Nmos6502DocumentedOpcodes) {
    run_set("6502.jsonl", CpuKind::mos6502, [](std::uint8_t op) { return orv::dis::documented_p(op); });
}

TEST(CpuSets, Nmos6502xEveryOpcodeButJam) {
    run_set("6502.jsonl", CpuKind::mos6502x, [](std::uint8_t op) {
        const char* name = orv::dis::opcode_table_6502x[op].name;
        return std::string(name) != "JAM";
    });
}

TEST(CpuSets, Wdc65c02EveryOpcodeButWaiAndStp) {
    run_set("wdc65c02.jsonl", CpuKind::wdc65c02, [](std::uint8_t op) { return op != 0xCB && op != 0xDB; }, chip_not_set);
}

// A JAM stops the 6502x where it stands; WAI and STP stop the 65c02; every
// undocumented opcode stops the 6502.
TEST(CpuSets, OpcodesThatEndTheRun) {
    struct Case {
        CpuKind cpu;
        std::uint8_t op;
        Stop stop;
        const char* message;
    };
    const Case cases[] = {
        {CpuKind::mos6502x, 0x02, Stop::jam, "JAM at $0300"},
        {CpuKind::mos6502x, 0xF2, Stop::jam, "JAM at $0300"},
        {CpuKind::wdc65c02, 0xCB, Stop::wai, "WAI at $0300"},
        {CpuKind::wdc65c02, 0xDB, Stop::stp, "STP at $0300"},
        {CpuKind::mos6502, 0xDA, Stop::undocumented, "undocumented opcode $DA at $0300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto m = std::make_unique<Machine>();
        m->cpu = c.cpu;
        m->pc = 0x0300;
        m->mem[0x0300] = c.op;
        EXPECT_EQ(run(*m, 10), c.stop);
        EXPECT_EQ(m->pc, 0x0300);
        EXPECT_EQ(m->cycles, 0u);
        EXPECT_EQ(describe_stop(*m, c.stop, 10), c.message);
    }
}

namespace {

// Loads a whole-program test at $0000 and runs it from $0400; returns where
// it jumped to itself.
int run_program(const std::string& file, CpuKind cpu) {
    const orvtest::Bytes image = orvtest::read_bytes(data_file(file));
    auto m = std::make_unique<Machine>();
    m->cpu = cpu;
    std::copy(image.begin(), image.end(), m->mem.begin());
    m->pc = 0x0400;
    const Stop stop = run(*m, 200'000'000);
    return stop == Stop::jump_self ? m->pc : -1;
}

}  // namespace

// Every documented NMOS opcode and mode, decimal mode and interrupts; a
// failed check is a jump to itself elsewhere.
TEST(CpuPrograms, FunctionalTestOnBothNmosCpus) {
    EXPECT_EQ(run_program("6502_functional_test.bin", CpuKind::mos6502), 0x3469);
    EXPECT_EQ(run_program("6502_functional_test.bin", CpuKind::mos6502x), 0x3469);
}

TEST(CpuPrograms, ExtendedOpcodesTestOn65c02) {
    EXPECT_EQ(run_program("65C02_extended_opcodes_test.bin", CpuKind::wdc65c02), 0x24F1);
}
