#include "side_outputs.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "debug_file.h"
#include "debug_info.h"
#include "diagnostics.h"
#include "listing_file.h"
#include "object_writer.h"
#include "open_file.h"
#include "replace_file.h"
#include "run_files.h"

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

// One output, its name and what it is called in messages.
struct output_name {
    const char* what;
    std::string name;
};

std::vector<output_name> outputs_of(const State& a) {
    std::string object = object_of(a);
    std::vector<output_name> outputs = {{"Object", object}};
    if (a.list_p) outputs.push_back({"Listing", listing_name(object)});
    if (a.make_deps) outputs.push_back({"Dependency", deps_name(object)});
    if (a.debug_p) outputs.push_back({"Debug", debug_name(object)});
    return outputs;
}

void report_input(State& a, const output_name& o) {
    std::fflush(a.out);
    std::fprintf(a.diag.err, "%s file '%s' is also an input file\n", o.what, o.name.c_str());
}

// The new contents of path in its temporary file, or null when that cannot
// be made or written (the failure is reported and counted).
std::unique_ptr<orv::ReplaceFile> write_text(State& a, const std::string& path, const std::string& text) {
    try {
        auto file = std::make_unique<orv::ReplaceFile>(path, orv::object_perms);
        file->out().write_block(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        return file;
    } catch (const orv::replace_error& e) {
        file_error(a, path, std::string("can't write '") + path + "'", std::string("can't write: ") + e.what());
    } catch (const orv::write_failed& e) {
        file_error(a, path, std::string("can't write '") + path + "'", std::string("can't write: ") + e.what());
    }
    return nullptr;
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
    for (const output_name& o : outputs_of(a)) {
        if (std::string_view(o.what) == "Object") continue;  // gen_o_open looks at it
        for (const std::string& in : a.in_name) {
            if (same_file(o.name, in)) {
                report_input(a, o);
                return false;
            }
        }
    }
    return true;
}

bool outputs_clear_of_inputs(State& a) {
    for (const output_name& o : outputs_of(a)) {
        if (a.read_files.holds(o.name)) {
            report_input(a, o);
            if (a.output_file) a.output_file->discard();
            a.output_file.reset();
            return false;
        }
    }
    return true;
}

void put_outputs_in_place(State& a, bool object_wanted) {
    std::string object = object_of(a);
    std::unique_ptr<orv::ReplaceFile> listing, deps, debug;
    if (a.list_p) listing = write_text(a, listing_name(object), listing_text(a));
    if (a.make_deps && object_wanted) deps = write_text(a, deps_name(object), deps_text(a, object));
    if (a.debug_p && object_wanted) {
        // The check value is taken from the object as it will stand: its
        // temporary file, complete before anything is renamed.
        std::string bytes;
        orv::ReplaceFile& obj = *a.output_file;
        try {
            obj.out().flush();
        } catch (const orv::write_failed& e) {
            gen_o_failed(a, e.what());
            return;
        }
        if (orv::dbg::read_whole(obj.direct() ? object : obj.temp_path(), bytes))
            debug = write_text(a, debug_name(object), debug_text(a, object, bytes));
    }
    // The listing, dependency and debug files first, the object last: a run
    // cut between the renames leaves at worst an old object, which make
    // makes again, never a new object beside an old listing.
    orv::OutputOrder order;
    for (const auto& f : {&listing, &deps, &debug})
        if (*f) order.side(**f);
    bool object_failed = object_wanted && a.errcount != 0 && !a.keep_p;  // a side output failed
    if (object_wanted && !object_failed) order.main(*a.output_file);
    try {
        order.commit();
    } catch (const orv::replace_error& e) {
        orv::ReplaceFile* f = order.failed();
        if (f == a.output_file.get()) {
            gen_o_failed(a, e.what());
            // The dependency and debug files go with the object they describe.
            if (deps) orv::remove_output(deps->path());
            if (debug) orv::remove_output(debug->path());
            return;
        }
        file_error(a, f->path(), "can't write '" + f->path() + "'", std::string("can't write: ") + e.what());
        object_failed = object_wanted;
    }
    if (object_failed) {
        gen_o_failed(a, "a file beside it could not be written");
        return;
    }
    if (object_wanted) {
        a.output_file.reset();
        a.object_written = true;
    }
}

}  // namespace orva
