// The real machines' loaders and a bounded run of what they loaded, each
// machine in turn: the option byte's low bits pick it (c64, nes, rom).
// Whatever the file, a load either fails with a reason or leaves a machine
// that runs to a stop the simulator can name.
#include <cstdlib>
#include <span>

#include "devices.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const orv::target::Id ids[] = {orv::target::Id::c64, orv::target::Id::nes, orv::target::Id::rom};
    const orv::target::Id id = ids[data[0] % 3];
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    orvsim::Machine m;
    m.bus = orvsim::bus_for(id);
    m.input = "ab\n";
    if (!orvsim::load_for(m, id, file, std::nullopt).empty()) return 0;
    const orvsim::Stop stop = orvsim::run(m, 3000);
    if (stop == orvsim::Stop::none) std::abort();
    if ((stop == orvsim::Stop::unmapped || stop == orvsim::Stop::returned) && m.stop_text.empty()) std::abort();
    return 0;
}
