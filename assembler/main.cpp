// orva: assembles 6502 source files into one relocatable object module.
#include <string>
#include <vector>

#include "driver.h"
#include "tool_main.h"

int main(int argc, char** argv) {
    return orv::tool_main("orva", [&] {
        orva::State a;
        return orva::run(a, std::vector<std::string>(argv + 1, argv + argc));
    });
}
