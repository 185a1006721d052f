/*
 * Runs the assembler for the tests, either in process on a Session, whose streams are memory
 * buffers, or as the orva binary started in a temporary folder. assemble_text and run_orva gather
 * status, messages and the decoded module in a Result, and they read the object file while their
 * TempDir still exists. segment then turns such a module into bytes at a chosen base.
 */
#include "asm_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver.h"

namespace asmtest {

Session::Session() {
    a.out = open_memstream(&buf_, &len_);
    a.diag.err = open_memstream(&err_buf_, &err_len_);
    if (!a.out || !a.diag.err) throw std::runtime_error("open_memstream failed");
}

Session::~Session() {
    // Close before free: the stream may still write to or move its buffer until fclose, and after
    // that the buffer is the caller's to free.
    std::fclose(a.out);
    std::fclose(a.diag.err);
    std::free(buf_);
    std::free(err_buf_);
}

std::string Session::errors() {
    // open_memstream brings the pointer and length up to date only on a flush or close, so reading
    // them without this could give old values.
    std::fflush(a.diag.err);
    return std::string(err_buf_, err_len_);
}

std::string Session::output() {
    std::fflush(a.out);
    return std::string(buf_, len_);
}

namespace {

void read_object(Result& r, const std::string& path) {
    r.has_obj = orvtest::file_exists(path);
    // Without an object file, obj and module stay empty; tests look at has_obj to tell.
    if (!r.has_obj) return;
    r.obj = orvtest::read_bytes(path);
    r.module = orv::obj::decode_module(r.obj);
}

}  // namespace

Result assemble_text(const std::string& src) {
    orvtest::TempDir dir;
    orvtest::write_file(dir.file("t.s"), src);
    Session s;
    s.a.in_name = {dir.file("t.s")};
    s.a.keep_p = true;  // -k: the module stays even after errors, to be looked at
    Result r;
    r.status = orva::assemble(s.a);
    r.out = s.output();
    // Messages name the file as given; show it as "t.s".
    r.err = s.errors();
    std::string prefix = dir.path() + "/";
    // Every occurrence goes, since one text may hold several messages.
    for (std::size_t at; (at = r.err.find(prefix)) != std::string::npos;) r.err.erase(at, prefix.size());
    read_object(r, dir.file("t.obj"));
    return r;
}

Result run_orva(const std::string& src, const std::vector<std::string>& args) {
    orvtest::TempDir dir;
    orvtest::write_file(dir.file("t.s"), src);
    std::vector<std::string> all = args;
    all.push_back("t.s");
    orvtest::RunOptions options;
    options.cwd = dir.path();
    orvtest::RunResult run = orvtest::run(ORVA_BIN, all, options);
    Result r;
    r.status = run.status;
    r.out = run.out;
    r.err = run.err;
    read_object(r, dir.file("t.obj"));
    return r;
}

Bytes segment(const orv::obj::Module& m, unsigned base, unsigned extern_value) {
    return orv::obj::produce_segment(m.code, base, [&](unsigned i) -> unsigned {
        if (i >= m.symbols.size()) throw std::runtime_error("symbol index out of range");
        const orv::obj::Symbol& s = m.symbols[i];
        if (!(s.flags & orv::obj::flag_defined)) return extern_value;
        // Only a relocatable symbol moves: value 2 at base 0x1000 gives 0x1002. The absolute flag
        // wins when both are set.
        bool moves = (s.flags & orv::obj::flag_relocatable) && !(s.flags & orv::obj::flag_absolute);
        return s.value + (moves ? base : 0);
    });
}

int error_count(const std::string& out) {
    int n = 0;
    for (std::size_t at = out.find("Error: "); at != std::string::npos; at = out.find("Error: ", at + 1))
        ++n;
    return n;
}

orvtest::RunResult orva_in(const orvtest::TempDir& dir, const Files& files, const std::vector<std::string>& args) {
    for (const auto& [name, text] : files) {
        // The files may name folders, as "inc/a.i" does; for a plain name the parent is dir
        // itself, and an existing folder is no error here.
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        orvtest::write_file(dir.file(name), text);
    }
    orvtest::RunOptions options;
    options.cwd = dir.path();
    return orvtest::run(ORVA_BIN, args, options);
}

}  // namespace asmtest
