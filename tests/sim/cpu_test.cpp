// The simulated 6502 against the documented NMOS instruction set: register,
// flag and memory effects, cycle counts, decimal mode, the ports and the
// ways a run stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "disassembler.h"
#include "machine.h"
#include "opcode_chart.h"
#include "test_support.h"

using namespace orvsim;
using orvtest::unhex;

namespace {

constexpr std::uint8_t N = flag_n, V = flag_v, U = flag_u, B = flag_b, D = flag_d, I = flag_i,
                       Z = flag_z, C = flag_c;

std::unique_ptr<Machine> fresh_machine() {
    auto m = std::make_unique<Machine>();
    m->s = 0xFF;
    m->p = U;
    m->pc = 0x0200;
    return m;
}

void poke(Machine& m, std::uint16_t addr, const std::string& hex) {
    for (std::uint8_t b : unhex(hex)) m.mem[addr++] = b;
}

std::string hex2(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// Register values; -1 as input means the default (A X Y 0, S $FF, P $20),
// as expectation it means "as it was before".
struct Regs {
    int a = -1, x = -1, y = -1, s = -1, p = -1;
};

struct Poke {
    std::uint16_t addr;
    const char* hex;
};

struct Case {
    const char* name;
    Regs in;
    std::vector<Poke> mem;  // memory set before the run
    const char* code;       // bytes at $0200; the zero byte after them is BRK
    Regs out;
    std::vector<Poke> expect;  // memory expected after the run
    int end_pc = -1;           // where BRK is met; -1: right after the code
};

const std::vector<Case> cases = {
    // Loads, flags and addressing modes.
    {"LDA # zero", {.a = 5}, {}, "A9 00", {.a = 0, .p = U | Z}, {}},
    {"LDA # negative", {.p = U | Z}, {}, "A9 80", {.a = 0x80, .p = U | N}, {}},
    {"LDA zp", {}, {{0x10, "42"}}, "A5 10", {.a = 0x42}, {}},
    {"LDA zp,X wraps in page zero", {.x = 0xF0}, {{0x0F, "33"}, {0x010F, "99"}}, "B5 1F", {.a = 0x33}, {}},
    {"LDA abs", {}, {{0x1234, "99"}}, "AD 34 12", {.a = 0x99, .p = U | N}, {}},
    {"LDA abs,X across a page", {.x = 0x10}, {{0x1300, "07"}}, "BD F0 12", {.a = 7}, {}},
    {"LDA abs,Y wraps at $FFFF", {.y = 2}, {{0x0001, "44"}}, "B9 FF FF", {.a = 0x44}, {}},
    {"LDA (zp,X)", {.x = 4}, {{0x24, "00 30"}, {0x3000, "5A"}}, "A1 20", {.a = 0x5A}, {}},
    {"LDA (zp,X) index wraps in page zero", {.x = 0x10}, {{0x08, "00 31"}, {0x3100, "66"}}, "A1 F8",
     {.a = 0x66}, {}},
    {"LDA (zp,X) pointer at $FF takes its high byte from $00", {}, {{0xFF, "00"}, {0x00, "31"}, {0x3100, "67"}},
     "A1 FF", {.a = 0x67}, {}},
    {"LDA (zp),Y across a page", {.y = 0x20}, {{0x40, "F0 30"}, {0x3110, "77"}}, "B1 40", {.a = 0x77}, {}},
    {"LDA (zp),Y pointer at $FF", {.y = 1}, {{0xFF, "10"}, {0x00, "32"}, {0x3211, "12"}}, "B1 FF", {.a = 0x12}, {}},
    {"LDX #", {}, {}, "A2 FF", {.x = 0xFF, .p = U | N}, {}},
    {"LDX zp", {}, {{0x10, "00"}}, "A6 10", {.x = 0, .p = U | Z}, {}},
    {"LDX zp,Y wraps", {.y = 0x85}, {{0x15, "81"}}, "B6 90", {.x = 0x81, .p = U | N}, {}},
    {"LDX abs", {}, {{0x2000, "05"}}, "AE 00 20", {.x = 5}, {}},
    {"LDX abs,Y", {.y = 3}, {{0x2003, "06"}}, "BE 00 20", {.x = 6}, {}},
    {"LDY #", {}, {}, "A0 01", {.y = 1}, {}},
    {"LDY zp", {}, {{0x20, "80"}}, "A4 20", {.y = 0x80, .p = U | N}, {}},
    {"LDY zp,X", {.x = 1}, {{0x21, "09"}}, "B4 20", {.y = 9}, {}},
    {"LDY abs", {}, {{0x2100, "0A"}}, "AC 00 21", {.y = 0x0A}, {}},
    {"LDY abs,X", {.x = 2}, {{0x2102, "0B"}}, "BC 00 21", {.y = 0x0B}, {}},

    // Stores leave the flags alone.
    {"STA zp with A zero keeps the flags", {.a = 0, .p = U | N}, {}, "85 10", {}, {{0x10, "00"}}},
    {"STA zp,X wraps", {.a = 0x11, .x = 0x81}, {}, "95 80", {}, {{0x01, "11"}}},
    {"STA abs", {.a = 0x22}, {}, "8D 00 30", {}, {{0x3000, "22"}}},
    {"STA abs,X", {.a = 0x23, .x = 5}, {}, "9D 00 30", {}, {{0x3005, "23"}}},
    {"STA abs,Y", {.a = 0x24, .y = 6}, {}, "99 00 30", {}, {{0x3006, "24"}}},
    {"STA (zp,X)", {.a = 0x25, .x = 2}, {{0x12, "40 30"}}, "81 10", {}, {{0x3040, "25"}}},
    {"STA (zp),Y", {.a = 0x26, .y = 0x10}, {{0x12, "F8 30"}}, "91 12", {}, {{0x3108, "26"}}},
    {"STX zp", {.x = 0x31}, {}, "86 10", {}, {{0x10, "31"}}},
    {"STX zp,Y wraps", {.x = 0x32, .y = 0xFF}, {}, "96 10", {}, {{0x0F, "32"}}},
    {"STX abs", {.x = 0x33}, {}, "8E 00 30", {}, {{0x3000, "33"}}},
    {"STY zp", {.y = 0x41}, {}, "84 10", {}, {{0x10, "41"}}},
    {"STY zp,X", {.x = 1, .y = 0x42}, {}, "94 10", {}, {{0x11, "42"}}},
    {"STY abs", {.y = 0x43}, {}, "8C 00 30", {}, {{0x3000, "43"}}},

    // ADC: carry in and out, overflow from two operands of equal sign.
    {"ADC 01+01", {.a = 1}, {}, "69 01", {.a = 2}, {}},
    {"ADC 01+01+carry", {.a = 1, .p = U | C}, {}, "69 01", {.a = 3, .p = U}, {}},
    {"ADC 50+50 overflows", {.a = 0x50}, {}, "69 50", {.a = 0xA0, .p = U | N | V}, {}},
    {"ADC 50+D0 carries", {.a = 0x50}, {}, "69 D0", {.a = 0x20, .p = U | C}, {}},
    {"ADC D0+90 carries and overflows", {.a = 0xD0}, {}, "69 90", {.a = 0x60, .p = U | C | V}, {}},
    {"ADC FF+01 gives zero", {.a = 0xFF}, {}, "69 01", {.a = 0, .p = U | C | Z}, {}},
    {"ADC 7F+00+carry overflows", {.a = 0x7F, .p = U | C}, {}, "69 00", {.a = 0x80, .p = U | N | V}, {}},
    {"ADC clears V", {.a = 1, .p = U | V}, {}, "69 01", {.a = 2, .p = U}, {}},
    {"ADC zp", {.a = 1}, {{0x10, "02"}}, "65 10", {.a = 3}, {}},
    {"ADC zp,X", {.a = 1, .x = 1}, {{0x11, "03"}}, "75 10", {.a = 4}, {}},
    {"ADC abs", {.a = 1}, {{0x3000, "04"}}, "6D 00 30", {.a = 5}, {}},
    {"ADC abs,X", {.a = 1, .x = 1}, {{0x3001, "05"}}, "7D 00 30", {.a = 6}, {}},
    {"ADC abs,Y", {.a = 1, .y = 2}, {{0x3002, "06"}}, "79 00 30", {.a = 7}, {}},
    {"ADC (zp,X)", {.a = 1, .x = 2}, {{0x12, "00 30"}, {0x3000, "07"}}, "61 10", {.a = 8}, {}},
    {"ADC (zp),Y", {.a = 1, .y = 1}, {{0x10, "00 30"}, {0x3001, "08"}}, "71 10", {.a = 9}, {}},

    // SBC: carry set means no borrow.
    {"SBC 50-F0 borrows", {.a = 0x50, .p = U | C}, {}, "E9 F0", {.a = 0x60, .p = U}, {}},
    {"SBC 50-B0 borrows and overflows", {.a = 0x50, .p = U | C}, {}, "E9 B0", {.a = 0xA0, .p = U | N | V}, {}},
    {"SBC 50-30", {.a = 0x50, .p = U | C}, {}, "E9 30", {.a = 0x20, .p = U | C}, {}},
    {"SBC D0-70 overflows", {.a = 0xD0, .p = U | C}, {}, "E9 70", {.a = 0x60, .p = U | C | V}, {}},
    {"SBC 05-05 with borrow in", {.a = 5}, {}, "E9 05", {.a = 0xFF, .p = U | N}, {}},
    {"SBC 05-05", {.a = 5, .p = U | C}, {}, "E9 05", {.a = 0, .p = U | Z | C}, {}},
    {"SBC zp", {.a = 9, .p = U | C}, {{0x10, "01"}}, "E5 10", {.a = 8}, {}},
    {"SBC zp,X", {.a = 9, .x = 1, .p = U | C}, {{0x11, "02"}}, "F5 10", {.a = 7}, {}},
    {"SBC abs", {.a = 9, .p = U | C}, {{0x3000, "03"}}, "ED 00 30", {.a = 6}, {}},
    {"SBC abs,X", {.a = 9, .x = 1, .p = U | C}, {{0x3001, "04"}}, "FD 00 30", {.a = 5}, {}},
    {"SBC abs,Y", {.a = 9, .y = 1, .p = U | C}, {{0x3001, "05"}}, "F9 00 30", {.a = 4}, {}},
    {"SBC (zp,X)", {.a = 9, .x = 2, .p = U | C}, {{0x12, "00 30"}, {0x3000, "06"}}, "E1 10", {.a = 3}, {}},
    {"SBC (zp),Y", {.a = 9, .y = 1, .p = U | C}, {{0x10, "00 30"}, {0x3001, "07"}}, "F1 10", {.a = 2}, {}},

    // Logic.
    {"AND #", {.a = 0xF0}, {}, "29 8F", {.a = 0x80, .p = U | N}, {}},
    {"AND zp to zero", {.a = 0x0F}, {{0x10, "F0"}}, "25 10", {.a = 0, .p = U | Z}, {}},
    {"AND zp,X", {.a = 0xFF, .x = 1}, {{0x11, "3C"}}, "35 10", {.a = 0x3C}, {}},
    {"AND abs", {.a = 0xFF}, {{0x3000, "01"}}, "2D 00 30", {.a = 1}, {}},
    {"AND abs,X", {.a = 0xFF, .x = 1}, {{0x3001, "02"}}, "3D 00 30", {.a = 2}, {}},
    {"AND abs,Y", {.a = 0xFF, .y = 1}, {{0x3001, "03"}}, "39 00 30", {.a = 3}, {}},
    {"AND (zp,X)", {.a = 0xFF, .x = 2}, {{0x12, "00 30"}, {0x3000, "04"}}, "21 10", {.a = 4}, {}},
    {"AND (zp),Y", {.a = 0xFF, .y = 1}, {{0x10, "00 30"}, {0x3001, "05"}}, "31 10", {.a = 5}, {}},
    {"ORA # zero", {.a = 0}, {}, "09 00", {.a = 0, .p = U | Z}, {}},
    {"ORA zp", {.a = 0x01}, {{0x10, "80"}}, "05 10", {.a = 0x81, .p = U | N}, {}},
    {"ORA zp,X", {.a = 1, .x = 1}, {{0x11, "02"}}, "15 10", {.a = 3}, {}},
    {"ORA abs", {.a = 1}, {{0x3000, "04"}}, "0D 00 30", {.a = 5}, {}},
    {"ORA abs,X", {.a = 1, .x = 1}, {{0x3001, "08"}}, "1D 00 30", {.a = 9}, {}},
    {"ORA abs,Y", {.a = 1, .y = 1}, {{0x3001, "10"}}, "19 00 30", {.a = 0x11}, {}},
    {"ORA (zp,X)", {.a = 1, .x = 2}, {{0x12, "00 30"}, {0x3000, "20"}}, "01 10", {.a = 0x21}, {}},
    {"ORA (zp),Y", {.a = 1, .y = 1}, {{0x10, "00 30"}, {0x3001, "40"}}, "11 10", {.a = 0x41}, {}},
    {"EOR # to zero", {.a = 0xFF}, {}, "49 FF", {.a = 0, .p = U | Z}, {}},
    {"EOR zp", {.a = 0x0F}, {{0x10, "FF"}}, "45 10", {.a = 0xF0, .p = U | N}, {}},
    {"EOR zp,X", {.a = 3, .x = 1}, {{0x11, "01"}}, "55 10", {.a = 2}, {}},
    {"EOR abs", {.a = 3}, {{0x3000, "02"}}, "4D 00 30", {.a = 1}, {}},
    {"EOR abs,X", {.a = 3, .x = 1}, {{0x3001, "07"}}, "5D 00 30", {.a = 4}, {}},
    {"EOR abs,Y", {.a = 3, .y = 1}, {{0x3001, "06"}}, "59 00 30", {.a = 5}, {}},
    {"EOR (zp,X)", {.a = 3, .x = 2}, {{0x12, "00 30"}, {0x3000, "05"}}, "41 10", {.a = 6}, {}},
    {"EOR (zp),Y", {.a = 3, .y = 1}, {{0x10, "00 30"}, {0x3001, "04"}}, "51 10", {.a = 7}, {}},

    // Compares: C is "register >= operand" unsigned, N and Z from the difference.
    {"CMP equal", {.a = 0x40}, {}, "C9 40", {.p = U | Z | C}, {}},
    {"CMP less", {.a = 0x40}, {}, "C9 41", {.p = U | N}, {}},
    {"CMP greater", {.a = 0x40, .p = U | N | Z}, {}, "C9 30", {.p = U | C}, {}},
    {"CMP is unsigned", {.a = 0x01}, {}, "C9 FF", {.p = U}, {}},
    {"CMP 80 with 00", {.a = 0x80}, {}, "C9 00", {.p = U | N | C}, {}},
    {"CMP zp", {.a = 5}, {{0x10, "05"}}, "C5 10", {.p = U | Z | C}, {}},
    {"CMP zp,X", {.a = 5, .x = 1}, {{0x11, "05"}}, "D5 10", {.p = U | Z | C}, {}},
    {"CMP abs", {.a = 5}, {{0x3000, "05"}}, "CD 00 30", {.p = U | Z | C}, {}},
    {"CMP abs,X", {.a = 5, .x = 1}, {{0x3001, "05"}}, "DD 00 30", {.p = U | Z | C}, {}},
    {"CMP abs,Y", {.a = 5, .y = 1}, {{0x3001, "05"}}, "D9 00 30", {.p = U | Z | C}, {}},
    {"CMP (zp,X)", {.a = 5, .x = 2}, {{0x12, "00 30"}, {0x3000, "05"}}, "C1 10", {.p = U | Z | C}, {}},
    {"CMP (zp),Y", {.a = 5, .y = 1}, {{0x10, "00 30"}, {0x3001, "05"}}, "D1 10", {.p = U | Z | C}, {}},
    {"CPX # equal", {.x = 5}, {}, "E0 05", {.p = U | Z | C}, {}},
    {"CPX zp less", {.x = 0}, {{0x10, "01"}}, "E4 10", {.p = U | N}, {}},
    {"CPX abs greater", {.x = 0x90}, {{0x3000, "10"}}, "EC 00 30", {.p = U | N | C}, {}},
    {"CPY # greater", {.y = 2}, {}, "C0 01", {.p = U | C}, {}},
    {"CPY zp less", {.y = 0}, {{0x10, "01"}}, "C4 10", {.p = U | N}, {}},
    {"CPY abs equal", {.y = 0xFF}, {{0x3000, "FF"}}, "CC 00 30", {.p = U | Z | C}, {}},

    // BIT: Z from A AND M, N and V copied from M; A is unchanged.
    {"BIT zp", {.a = 0x01}, {{0x10, "C0"}}, "24 10", {.p = U | N | V | Z}, {}},
    {"BIT abs", {.a = 0xC0, .p = U | N | Z}, {{0x3000, "40"}}, "2C 00 30", {.p = U | V}, {}},

    // Shifts and rotates.
    {"ASL A", {.a = 0x81}, {}, "0A", {.a = 0x02, .p = U | C}, {}},
    {"ASL zp clears carry", {.p = U | C}, {{0x10, "40"}}, "06 10", {.p = U | N}, {{0x10, "80"}}},
    {"ASL zp,X", {.x = 1}, {{0x11, "80"}}, "16 10", {.p = U | Z | C}, {{0x11, "00"}}},
    {"ASL abs", {}, {{0x3000, "01"}}, "0E 00 30", {}, {{0x3000, "02"}}},
    {"ASL abs,X", {.x = 1}, {{0x3001, "03"}}, "1E 00 30", {}, {{0x3001, "06"}}},
    {"LSR A", {.a = 0x01, .p = U | N}, {}, "4A", {.a = 0, .p = U | Z | C}, {}},
    {"LSR zp", {}, {{0x10, "80"}}, "46 10", {}, {{0x10, "40"}}},
    {"LSR zp,X", {.x = 1}, {{0x11, "03"}}, "56 10", {.p = U | C}, {{0x11, "01"}}},
    {"LSR abs", {}, {{0x3000, "FF"}}, "4E 00 30", {.p = U | C}, {{0x3000, "7F"}}},
    {"LSR abs,X", {.x = 1}, {{0x3001, "02"}}, "5E 00 30", {}, {{0x3001, "01"}}},
    {"ROL A carry in and out", {.a = 0x80, .p = U | C}, {}, "2A", {.a = 0x01, .p = U | C}, {}},
    {"ROL zp", {}, {{0x10, "40"}}, "26 10", {.p = U | N}, {{0x10, "80"}}},
    {"ROL zp,X", {.x = 1, .p = U | C}, {{0x11, "00"}}, "36 10", {.p = U}, {{0x11, "01"}}},
    {"ROL abs", {}, {{0x3000, "80"}}, "2E 00 30", {.p = U | Z | C}, {{0x3000, "00"}}},
    {"ROL abs,X", {.x = 1}, {{0x3001, "21"}}, "3E 00 30", {}, {{0x3001, "42"}}},
    {"ROR A carry in and out", {.a = 0x01, .p = U | C}, {}, "6A", {.a = 0x80, .p = U | N | C}, {}},
    {"ROR zp", {}, {{0x10, "02"}}, "66 10", {}, {{0x10, "01"}}},
    {"ROR zp,X", {.x = 1}, {{0x11, "01"}}, "76 10", {.p = U | Z | C}, {{0x11, "00"}}},
    {"ROR abs", {.p = U | C}, {{0x3000, "00"}}, "6E 00 30", {.p = U | N}, {{0x3000, "80"}}},
    {"ROR abs,X", {.x = 1}, {{0x3001, "84"}}, "7E 00 30", {}, {{0x3001, "42"}}},

    // Increments and decrements.
    {"INC zp wraps to zero", {}, {{0x10, "FF"}}, "E6 10", {.p = U | Z}, {{0x10, "00"}}},
    {"INC zp,X", {.x = 1}, {{0x11, "7F"}}, "F6 10", {.p = U | N}, {{0x11, "80"}}},
    {"INC abs", {}, {{0x3000, "01"}}, "EE 00 30", {}, {{0x3000, "02"}}},
    {"INC abs,X", {.x = 1}, {{0x3001, "02"}}, "FE 00 30", {}, {{0x3001, "03"}}},
    {"DEC zp wraps to FF", {}, {{0x10, "00"}}, "C6 10", {.p = U | N}, {{0x10, "FF"}}},
    {"DEC zp,X", {.x = 1}, {{0x11, "01"}}, "D6 10", {.p = U | Z}, {{0x11, "00"}}},
    {"DEC abs", {}, {{0x3000, "05"}}, "CE 00 30", {}, {{0x3000, "04"}}},
    {"DEC abs,X", {.x = 1}, {{0x3001, "05"}}, "DE 00 30", {}, {{0x3001, "04"}}},
    {"INX wraps", {.x = 0xFF}, {}, "E8", {.x = 0, .p = U | Z}, {}},
    {"DEX wraps", {.x = 0}, {}, "CA", {.x = 0xFF, .p = U | N}, {}},
    {"INY", {.y = 0x7F}, {}, "C8", {.y = 0x80, .p = U | N}, {}},
    {"DEY", {.y = 1}, {}, "88", {.y = 0, .p = U | Z}, {}},

    // Transfers; TXS alone sets no flags.
    {"TAX", {.a = 0x80}, {}, "AA", {.x = 0x80, .p = U | N}, {}},
    {"TAY", {.a = 0, .y = 5}, {}, "A8", {.y = 0, .p = U | Z}, {}},
    {"TXA", {.x = 0x12}, {}, "8A", {.a = 0x12}, {}},
    {"TYA", {.a = 1, .y = 0}, {}, "98", {.a = 0, .p = U | Z}, {}},
    {"TSX", {.s = 0xF0}, {}, "BA", {.x = 0xF0, .p = U | N}, {}},
    {"TXS", {.x = 0}, {}, "9A", {.s = 0}, {}},

    // Flag instructions.
    {"CLC", {.p = U | C | Z}, {}, "18", {.p = U | Z}, {}},
    {"SEC", {}, {}, "38", {.p = U | C}, {}},
    {"CLI", {.p = U | I}, {}, "58", {.p = U}, {}},
    {"SEI", {}, {}, "78", {.p = U | I}, {}},
    {"CLV", {.p = U | V | N}, {}, "B8", {.p = U | N}, {}},
    {"CLD", {.p = U | D}, {}, "D8", {.p = U}, {}},
    {"NOP", {.a = 1, .p = U | C}, {}, "EA", {}, {}},

    // The stack lives in page one and grows down.
    {"PHA PLA", {}, {}, "A9 77 48 A9 00 68", {.a = 0x77, .p = U}, {{0x01FF, "77"}}},
    {"PLA sets N", {}, {}, "A9 80 48 A9 01 68", {.a = 0x80, .p = U | N}, {}},
    {"PHA wraps the stack pointer", {.a = 0x5A, .s = 0}, {}, "48", {.s = 0xFF}, {{0x0100, "5A"}}},
    {"PHP pushes B and bit 5 set", {.p = U | C}, {}, "08", {.s = 0xFE}, {{0x01FF, "31"}}},
    {"PHP with every flag", {.p = N | V | U | D | I | Z | C}, {}, "08", {.s = 0xFE}, {{0x01FF, "FF"}}},
    {"PLP drops B and keeps bit 5", {.s = 0xFE}, {{0x01FF, "FF"}}, "28", {.s = 0xFF, .p = 0xEF}, {}},
    {"PLP of zero", {.s = 0xFE, .p = U | N | C}, {{0x01FF, "00"}}, "28", {.s = 0xFF, .p = U}, {}},
    {"RTI pulls P then the address", {.s = 0xFC}, {{0x01FD, "D3 34 12"}}, "40", {.s = 0xFF, .p = 0xE3}, {}, 0x1234},
    {"JSR pushes the address of its last byte", {}, {}, "20 00 03", {.s = 0xFD}, {{0x01FE, "02 02"}}, 0x0300},
    {"JSR and RTS", {}, {{0x0300, "E8 60"}}, "20 00 03", {.x = 1}, {{0x01FE, "02 02"}}},

    // Jumps and branches.
    {"JMP abs", {}, {}, "4C 00 30", {}, {}, 0x3000},
    {"JMP (ind)", {}, {{0x3000, "34 12"}}, "6C 00 30", {}, {}, 0x1234},
    {"JMP ($30FF) takes the high byte from $3000", {}, {{0x30FF, "78 99"}, {0x3000, "56"}}, "6C FF 30", {}, {},
     0x5678},
    {"BNE forward over an instruction", {}, {}, "A2 01 D0 02 A2 05", {.x = 1}, {}},
    {"BNE backward loop", {}, {}, "A2 05 CA D0 FD", {.x = 0, .p = U | Z}, {}},
    {"branch offset +127", {}, {}, "38 B0 7F", {.p = U | C}, {}, 0x0282},
    {"branch offset -128", {}, {}, "18 90 80", {}, {}, 0x0183},

    // Decimal mode through the instructions.
    {"SED", {}, {}, "F8", {.p = U | D}, {}},
    {"ADC # decimal 19+01", {.a = 0x19, .p = U | D}, {}, "69 01", {.a = 0x20, .p = U | D}, {}},
    {"ADC # decimal 99+01 carries, N from the uncorrected high digit", {.a = 0x99, .p = U | D}, {}, "69 01",
     {.a = 0x00, .p = U | D | N | C}, {}},
    {"ADC zp decimal 58+46+carry, N and V as on the chip", {.a = 0x58, .p = U | D | C}, {{0x10, "46"}}, "65 10",
     {.a = 0x05, .p = U | D | N | V | C}, {}},
    {"SBC # decimal 46-12", {.a = 0x46, .p = U | D | C}, {}, "E9 12", {.a = 0x34, .p = U | D | C}, {}},
    {"SBC abs decimal 12-21 borrows", {.a = 0x12, .p = U | D | C}, {{0x3000, "21"}}, "ED 00 30",
     {.a = 0x91, .p = U | D | N}, {}},
    {"SBC # decimal 00-00 with borrow in", {.a = 0x00, .p = U | D}, {}, "E9 00", {.a = 0x99, .p = U | D | N}, {}},

    // The output port takes the byte; memory there is not changed.
    {"output port", {}, {}, "A9 48 8D 01 F0 A9 69 8D 01 F0", {.a = 0x69}, {{0xF001, "00"}}},
};

}  // namespace

TEST(Instructions, TableOfCases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = fresh_machine();
        if (c.in.a >= 0) m->a = static_cast<std::uint8_t>(c.in.a);
        if (c.in.x >= 0) m->x = static_cast<std::uint8_t>(c.in.x);
        if (c.in.y >= 0) m->y = static_cast<std::uint8_t>(c.in.y);
        if (c.in.s >= 0) m->s = static_cast<std::uint8_t>(c.in.s);
        if (c.in.p >= 0) m->p = static_cast<std::uint8_t>(c.in.p);
        for (const Poke& pk : c.mem) poke(*m, pk.addr, pk.hex);
        const auto code = unhex(c.code);
        poke(*m, 0x0200, c.code);
        const auto before = std::make_unique<Machine>(*m);

        const Stop r = run(*m, 100);
        ASSERT_EQ(r, Stop::brk) << describe_stop(*m, r, 100);
        EXPECT_EQ(m->pc, c.end_pc >= 0 ? c.end_pc : 0x0200 + static_cast<int>(code.size()));
        EXPECT_EQ(hex2(m->a), hex2(c.out.a >= 0 ? c.out.a : before->a)) << "A";
        EXPECT_EQ(hex2(m->x), hex2(c.out.x >= 0 ? c.out.x : before->x)) << "X";
        EXPECT_EQ(hex2(m->y), hex2(c.out.y >= 0 ? c.out.y : before->y)) << "Y";
        EXPECT_EQ(hex2(m->s), hex2(c.out.s >= 0 ? c.out.s : before->s)) << "S";
        EXPECT_EQ(hex2(m->p), hex2(c.out.p >= 0 ? c.out.p : before->p)) << "P";
        for (const Poke& pk : c.expect) {
            const auto want = unhex(pk.hex);
            const orvtest::Bytes got(m->mem.begin() + pk.addr, m->mem.begin() + pk.addr + want.size());
            EXPECT_EQ(orvtest::hex(got), orvtest::hex(want)) << "memory at " << pk.addr;
        }
    }
}

