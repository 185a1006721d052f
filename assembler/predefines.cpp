#include "predefines.h"

#include <memory>

#include "expression.h"
#include "line_parser.h"
#include "symbol_table.h"

namespace orva {

bool add_define(State& a, const std::string& text, std::string& problem) {
    std::size_t eq = text.find('=');
    std::string name = text.substr(0, eq);
    bool is_name = !name.empty() && id_start_p((unsigned char)name[0]);
    for (char c : name) is_name = is_name && id_char_p((unsigned char)c);
    if (!is_name) {
        problem = "'" + name + "' is not a name";
        return false;
    }
    std::int32_t value = 1;
    if (eq != std::string::npos) {
        std::string v = text.substr(eq + 1);
        // Evaluated apart, silently, so that nothing of the run is touched:
        // any message, or a name in it, and it is refused.
        State scratch;
        std::unique_ptr<std::FILE, file_closer> null_out(std::fopen("/dev/null", "w"));
        if (!null_out) {
            problem = "cannot evaluate '" + v + "'";
            return false;
        }
        scratch.out = scratch.diag.err = null_out.get();
        expr e = eval(scratch, v, 1);
        // An error refuses the value; a warning (a habit such as 1+2*3) is
        // shown when the run starts, as on a source line, and the value kept.
        for (const diagnostic& d : scratch.diag.messages) {
            if (d.level == severity::error) {
                problem = "'" + v + "': " + d.text;
                return false;
            }
        }
        if (!e.names.empty()) {
            problem = "'" + v + "' is not made of numbers";
            return false;
        }
        value = e.value;
        for (const diagnostic& d : scratch.diag.messages) a.define_warnings.push_back("-D " + text + ": " + d.text);
    }
    a.defines.emplace_back(name, value);
    return true;
}

void apply_defines(State& a) {
    // With --strict an error, counted as the source's own would be.
    if (a.pass == 0)
        for (const std::string& w : a.define_warnings) warn(a, source_loc{}, "%s", w.c_str());
    for (const auto& [name, value] : a.defines) {
        sym* s = find_sym(a, name, true);
        s->flags |= sym_defined | sym_absolute;
        s->value = std::uint16_t(value);
        s->pending_eq = -1;
    }
}

}  // namespace orva
