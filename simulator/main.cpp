// orvsim: runs a 6502 program, a linked image or a raw memory file.
#include <string>
#include <vector>

#include "driver.h"
#include "tool_main.h"

int main(int argc, char** argv) {
    return orv::tool_main("orvsim", [&] {
        orvsim::State st;
        return orvsim::run(st, std::vector<std::string>(argv + 1, argv + argc));
    });
}