// Every documented opcode once with its operand in one page and once with
// the index carrying it into the next: the chart's cycles, plus one for the
// reads marked there.
TEST(Cycles, EveryOpcodeAsTheChartSays) {
    for (unsigned op = 0; op < 256; ++op) {
        const orvtest::ChartCell cell = orvtest::chart_cell(static_cast<std::uint8_t>(op));
        if (!cell.documented || cell.mode == "rel") continue;
        for (const int index : {0, 1, 0xFF}) {
            SCOPED_TRACE(cell.name + "/" + cell.mode + " index " + std::to_string(index));
            auto m = fresh_machine();
            m->x = m->y = static_cast<std::uint8_t>(index);
            // Operand $3010 or $10; the pointer at $10 holds $3010 too.
            m->mem[0x0200] = static_cast<std::uint8_t>(op);
            poke(*m, 0x0201, "10 30");
            poke(*m, 0x0010, "10 30");
            poke(*m, 0xFFFE, "00 40");  // BRK executes
            step(*m);
            ASSERT_EQ(m->stop, Stop::none);
            const bool crossed = index == 0xFF && (cell.mode == "abx" || cell.mode == "aby" || cell.mode == "izy");
            EXPECT_EQ(m->cycles, static_cast<std::uint64_t>(cell.cycles + (crossed && cell.page_penalty ? 1 : 0)));
            EXPECT_EQ(m->instructions, 1u);
        }
    }
}

