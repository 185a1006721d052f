// Runs one shared routine in its own process, for the tests that check
// exit status and streams: probe fatal <path> | probe notice asm|linker |
// probe open <path> read|write trace|quiet must|may
#include <cstdio>
#include <cstring>

#include "fatal.h"
#include "notice.h"
#include "open_file.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "fatal") == 0) orv::fatal("Can't open '%s'\n", argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "notice") == 0) {
        orv::print_copyleft(std::strcmp(argv[2], "asm") == 0 ? orv::NoticeLayout::assembler
                                                              : orv::NoticeLayout::linker);
        return 0;
    }
    if (argc >= 6 && std::strcmp(argv[1], "open") == 0) {
        bool write = std::strcmp(argv[3], "write") == 0;
        orv::OpenStyle style{write ? orv::linker_perms : orv::librarian_perms,
                             std::strcmp(argv[4], "trace") == 0, std::strcmp(argv[5], "must") == 0};
        int fd = orv::open_file(argv[2], write ? orv::access_write : orv::access_read, style);
        return fd < 0 ? 3 : 0;
    }
    return 2;
}
