// The shared disassembler: the opcode table against the NMOS chart, the text
// of every addressing mode, the operand hook, and a round trip through orva.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "disassembler.h"
#include "object_format.h"
#include "opcode_chart.h"
#include "test_support.h"

using namespace orv::dis;
using orv::CpuKind;
using orvtest::Bytes;
using orvtest::unhex;

namespace {

const char* mode_name(Mode m) {
    switch (m) {
    case Mode::imp: return "imp";
    case Mode::acc: return "A";
    case Mode::imm: return "#";
    case Mode::zp: return "zp";
    case Mode::zpx: return "zpx";
    case Mode::zpy: return "zpy";
    case Mode::abs: return "abs";
    case Mode::absx: return "abx";
    case Mode::absy: return "aby";
    case Mode::ind: return "ind";
    case Mode::indx: return "izx";
    case Mode::indy: return "izy";
    case Mode::rel: return "rel";
    case Mode::zpind: return "izp";
    case Mode::absxind: return "iax";
    case Mode::zprel: return "zpr";
    }
    return "?";
}

std::string text_at(const std::string& hex, std::uint16_t address, const OperandNamer& namer = nullptr) {
    const Bytes b = unhex(hex);
    return format_insn(decode_insn(b, address), namer);
}

}  // namespace

TEST(DisassemblerTable, EveryOpcodeAsTheChartSays) {
    int documented = 0;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        SCOPED_TRACE(opcode);
        const orvtest::ChartCell cell = orvtest::chart_cell(static_cast<std::uint8_t>(opcode));
        const Opcode& op = opcode_table[opcode];
        ASSERT_EQ(documented_p(static_cast<std::uint8_t>(opcode)), cell.documented);
        if (!cell.documented) {
            EXPECT_EQ(op.cycles, 0);
            continue;
        }
        ++documented;
        EXPECT_EQ(op.name, cell.name);
        EXPECT_STREQ(mode_name(op.mode), cell.mode.c_str());
        EXPECT_EQ(op.cycles, cell.cycles);
        EXPECT_EQ(op.page_penalty, cell.page_penalty);
        EXPECT_EQ(op.length, mode_length(op.mode));
    }
    EXPECT_EQ(documented, 151);
}

