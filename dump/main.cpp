// orvdump: shows what object modules, libraries and executable images hold.
#include <string>
#include <vector>

#include "dumper.h"
#include "tool_main.h"

int main(int argc, char** argv) {
    return orv::tool_main("orvdump", [&] { return orvdump::run(std::vector<std::string>(argv + 1, argv + argc)); });
}
