// The accesses a watchpoint sees, worked out before an instruction runs,
// against what the instruction then does: every byte of memory it changes
// must have been foreseen as a write, on each CPU and for every opcode.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "access.h"
#include "disassembler.h"
#include "machine.h"

namespace {

struct Cpu {
    orv::CpuKind kind;
    const char* name;
};

}  // namespace

TEST(WatchAccesses, EveryChangedByteWasForeseenAsAWrite) {
    std::mt19937 rng(2512);
    std::uniform_int_distribution<int> byte(0, 255);
    const Cpu cpus[] = {{orv::CpuKind::mos6502, "6502"}, {orv::CpuKind::mos6502x, "6502x"},
                        {orv::CpuKind::wdc65c02, "65c02"}};
    auto before = std::make_unique<orvsim::Machine>();
    auto m = std::make_unique<orvsim::Machine>();
    auto watches = std::make_unique<std::uint8_t[]>(0x10000);
    // Random memory, so that pointers and operands point anywhere; each round
    // takes it afresh with new registers, pc and pointers in page zero.
    auto noise = std::make_unique<orvsim::Machine>();
    for (auto& b : noise->mem) b = static_cast<std::uint8_t>(byte(rng));
    for (const Cpu& cpu : cpus) {
        for (unsigned op = 0; op < 256; ++op) {
            if (!orv::dis::opcode_table_for(cpu.kind)[op].name) continue;
            for (int round = 0; round < 24; ++round) {
                *m = *noise;
                m->cpu = cpu.kind;
                for (unsigned i = 0; i < 64; ++i) m->mem[byte(rng)] = static_cast<std::uint8_t>(byte(rng));
                m->a = static_cast<std::uint8_t>(byte(rng));
                m->x = static_cast<std::uint8_t>(byte(rng));
                m->y = static_cast<std::uint8_t>(byte(rng));
                m->s = static_cast<std::uint8_t>(byte(rng));
                m->p = static_cast<std::uint8_t>(byte(rng) | orvsim::flag_u);
                m->pc = static_cast<std::uint16_t>(0x0200 + byte(rng) * 0x40 + byte(rng) % 0x40);
                m->mem[m->pc] = static_cast<std::uint8_t>(op);
                *before = *m;
                orvsim::step(*m);
                if (m->instructions == 0) continue;  // stopped before it ran
                for (auto at = m->mem.begin();;) {
                    at = std::mismatch(at, m->mem.end(), before->mem.begin() + (at - m->mem.begin())).first;
                    if (at == m->mem.end()) break;
                    const auto a = static_cast<unsigned>(at++ - m->mem.begin());
                    SCOPED_TRACE(std::string(cpu.name) + " opcode " + std::to_string(op) + " wrote " +
                                 std::to_string(a));
                    std::fill(watches.get(), watches.get() + 0x10000, 0);
                    watches[a] = 1;
                    orvsim::Access hit{};
                    ASSERT_TRUE(orvsim::touches_watched(*before, watches.get(), hit));
                    EXPECT_EQ(hit.addr, a);
                    EXPECT_TRUE(hit.write);
                }
            }
        }
    }
}
