// Helpers for the assembler tests: assembling source text in process or
// through the orva binary, and looking at the module that results.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "assembler_state.h"
#include "object_format.h"
#include "test_support.h"

namespace asmtest {

using orvtest::Bytes;

// A fresh assembler state whose listing and both message streams go to
// memory.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    orva::State a;
    // Everything written to a.out so far.
    std::string output();
    // Everything written to the error stream (a.diag.err) so far.
    std::string errors();

private:
    char* buf_ = nullptr;
    std::size_t len_ = 0;
    char* err_buf_ = nullptr;
    std::size_t err_len_ = 0;
};

struct Result {
    int status = -1;
    std::string out;  // standard output (or a.out in process)
    std::string err;  // the error stream
    bool has_obj = false;
    Bytes obj;
    orv::obj::Module module;
};

// Assembles src as the file "t.s" in a fresh folder, in process, as with
// -k: the object file is kept even when errors were counted.
Result assemble_text(const std::string& src);
// The same through the orva binary, with extra arguments before the file.
Result run_orva(const std::string& src, const std::vector<std::string>& args = {});

// Segment bytes of a module placed at base: symbols the module defines have
// their own values, every other symbol extern_value.
Bytes segment(const orv::obj::Module& m, unsigned base = 0, unsigned extern_value = 0);

// Number of "Error: " lines in a text.
int error_count(const std::string& out);

// Files by name (with folders) and their text.
using Files = std::map<std::string, std::string>;
// Writes files into dir (folders made as needed) and runs orva there.
orvtest::RunResult orva_in(const orvtest::TempDir& dir, const Files& files, const std::vector<std::string>& args);

}  // namespace asmtest
