// The NMOS 6502 opcode chart as the data sheets print it, for tests of the
// disassembler's table and of the simulator's cycle counts.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

namespace orvtest {

// Row = high nibble: mnemonic/mode/cycles, '*' after the cycles when a read
// across a page costs one more, '-' for an undocumented opcode. Modes: imp,
// A, #, zp, zpx, zpy, abs, abx, aby, ind, izx ((zp,X)), izy ((zp),Y), rel.
inline const char* const opcode_chart[16] = {
    "BRK/imp/7 ORA/izx/6 - - - ORA/zp/3 ASL/zp/5 - PHP/imp/3 ORA/#/2 ASL/A/2 - - ORA/abs/4 ASL/abs/6 -",
    "BPL/rel/2 ORA/izy/5* - - - ORA/zpx/4 ASL/zpx/6 - CLC/imp/2 ORA/aby/4* - - - ORA/abx/4* ASL/abx/7 -",
    "JSR/abs/6 AND/izx/6 - - BIT/zp/3 AND/zp/3 ROL/zp/5 - PLP/imp/4 AND/#/2 ROL/A/2 - BIT/abs/4 AND/abs/4 ROL/abs/6 -",
    "BMI/rel/2 AND/izy/5* - - - AND/zpx/4 ROL/zpx/6 - SEC/imp/2 AND/aby/4* - - - AND/abx/4* ROL/abx/7 -",
    "RTI/imp/6 EOR/izx/6 - - - EOR/zp/3 LSR/zp/5 - PHA/imp/3 EOR/#/2 LSR/A/2 - JMP/abs/3 EOR/abs/4 LSR/abs/6 -",
    "BVC/rel/2 EOR/izy/5* - - - EOR/zpx/4 LSR/zpx/6 - CLI/imp/2 EOR/aby/4* - - - EOR/abx/4* LSR/abx/7 -",
    "RTS/imp/6 ADC/izx/6 - - - ADC/zp/3 ROR/zp/5 - PLA/imp/4 ADC/#/2 ROR/A/2 - JMP/ind/5 ADC/abs/4 ROR/abs/6 -",
    "BVS/rel/2 ADC/izy/5* - - - ADC/zpx/4 ROR/zpx/6 - SEI/imp/2 ADC/aby/4* - - - ADC/abx/4* ROR/abx/7 -",
    "- STA/izx/6 - - STY/zp/3 STA/zp/3 STX/zp/3 - DEY/imp/2 - TXA/imp/2 - STY/abs/4 STA/abs/4 STX/abs/4 -",
    "BCC/rel/2 STA/izy/6 - - STY/zpx/4 STA/zpx/4 STX/zpy/4 - TYA/imp/2 STA/aby/5 TXS/imp/2 - - STA/abx/5 - -",
    "LDY/#/2 LDA/izx/6 LDX/#/2 - LDY/zp/3 LDA/zp/3 LDX/zp/3 - TAY/imp/2 LDA/#/2 TAX/imp/2 - LDY/abs/4 LDA/abs/4 LDX/abs/4 -",
    "BCS/rel/2 LDA/izy/5* - - LDY/zpx/4 LDA/zpx/4 LDX/zpy/4 - CLV/imp/2 LDA/aby/4* TSX/imp/2 - LDY/abx/4* LDA/abx/4* LDX/aby/4* -",
    "CPY/#/2 CMP/izx/6 - - CPY/zp/3 CMP/zp/3 DEC/zp/5 - INY/imp/2 CMP/#/2 DEX/imp/2 - CPY/abs/4 CMP/abs/4 DEC/abs/6 -",
    "BNE/rel/2 CMP/izy/5* - - - CMP/zpx/4 DEC/zpx/6 - CLD/imp/2 CMP/aby/4* - - - CMP/abx/4* DEC/abx/7 -",
    "CPX/#/2 SBC/izx/6 - - CPX/zp/3 SBC/zp/3 INC/zp/5 - INX/imp/2 SBC/#/2 NOP/imp/2 - CPX/abs/4 SBC/abs/4 INC/abs/6 -",
    "BEQ/rel/2 SBC/izy/5* - - - SBC/zpx/4 INC/zpx/6 - SED/imp/2 SBC/aby/4* - - - SBC/abx/4* INC/abx/7 -",
};

struct ChartCell {
    bool documented = false;
    std::string name, mode;
    int cycles = 0;
    bool page_penalty = false;
};

inline ChartCell chart_cell(std::uint8_t opcode) {
    std::istringstream row(opcode_chart[opcode >> 4]);
    std::string cell;
    for (int col = 0; col <= (opcode & 0x0F); ++col) row >> cell;
    ChartCell c;
    if (cell == "-") return c;
    const std::size_t a = cell.find('/'), b = cell.rfind('/');
    c.documented = true;
    c.name = cell.substr(0, a);
    c.mode = cell.substr(a + 1, b - a - 1);
    c.cycles = std::stoi(cell.substr(b + 1));
    c.page_penalty = cell.back() == '*';
    return c;
}

}  // namespace orvtest