TEST(Cycles, BranchesTakenAndAcrossPages) {
    struct Case {
        std::uint16_t at;
        const char* offset;
        bool taken;
        int cycles;
        std::uint16_t next_pc;
    };
    const Case cases[] = {
        {0x0200, "01", false, 2, 0x0202},
        {0x0200, "01", true, 3, 0x0203},
        {0x0200, "80", true, 4, 0x0182},  // back into page 1
        {0x02FC, "01", true, 3, 0x02FF},
        {0x02FD, "01", true, 4, 0x0300},  // forward into page 3
        {0x02FE, "00", true, 3, 0x0300},  // the next instruction's page counts, not the branch's own
        {0x02FE, "FF", true, 4, 0x02FF},
        {0x0300, "FC", true, 4, 0x02FE},
        {0x0300, "FC", false, 2, 0x0302},
    };
    // Every branch opcode, with the flag that makes it taken and the one
    // that does not.
    struct Branch {
        std::uint8_t opcode, taken_p, untaken_p;
    };
    const Branch branches[] = {
        {0x10, U, U | N}, {0x30, U | N, U}, {0x50, U, U | V}, {0x70, U | V, U},
        {0x90, U, U | C}, {0xB0, U | C, U}, {0xD0, U, U | Z}, {0xF0, U | Z, U},
    };
    for (const Branch& b : branches) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(orv::dis::opcode_table[b.opcode].name) + " at " + std::to_string(c.at) +
                         (c.taken ? " taken" : " not taken"));
            auto m = fresh_machine();
            m->pc = c.at;
            m->p = c.taken ? b.taken_p : b.untaken_p;
            m->mem[c.at] = b.opcode;
            poke(*m, static_cast<std::uint16_t>(c.at + 1), c.offset);
            step(*m);
            EXPECT_EQ(m->pc, c.next_pc);
            EXPECT_EQ(m->cycles, static_cast<std::uint64_t>(c.cycles));
        }
    }
}