TEST(DisassemblerText, EveryModeInTheAssemblersSyntax) {
    struct Case {
        const char* bytes;
        std::uint16_t address;
        const char* text;
        int length;
        int value;
    };
    const Case cases[] = {
        {"EA", 0x0400, "NOP", 1, 0},
        {"0A", 0x0400, "ASL A", 1, 0},
        {"6A", 0x0400, "ROR A", 1, 0},
        {"A9 12", 0x0400, "LDA #$12", 2, 0x12},
        {"A5 05", 0x0400, "LDA $05", 2, 0x05},
        {"B5 80", 0x0400, "LDA $80,X", 2, 0x80},
        {"B6 F0", 0x0400, "LDX $F0,Y", 2, 0xF0},
        {"AD 34 12", 0x0400, "LDA $1234", 3, 0x1234},
        {"AD 12 00", 0x0400, "LDA $0012", 3, 0x0012},
        {"9D 00 30", 0x0400, "STA $3000,X", 3, 0x3000},
        {"BE FF FF", 0x0400, "LDX $FFFF,Y", 3, 0xFFFF},
        {"6C FF 12", 0x0400, "JMP ($12FF)", 3, 0x12FF},
        {"A1 20", 0x0400, "LDA ($20,X)", 2, 0x20},
        {"B1 20", 0x0400, "LDA ($20),Y", 2, 0x20},
        {"20 00 F0", 0x0400, "JSR $F000", 3, 0xF000},
        {"D0 FE", 0x0400, "BNE $0400", 2, 0x0400},
        {"10 7F", 0x0400, "BPL $0481", 2, 0x0481},
        {"30 80", 0x0400, "BMI $0382", 2, 0x0382},
        {"F0 02", 0xFFFD, "BEQ $0001", 2, 0x0001},   // the target wraps at $FFFF
        {"90 F0", 0x0005, "BCC $FFF7", 2, 0xFFF7},
        {"FF", 0x0400, ".byte $FF", 1, 0},             // undocumented
        {"02 A9", 0x0400, ".byte $02", 1, 0},
        {"AD 34", 0x0400, ".byte $AD,$34", 2, 0},      // cut short
        {"A9", 0x0400, ".byte $A9", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Bytes b = unhex(c.bytes);
        const Insn insn = decode_insn(b, c.address);
        EXPECT_EQ(format_insn(insn), c.text);
        EXPECT_EQ(insn.length, c.length);
        EXPECT_EQ(insn.value, c.value);
        EXPECT_EQ(insn.address, c.address);
    }
    // Bytes after the instruction are not part of it.
    EXPECT_EQ(decode_insn(unhex("E8 AD 34 12"), 0).length, 1);
    EXPECT_FALSE(decode_insn(unhex("20 00"), 0).complete);
    EXPECT_TRUE(decode_insn(unhex("20 00 10 EA"), 0).complete);
}

TEST(DisassemblerText, NamerReplacesOnlyTheOperandExpression) {
    std::vector<std::string> seen;
    const OperandNamer namer = [&](const Operand& o) -> std::optional<std::string> {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s v=%04X at=%04X size=%u", mode_name(o.mode), o.value, o.at, o.size);
        seen.push_back(buf);
        if (o.mode == Mode::imm) return "MSG^";
        if (o.value == 0x3003) return "TABLE+3";
        if (o.value == 0x2000) return "PUTC";
        return std::nullopt;
    };
    EXPECT_EQ(text_at("20 00 20", 0x0400, namer), "JSR PUTC");
    EXPECT_EQ(text_at("A9 08", 0x0410, namer), "LDA #MSG^");
    EXPECT_EQ(text_at("BD 03 30", 0x0420, namer), "LDA TABLE+3,X");
    EXPECT_EQ(text_at("6C 00 20", 0x0430, namer), "JMP (PUTC)");
    EXPECT_EQ(text_at("B1 20", 0x0440, namer), "LDA ($20),Y");
    EXPECT_EQ(text_at("D0 FE", 0x2000, namer), "BNE PUTC");
    // Nothing to name: the hook is not asked.
    EXPECT_EQ(text_at("0A", 0x0450, namer), "ASL A");
    EXPECT_EQ(text_at("FF", 0x0450, namer), ".byte $FF");
    const std::vector<std::string> expected = {
        "abs v=2000 at=0401 size=2", "# v=0008 at=0411 size=1", "abx v=3003 at=0421 size=2",
        "ind v=2000 at=0431 size=2", "izy v=0020 at=0441 size=1", "rel v=2000 at=2001 size=1",
    };
    EXPECT_EQ(seen, expected);
}

TEST(DisassemblerText, ZeroPageTwins) {
    struct Case {
        const char* bytes;
        bool twin;
    };
    const Case cases[] = {
        {"AD 12 00", true},   // LDA $0012 would assemble as LDA $12
        {"BD FF 00", true},   // LDA $00FF,X
        {"BE 10 00", true},   // LDX $0010,Y has LDX $10,Y
        {"B9 10 00", false},  // LDA $0010,Y: LDA has no zero page,Y
        {"AD 00 01", false},
        {"4C 10 00", false},  // JMP has no zero-page form
        {"20 10 00", false},
        {"2C 10 00", true},   // BIT
        {"EC 10 00", true},   // CPX
        {"1E 10 00", true},   // ASL abs,X
        {"A5 10", false},
        {"6C 10 00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(zero_page_twin_p(decode_insn(unhex(c.bytes), 0)), c.twin);
    }
}

// The text of every documented opcode assembles back into the same bytes.
TEST(DisassemblerText, OrvaAssemblesTheTextBackIntoTheSameBytes) {
    Bytes expected;
    std::string source;
    for (unsigned op = 0; op < 256; ++op) {
        if (!documented_p(static_cast<std::uint8_t>(op))) continue;
        // Operands that take the same form again: above $FF for words, a
        // forward and a backward branch in turn.
        Bytes b = {static_cast<std::uint8_t>(op), 0x34, 0x12};
        if (opcode_table[op].mode == Mode::rel) b[1] = (op & 0x20) ? 0x10 : 0xF0;
        b.resize(opcode_table[op].length);
        // orva places every line at offset 0 of its segment when reading
        // the operand, so a branch is decoded at address 0.
        source += "\t" + format_insn(decode_insn(b, 0)) + "\n";
        expected.insert(expected.end(), b.begin(), b.end());
    }
    orvtest::TempDir dir;
    orvtest::write_file(dir.file("all.s"), source);
    orvtest::RunOptions o;
    o.cwd = dir.path();
    const orvtest::RunResult r = orvtest::run(ORVA_BIN, {"all.s"}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const orv::obj::Module m = orv::obj::decode_module(orvtest::read_bytes(dir.file("all.obj")));
    const Bytes got = orv::obj::produce_segment(m.code, 0, [](unsigned) { return 0u; });
    EXPECT_EQ(orvtest::hex(got), orvtest::hex(expected)) << source;
}

// The same bytes on each CPU: the 65c02's modes, the NMOS chip's
// undocumented names, and data where the CPU has no instruction.
TEST(DisassemblerText, EachCpuHasItsOwnInstructions) {
    struct Case {
        CpuKind cpu;
        const char* bytes;
        const char* text;
        int length;
    };
    const Case cases[] = {
        {CpuKind::wdc65c02, "B2 20", "LDA ($20)", 2},
        {CpuKind::wdc65c02, "7C 00 30", "JMP ($3000,X)", 3},
        {CpuKind::wdc65c02, "8F 12 FD", "BBS0 $12,$0400", 3},  // the target counts from the third byte
        {CpuKind::wdc65c02, "7F 80 80", "BBR7 $80,$0383", 3},
        {CpuKind::wdc65c02, "F7 05", "SMB7 $05", 2},
        {CpuKind::wdc65c02, "3A", "DEC A", 1},
        {CpuKind::wdc65c02, "80 FE", "BRA $0400", 2},
        {CpuKind::wdc65c02, "5C 34 12", ".byte $5C", 1},  // a NOP of the chip, no instruction to write
        {CpuKind::wdc65c02, "6C FF 12", "JMP ($12FF)", 3},
        {CpuKind::mos6502x, "B2 20", "JAM", 1},
        {CpuKind::mos6502x, "9F 00 30", "SHA $3000,Y", 3},
        {CpuKind::mos6502x, "1C 00 30", "NOP $3000,X", 3},
        {CpuKind::mos6502x, "CB 01", "SBX #$01", 2},
        {CpuKind::mos6502x, "BB 00 30", "LDS $3000,Y", 3},
        {CpuKind::mos6502, "B2 20", ".byte $B2", 1},
        {CpuKind::mos6502, "DA", ".byte $DA", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(cpu_kind_name(c.cpu)) + " " + c.bytes);
        const Insn insn = decode_insn(unhex(c.bytes), 0x0400, c.cpu);
        EXPECT_EQ(format_insn(insn), c.text);
        EXPECT_EQ(insn.length, c.length);
    }
    // BBRn and BBSn offer the namer the zero-page byte, then the target.
    std::vector<std::string> seen;
    const OperandNamer namer = [&](const Operand& o) -> std::optional<std::string> {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s v=%04X at=%04X", mode_name(o.mode), o.value, o.at);
        seen.push_back(buf);
        return o.mode == Mode::rel ? std::optional<std::string>("LOOP") : std::nullopt;
    };
    EXPECT_EQ(format_insn(decode_insn(unhex("2F 12 FD"), 0x0400, CpuKind::wdc65c02), namer), "BBR2 $12,LOOP");
    EXPECT_EQ(seen, (std::vector<std::string>{"zp v=0012 at=0401", "rel v=0400 at=0402"}));
}

// What orva picks for a mnemonic and mode: the documented opcode, else the
// lowest; and zero-page twins looked up by name on every CPU.
TEST(DisassemblerTable, CanonicalOpcodesAndZeroPageTwins) {
    EXPECT_TRUE(canonical_p(CpuKind::mos6502x, 0xEA));
    EXPECT_FALSE(canonical_p(CpuKind::mos6502x, 0x1A));
    EXPECT_TRUE(canonical_p(CpuKind::mos6502x, 0x80));
    EXPECT_FALSE(canonical_p(CpuKind::mos6502x, 0x89));
    EXPECT_FALSE(canonical_p(CpuKind::mos6502x, 0xEB));
    EXPECT_TRUE(canonical_p(CpuKind::mos6502x, 0x0B));
    EXPECT_FALSE(canonical_p(CpuKind::mos6502x, 0x2B));
    EXPECT_TRUE(canonical_p(CpuKind::mos6502x, 0x02));
    EXPECT_FALSE(canonical_p(CpuKind::mos6502x, 0x12));
    EXPECT_TRUE(canonical_p(CpuKind::wdc65c02, 0x80));
    EXPECT_FALSE(canonical_p(CpuKind::wdc65c02, 0x03));
    EXPECT_FALSE(canonical_p(CpuKind::mos6502, 0x1A));
    // STZ $0012 has the zero-page form $64, not at the usual distance.
    EXPECT_TRUE(zero_page_twin_p(decode_insn(unhex("9C 12 00"), 0, CpuKind::wdc65c02)));
    EXPECT_TRUE(zero_page_twin_p(decode_insn(unhex("9E 12 00"), 0, CpuKind::wdc65c02)));
    EXPECT_FALSE(zero_page_twin_p(decode_insn(unhex("1B 12 00"), 0, CpuKind::mos6502x)));  // SLO has no zp,Y
    EXPECT_TRUE(zero_page_twin_p(decode_insn(unhex("BF 12 00"), 0, CpuKind::mos6502x)));   // LAX zp,Y
}
