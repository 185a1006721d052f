#include "dumper.h"

int main(int argc, char** argv) {
    return orvdump::run(std::vector<std::string>(argv + 1, argv + argc));
}