TEST(Cycles, AProgramAddsUp) {
    // LDX #3; loop: DEX; BNE loop (taken twice); LDA $30FF,X across a page
    // no more (X is 0); STA $3000,Y; BRK.
    auto m = fresh_machine();
    poke(*m, 0x0200, "A2 03 CA D0 FD BD FF 30 99 00 30");
    EXPECT_EQ(run(*m, 100), Stop::brk);
    EXPECT_EQ(m->instructions, 9u);
    EXPECT_EQ(m->cycles, 2u + 3 * 2 + 2 * 3 + 2 + 4 + 5);
    // With X = 1 the load crosses into $3100.
    m = fresh_machine();
    poke(*m, 0x0200, "A2 01 BD FF 30");
    EXPECT_EQ(run(*m, 100), Stop::brk);
    EXPECT_EQ(m->cycles, 2u + 5);
}

namespace {

struct Flags {
    std::uint8_t a;
    bool n, v, z, c;
};

// The NMOS decimal-mode algorithm in the data sheet's own terms, step by
// step: the low digit is adjusted first, N and V come from the signed sum of
// the adjusted digits, Z from the binary sum; SBC's flags are the binary ones.
Flags model_adc(std::uint8_t a, std::uint8_t b, bool carry, bool decimal) {
    const int c = carry ? 1 : 0;
    const int binary = a + b + c;
    const int signed_binary = static_cast<std::int8_t>(a) + static_cast<std::int8_t>(b) + c;
    if (!decimal)
        return {static_cast<std::uint8_t>(binary), (binary & 0x80) != 0,
                signed_binary < -128 || signed_binary > 127, (binary & 0xFF) == 0, binary > 0xFF};
    int al = (a & 0x0F) + (b & 0x0F) + c;
    if (al >= 0x0A) al = ((al + 0x06) & 0x0F) + 0x10;
    int sum = (a & 0xF0) + (b & 0xF0) + al;
    const int signed_sum = static_cast<std::int8_t>(a & 0xF0) + static_cast<std::int8_t>(b & 0xF0) + al;
    if (sum >= 0xA0) sum += 0x60;
    return {static_cast<std::uint8_t>(sum), (signed_sum & 0x80) != 0, signed_sum < -128 || signed_sum > 127,
            (binary & 0xFF) == 0, sum >= 0x100};
}

Flags model_sbc(std::uint8_t a, std::uint8_t b, bool carry, bool decimal) {
    const int c = carry ? 1 : 0;
    const int binary = a - b + c - 1;
    const int signed_binary = static_cast<std::int8_t>(a) - static_cast<std::int8_t>(b) + c - 1;
    Flags f{static_cast<std::uint8_t>(binary), (binary & 0x80) != 0, signed_binary < -128 || signed_binary > 127,
            (binary & 0xFF) == 0, binary >= 0};
    if (decimal) {
        int al = (a & 0x0F) - (b & 0x0F) + c - 1;
        if (al < 0) al = ((al - 0x06) & 0x0F) - 0x10;
        int diff = (a & 0xF0) - (b & 0xF0) + al;
        if (diff < 0) diff -= 0x60;
        f.a = static_cast<std::uint8_t>(diff);
    }
    return f;
}

}  // namespace

