#include "side_outputs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "debug_file.h"
#include "debug_info.h"
#include "diagnostics.h"
#include "listing_file.h"
#include "object_writer.h"
#include "open_file.h"
#include "output_set.h"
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

// The new contents of path, as write puts them, in its temporary file, one
// of set (synced before the rename when durable); false when that cannot
// be made or written (the failure is reported and counted).
bool write_output(State& a, orv::OutputSet& set, const std::string& path, bool durable,
                  const std::function<void(orv::OutFile&)>& write) {
    try {
        write(set.add_side(path, orv::object_perms, durable).out());
        return true;
    } catch (const orv::replace_error& e) {
        file_error(a, path, std::string("can't write '") + path + "'", std::string("can't write: ") + e.what());
    } catch (const orv::write_failed& e) {
        file_error(a, path, std::string("can't write '") + path + "'", std::string("can't write: ") + e.what());
    }
    return false;
}

bool write_text(State& a, orv::OutputSet& set, const std::string& path, const std::string& text) {
    return write_output(a, set, path, true, [&](orv::OutFile& out) {
        out.write_block(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    });
}

// Writes the listing, dependency and debug files into set; false when one
// of them failed.
bool write_side_outputs(State& a, orv::OutputSet& set, bool object_wanted) {
    std::string object = object_of(a);
    // The listing is written row by row as it is made; like the object, it
    // is made again from the sources, so it is not synced.
    if (a.list_p && !write_output(a, set, listing_name(object), false,
                                  [&](orv::OutFile& out) { write_listing(a, out); }))
        return false;
    if (a.make_deps && object_wanted && !write_text(a, set, deps_name(object), deps_text(a, object))) return false;
    if (a.debug_p && object_wanted) {
        // The check value is taken from the object as it will stand: its
        // temporary file, complete before anything is renamed.
        std::string bytes;
        orv::ReplaceFile& obj = *a.output_file;
        try {
            obj.out().flush();
        } catch (const orv::write_failed& e) {
            gen_o_failed(a, e.what());
            return false;
        }
        if (orv::dbg::read_whole(obj.direct() ? object : obj.temp_path(), bytes) &&
            !write_text(a, set, debug_name(object), debug_text(a, object, bytes)))
            return false;
    }
    return true;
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
    // After a failed write nothing new goes in place: every old output stays.
    if (a.output_failed) return;
    orv::OutputSet set;
    if (!write_side_outputs(a, set, object_wanted)) {
        set.discard();
        if (object_wanted && a.output_file) gen_o_failed(a, "a file beside it could not be written");
        return;
    }
    // The listing, dependency and debug files are renamed first, the object
    // last, all together once every one is written.
    if (object_wanted) set.main(*a.output_file);
    try {
        set.commit();
    } catch (const orv::replace_error& e) {
        orv::ReplaceFile* f = set.failed();
        if (f == a.output_file.get()) {
            gen_o_failed(a, e.what());
            return;
        }
        file_error(a, f->path(), "can't write '" + f->path() + "'", std::string("can't write: ") + e.what());
        if (object_wanted) gen_o_failed(a, "a file beside it could not be written");
        return;
    }
    if (object_wanted) {
        a.output_file.reset();
        a.object_written = true;
    }
}

}  // namespace orva
