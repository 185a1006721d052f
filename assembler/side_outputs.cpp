#include "side_outputs.h"

#include <cstdint>

#include "debug_file.h"
#include "debug_info.h"
#include "diagnostics.h"
#include "listing_file.h"
#include "object_writer.h"
#include "open_file.h"
#include "replace_file.h"

namespace orva {

namespace {

// A name as make reads it: blanks, '#' and '$' escaped.
std::string make_quoted(const std::string& name) {
    std::string s;
    for (char c : name) {
        if (c == ' ' || c == '\t' || c == '#') s += '\\';
        if (c == '$') s += '$';
        s += c;
    }
    return s;
}

std::string object_of(const State& a) { return object_name(a.out_name, a.in_name[0]); }

// Replaces the file path by text; a failure is reported and counted, and
// leaves the old file as it was.
void write_text(State& a, const std::string& path, const std::string& text) {
    try {
        orv::ReplaceFile file(path, orv::object_perms);
        file.out().write_block(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        file.commit();
    } catch (const orv::replace_error& e) {
        file_error(a, path, std::string("can't write '") + path + "'", std::string("can't write: ") + e.what());
    } catch (const orv::write_failed& e) {
        file_error(a, path, std::string("can't write '") + path + "'", std::string("can't write: ") + e.what());
    }
}

}  // namespace

std::string deps_name(const std::string& object_name) {
    std::string name = object_name;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".obj") == 0) name.resize(name.size() - 4);
    return name + ".d";
}

std::string deps_text(const State& a, const std::string& object_name) {
    std::string s = make_quoted(object_name) + ":";
    for (const std::string& in : a.in_name) s += " " + make_quoted(in);
    for (const std::string& inc : a.included) s += " " + make_quoted(inc);
    s += "\n";
    for (const std::string& inc : a.included) s += "\n" + make_quoted(inc) + ":\n";
    return s;
}

bool side_outputs_allowed(State& a) {
    std::string object = object_of(a);
    std::vector<std::pair<const char*, std::string>> outputs;
    if (a.list_p) outputs.emplace_back("Listing", listing_name(object));
    if (a.make_deps) outputs.emplace_back("Dependency", deps_name(object));
    if (a.debug_p) outputs.emplace_back("Debug", debug_name(object));
    for (const auto& [what, name] : outputs) {
        for (const std::string& in : a.in_name) {
            if (same_file(name, in)) {
                std::fflush(a.out);
                std::fprintf(a.diag.err, "%s file '%s' is also an input file\n", what, name.c_str());
                return false;
            }
        }
    }
    return true;
}

void write_side_outputs(State& a) {
    std::string object = object_of(a);
    if (a.list_p) write_text(a, listing_name(object), listing_text(a));
    if (a.make_deps && a.object_written) write_text(a, deps_name(object), deps_text(a, object));
    if (a.debug_p && a.object_written) {
        // The check value is taken from the object as it now stands.
        std::string bytes;
        if (orv::dbg::read_whole(object, bytes)) write_text(a, debug_name(object), debug_text(a, object, bytes));
    }
}

}  // namespace orva