// ADC and SBC in both modes for every pair of operands, valid BCD or not,
// and both carries, against the model.
TEST(Arithmetic, EveryOperandPairAgainstTheNmosModel) {
    Machine m;
    int failures = 0;
    for (const bool decimal : {false, true}) {
        for (const bool sub : {false, true}) {
            for (unsigned a = 0; a < 256; ++a) {
                for (unsigned b = 0; b < 256; ++b) {
                    for (const bool carry : {false, true}) {
                        // Flags that the operation must not keep: I is kept.
                        m.p = static_cast<std::uint8_t>(U | I | (decimal ? D : 0) | (carry ? C : 0) | N | V | Z);
                        if (!carry) m.p = static_cast<std::uint8_t>(m.p & ~(N | V | Z));
                        m.a = static_cast<std::uint8_t>(a);
                        sub ? sbc(m, static_cast<std::uint8_t>(b)) : adc(m, static_cast<std::uint8_t>(b));
                        const Flags want = sub ? model_sbc(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), carry, decimal)
                                               : model_adc(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), carry, decimal);
                        const std::uint8_t want_p = static_cast<std::uint8_t>(
                            U | I | (decimal ? D : 0) | (want.n ? N : 0) | (want.v ? V : 0) | (want.z ? Z : 0) |
                            (want.c ? C : 0));
                        if ((m.a != want.a || m.p != want_p) && ++failures <= 10)
                            ADD_FAILURE() << (sub ? "SBC " : "ADC ") << (decimal ? "decimal " : "binary ") << hex2(a)
                                          << (sub ? " - " : " + ") << hex2(b) << " carry " << carry << ": A="
                                          << hex2(m.a) << " P=" << hex2(m.p) << ", expected A=" << hex2(want.a)
                                          << " P=" << hex2(want_p);
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// A few results as the NMOS data sheets print them, invalid digits included.
TEST(Arithmetic, DecimalResultsOfTheDataSheets) {
    struct Case {
        bool sub;
        std::uint8_t a, b;
        bool carry;
        std::uint8_t result;
        std::uint8_t p;  // N V Z C
    };
    const Case cases[] = {
        {false, 0x00, 0x00, false, 0x00, Z},
        {false, 0x79, 0x00, true, 0x80, N | V},
        {false, 0x24, 0x56, false, 0x80, N | V},
        {false, 0x93, 0x82, false, 0x75, V | C},
        {false, 0x89, 0x76, false, 0x65, C},
        {false, 0x89, 0x76, true, 0x66, Z | C},  // Z from the binary sum $00
        {false, 0x80, 0xF0, false, 0xD0, V | C},
        {false, 0x80, 0xFA, false, 0xE0, N | C},
        {false, 0x2F, 0x4F, false, 0x74, 0},
        {false, 0x6F, 0x00, true, 0x76, 0},
        {true, 0x00, 0x00, false, 0x99, N},
        {true, 0x00, 0x00, true, 0x00, Z | C},
        {true, 0x00, 0x01, true, 0x99, N},
        {true, 0x0A, 0x00, true, 0x0A, C},
        {true, 0x0B, 0x00, false, 0x0A, C},
        {true, 0x9A, 0x00, true, 0x9A, N | C},
        {true, 0x9B, 0x00, false, 0x9A, N | C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sub ? "SBC " : "ADC ") + hex2(c.a) + " " + hex2(c.b) + (c.carry ? " C" : ""));
        Machine m;
        m.p = static_cast<std::uint8_t>(U | D | (c.carry ? C : 0));
        m.a = c.a;
        c.sub ? sbc(m, c.b) : adc(m, c.b);
        EXPECT_EQ(hex2(m.a), hex2(c.result));
        EXPECT_EQ(hex2(m.p), hex2(U | D | c.p));
    }
}

TEST(Interrupts, BrkThroughTheVectorAndRti) {
    auto m = fresh_machine();
    m->p = U | D | C;
    // BRK, its padding byte, INX, then a jump to itself; the handler at $0300
    // copies the pushed status to $10 and returns.
    poke(*m, 0x0200, "00 EA E8 4C 03 02");
    poke(*m, 0x0300, "68 85 10 48 E8 40");  // PLA STA $10 PHA INX RTI
    poke(*m, 0xFFFE, "00 03");
    EXPECT_EQ(run(*m, 100), Stop::jump_self);
    EXPECT_EQ(m->pc, 0x0203);
    EXPECT_EQ(hex2(m->mem[0x10]), hex2(U | B | D | C));  // B pushed, D not cleared
    EXPECT_EQ(orvtest::hex(orvtest::Bytes(m->mem.begin() + 0x01FE, m->mem.begin() + 0x0200)), "02 02");
    EXPECT_EQ(hex2(m->p), hex2(U | D | C));  // RTI restores I clear and drops B
    EXPECT_EQ(m->s, 0xFF);
    EXPECT_EQ(m->x, 2);
    EXPECT_EQ(m->instructions, 8u);
    EXPECT_EQ(m->cycles, 7u + 4 + 3 + 3 + 2 + 6 + 2 + 3);
}

TEST(Interrupts, BrkSetsIInTheHandler) {
    auto m = fresh_machine();
    poke(*m, 0x0200, "00 00");
    poke(*m, 0x0400, "08 68 4C 02 04");  // PHP PLA; JMP to itself
    poke(*m, 0xFFFE, "00 04");
    EXPECT_EQ(run(*m, 100), Stop::jump_self);
    EXPECT_EQ(hex2(m->a), hex2(U | B | I));
}

TEST(Stops, BrkWithAZeroVectorEndsTheRunWhereItStands) {
    auto m = fresh_machine();
    poke(*m, 0x0200, "E8 E8 00 E8");
    EXPECT_EQ(run(*m, 100), Stop::brk);
    EXPECT_EQ(m->instructions, 2u);
    EXPECT_EQ(m->cycles, 4u);
    EXPECT_EQ(m->pc, 0x0202);
    EXPECT_EQ(m->s, 0xFF);
    EXPECT_EQ(describe_stop(*m, Stop::brk, 100), "BRK at $0202");
    // Either byte of the vector makes BRK an interrupt.
    for (const char* vector : {"01 00", "00 01"}) {
        m = fresh_machine();
        poke(*m, 0xFFFE, vector);
        step(*m);
        EXPECT_EQ(m->stop, Stop::none);
        EXPECT_EQ(m->pc, unhex(vector)[0] | unhex(vector)[1] << 8);
    }
}

TEST(Stops, JumpsAndBranchesToThemselves) {
    struct Case {
        const char* code;
        std::uint8_t p;
        Stop stop;
        std::uint16_t at;
        std::uint64_t instructions;
    };
    const Case cases[] = {
        {"4C 00 02", U, Stop::jump_self, 0x0200, 1},
        {"EA 4C 01 02", U, Stop::jump_self, 0x0201, 2},
        {"6C 10 00", U, Stop::jump_self, 0x0200, 1},  // JMP ($0010), which holds $0200
        {"D0 FE", U, Stop::jump_self, 0x0200, 1},
        {"EA F0 FE", U | Z, Stop::jump_self, 0x0201, 2},
        {"B0 FE", U, Stop::brk, 0x0202, 1},  // not taken: the run goes on
        {"4C 03 02", U, Stop::brk, 0x0203, 1},  // a jump to the next instruction is no loop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto m = fresh_machine();
        m->p = c.p;
        poke(*m, 0x0200, c.code);
        poke(*m, 0x0010, "00 02");
        const Stop stop = run(*m, 100);
        EXPECT_EQ(stop, c.stop);
        EXPECT_EQ(m->pc, c.at);
        EXPECT_EQ(m->instructions, c.instructions);
        if (c.stop == Stop::jump_self) {
            EXPECT_EQ(describe_stop(*m, stop, 100), "jump to itself at $" + hex2(c.at >> 8) + hex2(c.at & 0xFF));
        }
    }
}

TEST(Stops, UndocumentedOpcodesStopWithoutSideEffects) {
    int undocumented = 0;
    for (unsigned op = 0; op < 256; ++op) {
        if (orvtest::chart_cell(static_cast<std::uint8_t>(op)).documented) continue;
        ++undocumented;
        auto m = fresh_machine();
        poke(*m, 0x0200, "EA");
        m->mem[0x0201] = static_cast<std::uint8_t>(op);
        m->a = 0x12;
        EXPECT_EQ(run(*m, 100), Stop::undocumented) << op;
        EXPECT_EQ(m->pc, 0x0201);
        EXPECT_EQ(m->a, 0x12);
        EXPECT_EQ(m->p, U);
        EXPECT_EQ(m->instructions, 1u);
        EXPECT_EQ(m->cycles, 2u);
        EXPECT_EQ(describe_stop(*m, Stop::undocumented, 100), "undocumented opcode $" + hex2(op) + " at $0201");
    }
    EXPECT_EQ(undocumented, 105);
}

TEST(Stops, StepLimit) {
    auto m = fresh_machine();
    poke(*m, 0x0200, "E8 4C 00 02");
    EXPECT_EQ(run(*m, 1001), Stop::step_limit);
    EXPECT_EQ(m->instructions, 1001u);
    EXPECT_EQ(m->x, 0xF5);  // 501 INX
    EXPECT_EQ(describe_stop(*m, Stop::step_limit, 1001), "step limit of 1001 instructions reached at $0201");
    // A program that ends right at the limit ends normally.
    m = fresh_machine();
    poke(*m, 0x0200, "E8 E8");
    EXPECT_EQ(run(*m, 2), Stop::brk);
    EXPECT_EQ(m->instructions, 2u);
    // 0: no limit.
    m = fresh_machine();
    poke(*m, 0x0200, "E8 D0 FD C8 D0 FA 4C 06 02");  // 256 x 256 INX
    EXPECT_EQ(run(*m, 0), Stop::jump_self);
    EXPECT_EQ(m->instructions, 256u * 256 * 2 + 256 * 2 + 1);
}

TEST(Ports, OutputInputAndExit) {
    auto m = fresh_machine();
    // STA abs, STA (zp),Y and INC abs all write the output port; INC reads
    // the port's memory cell (0) and writes 1.
    poke(*m, 0x10, "01 F0");
    poke(*m, 0x0200, "A9 48 8D 01 F0 A9 69 A0 00 91 10 EE 01 F0");
    EXPECT_EQ(run(*m, 100), Stop::brk);
    EXPECT_EQ(m->output, std::string("Hi\x01", 3));
    EXPECT_EQ(m->mem[0xF001], 0);

    // The input port gives the input's bytes, then $00 at its end.
    m = fresh_machine();
    m->input = "ab";
    poke(*m, 0x0200, "AD 04 F0 85 10 AD 04 F0 85 11 A0 00 B1 12 85 13 AE 04 F0");
    poke(*m, 0x0012, "04 F0");  // LDA ($12),Y reads the port too
    EXPECT_EQ(run(*m, 100), Stop::brk);
    EXPECT_EQ(orvtest::hex(orvtest::Bytes(m->mem.begin() + 0x10, m->mem.begin() + 0x14)), "61 62 04 00");
    EXPECT_EQ(m->x, 0);
    EXPECT_EQ(hex2(m->p), hex2(U | Z));

    // The exit port ends the run after the store, with the byte.
    m = fresh_machine();
    poke(*m, 0x0200, "A9 2A 8D 02 F0 E8");
    EXPECT_EQ(run(*m, 100), Stop::exit_port);
    EXPECT_EQ(m->exit_status, 0x2A);
    EXPECT_EQ(m->instructions, 2u);
    EXPECT_EQ(m->pc, 0x0205);
    EXPECT_EQ(m->x, 0);
    EXPECT_EQ(describe_stop(*m, Stop::exit_port, 100), "");
    // Other addresses near the ports are memory.
    m = fresh_machine();
    poke(*m, 0x0200, "A9 07 8D 00 F0 8D 03 F0 AE 00 F0");
    EXPECT_EQ(run(*m, 100), Stop::brk);
    EXPECT_EQ(m->x, 7);
    EXPECT_EQ(m->mem[0xF003], 7);
}
