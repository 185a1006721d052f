/*
 * Checks that CPU names and kinds map onto each other, and what a user is told about a name that
 * maps to nothing. The parser yields an empty result for such a name, not a default kind.
 */
#include "cpu_kind.h"

#include <gtest/gtest.h>

namespace {

using orv::CpuKind;

TEST(CpuKind, NamesParseWithoutRegardToCaseAndRoundTrip) {
    struct Case {
        const char* text;
        CpuKind kind;
    };
    for (const Case& c : {Case{"6502", CpuKind::mos6502}, Case{"6502x", CpuKind::mos6502x},
                          Case{"6502X", CpuKind::mos6502x}, Case{"65c02", CpuKind::wdc65c02},
                          Case{"65C02", CpuKind::wdc65c02}}) {
        auto k = orv::parse_cpu_kind(c.text);
        ASSERT_TRUE(k) << c.text;
        EXPECT_EQ(*k, c.kind) << c.text;
    }
    for (CpuKind k : orv::all_cpu_kinds) EXPECT_EQ(orv::parse_cpu_kind(orv::cpu_kind_name(k)), k);
}

TEST(CpuKind, OtherNamesAreRefusedWithTheKnownOnesListed) {
    // Names aren't trimmed first: "65c02 " fails because of its trailing blank, though "65c02"
    // parses.
    for (const char* bad : {"", "6502xx", "650", "65c02 ", "65816", "6510", "x6502"})
        EXPECT_FALSE(orv::parse_cpu_kind(bad)) << '"' << bad << '"';
    EXPECT_EQ(orv::unknown_cpu_message("z80"), "unknown CPU 'z80'; the known CPUs are 6502, 6502x and 65c02");
}

}  // namespace
