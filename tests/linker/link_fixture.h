// Helpers for the linker tests: object modules and libraries built in memory,
// and orvbind run in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "library_format.h"
#include "object_format.h"
#include "test_support.h"

namespace linktest {

using orv::obj::CodeStream;
using orv::obj::Select;
using orv::obj::Symbol;
using orvtest::Bytes;
using orvtest::RunResult;

// Symbol flags as the assembler writes them.
inline constexpr unsigned EXT = 0x4;    // declared global, not defined
inline constexpr unsigned LABEL = 0x7;  // defined, relocatable, global
inline constexpr unsigned CONST = 0xD;  // defined, absolute, global

inline Bytes module(const std::vector<Symbol>& syms, const CodeStream& code) {
    return orv::obj::encode_module(syms, code);
}

// A module of n literal bytes, each equal to fill, with the given symbols.
inline Bytes filler(unsigned n, std::uint8_t fill, const std::vector<Symbol>& syms = {}) {
    CodeStream c;
    c.literal(Bytes(n, fill));
    return module(syms, c);
}

inline Bytes library(const std::vector<orv::lib::Member>& members) { return orv::lib::encode_library(members); }

// The 10 header bytes of an image.
inline Bytes image_header(unsigned base, unsigned length) {
    return {0x80, 0x08, std::uint8_t(base >> 8), std::uint8_t(base), std::uint8_t(length >> 8),
            std::uint8_t(length), 'Q', 'K', '4', '7'};
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The descriptor numbers of the open trace (decimal, the map's in hex)
// depend on what the caller left open, so they are shown as '#'.
inline std::string hide_fds(const std::string& text) {
    return std::regex_replace(text, std::regex("->[0-9a-f]+\n"), "->#\n");
}

// A copy of orvbind outside the build tree, whose library folder
// (lib/orv beside its bin folder) is empty: links with it find the start-up
// module and the default library only as named or under ORVCLIB.
inline const std::string& orvbind_alone() {
    static orvtest::TempDir dir;
    static const std::string path = [] {
        std::filesystem::create_directories(dir.file("bin"));
        const std::string p = dir.file("bin/orvbind");
        std::filesystem::copy_file(ORVBIND_BIN, p, std::filesystem::copy_options::overwrite_existing);
        return p;
    }();
    return path;
}

// A fresh folder to link in. ORVCLIB is unset unless a test sets it.
struct LinkDir {
    orvtest::TempDir dir;

    std::string path(const std::string& name) const { return dir.file(name); }
    void put(const std::string& name, const Bytes& bytes) const { orvtest::write_file(path(name), bytes); }
    void put(const std::string& name, const std::string& text) const { orvtest::write_file(path(name), text); }
    Bytes bytes(const std::string& name) const { return orvtest::read_bytes(path(name)); }
    std::string text(const std::string& name) const { return orvtest::read_text(path(name)); }
    bool exists(const std::string& name) const { return orvtest::file_exists(path(name)); }
    // Every name in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    RunResult link(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                   const std::string& cwd = "") const {
        return link_with(ORVBIND_BIN, args, env, cwd);
    }
    // The same with orvbind_alone(), for links that must not find the
    // build's own start-up module and default library.
    RunResult link_alone(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const {
        return link_with(orvbind_alone(), args, env, "");
    }
    RunResult link_with(const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, const std::string& cwd) const {
        orvtest::RunOptions o;
        o.cwd = cwd.empty() ? dir.path() : cwd;
        o.close_input = true;
        o.set_env = env;
        if (!env.count("ORVCLIB")) o.unset_env.push_back("ORVCLIB");
        return orvtest::run(program, args, o);
    }
};

}  // namespace linktest
