// Lays a program out as orva and orvbind will (long branches sized by
// orva's rule, library members in the order the linker pulls them in) and
// writes its orva sources and the one 64tass source of the whole image.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "program.h"

namespace difftest {

struct Rendered {
    std::vector<std::pair<std::string, std::string>> files;  // orva sources and includes: name, text
    std::vector<std::string> objects;  // object modules, in link order
    std::vector<std::string> members;  // library members, in directory order
    std::vector<std::string> placed;   // every module in the order of the image
    std::string tass;                  // the 64tass source of the image
    // Per module: orva's arguments before its source (--cpu), and orvdump's
    // before its object (-c), when it is not for the 6502.
    std::map<std::string, std::vector<std::string>> orva_args, dump_args;
};

Rendered render(const Program& program, const Dropped& dropped);

const char* branch_name(int opcode);

}  // namespace difftest
