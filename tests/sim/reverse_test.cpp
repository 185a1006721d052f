// Stepping back: the state reached by reverse steps must be exactly what a
// forward run shows at that instruction count, for each CPU, on random
// programs (memory full of opcodes the CPU runs), at random points.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "debugger.h"
#include "disassembler.h"
#include "reverse.h"

using namespace orvsim;

namespace {

// 64 KiB of random opcodes that the CPU runs without stopping, operands
// included, so that any jump lands on one; the run starts at $0400.
Machine random_machine(orv::CpuKind cpu, std::mt19937& rng) {
    std::vector<std::uint8_t> runnable;
    const auto& table = orv::dis::opcode_table_for(cpu);
    for (unsigned op = 1; op < 256; ++op) {
        const bool jam = cpu == orv::CpuKind::mos6502x && table[op].name && table[op].cycles == 0;
        const bool halts = cpu == orv::CpuKind::wdc65c02 && (op == 0xCB || op == 0xDB);
        if ((table[op].name || cpu == orv::CpuKind::wdc65c02) && !jam && !halts) runnable.push_back(std::uint8_t(op));
    }
    Machine m;
    m.cpu = cpu;
    for (auto& b : m.mem) b = runnable[rng() % runnable.size()];
    m.pc = 0x0400;
    return m;
}

void expect_same(const Machine& got, const Machine& want, const char* cpu) {
    ASSERT_EQ(got.instructions, want.instructions) << cpu;
    EXPECT_EQ(got.pc, want.pc) << cpu << " at " << want.instructions;
    EXPECT_EQ(got.a, want.a) << cpu << " at " << want.instructions;
    EXPECT_EQ(got.x, want.x) << cpu << " at " << want.instructions;
    EXPECT_EQ(got.y, want.y) << cpu << " at " << want.instructions;
    EXPECT_EQ(got.s, want.s) << cpu << " at " << want.instructions;
    EXPECT_EQ(got.p, want.p) << cpu << " at " << want.instructions;
    EXPECT_EQ(got.cycles, want.cycles) << cpu << " at " << want.instructions;
    EXPECT_TRUE(got.mem == want.mem) << cpu << " memory at " << want.instructions;
}

bool same_frames(const std::vector<dbg::Frame>& a, const std::vector<dbg::Frame>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const dbg::Frame& x, const dbg::Frame& y) {
        return x.call == y.call && x.target == y.target && x.s == y.s && x.interrupt == y.interrupt;
    });
}

}  // namespace

TEST(Reverse, StepsBackToWhatAForwardRunShowsOnEachCpu) {
    const std::pair<orv::CpuKind, const char*> cpus[] = {
        {orv::CpuKind::mos6502, "6502"}, {orv::CpuKind::mos6502x, "6502x"}, {orv::CpuKind::wdc65c02, "65c02"}};
    std::mt19937 rng(34);
    for (const auto& [cpu, name] : cpus) {
        for (int program = 0; program < 4; ++program) {
            const Machine start = random_machine(cpu, rng);
            // The run with the history: some instructions one at a time,
            // the rest in the continued run's loop.
            Machine run_m = start;
            dbg::Debugger d(run_m);
            dbg::set_history(d, 1 << 20);
            for (int i = 0; i < 500 && !dbg::ended(d); ++i) dbg::resume(d, dbg::Mode::stepi);
            dbg::Run cont;
            if (!dbg::ended(d)) dbg::resume(d, cont, 30000);
            const std::uint64_t reached = run_m.instructions;
            ASSERT_GT(reached, 100u) << name;
            // Random points, latest first.
            std::vector<std::uint64_t> points;
            for (int i = 0; i < 12; ++i) points.push_back(rng() % reached);
            std::sort(points.rbegin(), points.rend());
            for (const std::uint64_t k : points) {
                while (run_m.instructions > k) ASSERT_EQ(dbg::reverse(d, dbg::Back::stepi).reason, dbg::Reason::step);
                // The forward run to k, with the debugger's call stack.
                Machine fwd_m = start;
                dbg::Debugger fwd(fwd_m);
                dbg::Run r;
                if (k) dbg::resume(fwd, r, k);
                expect_same(run_m, fwd_m, name);
                EXPECT_TRUE(same_frames(d.frames, fwd.frames)) << name << " frames at " << k;
                if (HasFailure()) return;
            }
            // Forward again from there goes the same way.
            dbg::Run again;
            dbg::resume(d, again, 1000);
            Machine fwd_m = start;
            dbg::Debugger fwd(fwd_m);
            dbg::Run r;
            dbg::resume(fwd, r, run_m.instructions);
            expect_same(run_m, fwd_m, name);
        }
    }
}

TEST(Reverse, AFullHistorySaysWhereItBegins) {
    std::mt19937 rng(7);
    Machine m = random_machine(orv::CpuKind::mos6502, rng);
    const Machine start = m;
    dbg::Debugger d(m);
    dbg::set_history(d, 100);
    dbg::Run cont;
    dbg::resume(d, cont, 1000);
    ASSERT_EQ(m.instructions, 1000u);
    const dbg::StopInfo back = dbg::reverse(d, dbg::Back::cont);
    EXPECT_EQ(back.reason, dbg::Reason::history_start);
    EXPECT_EQ(m.instructions, 900u);
    Machine fwd_m = start;
    dbg::Debugger fwd(fwd_m);
    dbg::Run r;
    dbg::resume(fwd, r, 900);
    expect_same(m, fwd_m, "6502");
    EXPECT_EQ(dbg::reverse(d, dbg::Back::stepi).reason, dbg::Reason::history_start);
    EXPECT_EQ(m.instructions, 900u);
}
