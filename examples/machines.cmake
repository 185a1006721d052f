# Each machine's start-up module and the modules of its default library, in
# the library's order: orv_machine_lib(DIR RUNTIME SOURCE...), with DIR under
# ORV_LIB_DIR and the sources under src. The build (examples/CMakeLists.txt)
# and the playground (web/CMakeLists.txt) each define orv_machine_lib.
orv_machine_lib(${ORV_LIB_DIR} ${src}/runtime.s
  ${src}/lib/putc.s ${src}/lib/puts.s ${src}/lib/puthex.s ${src}/lib/puthexw.s
  ${src}/lib/mul16.s ${src}/lib/div16.s ${src}/lib/memcpy.s)
orv_machine_lib(${ORV_LIB_DIR}/c64 ${src}/c64/runtime.s
  ${src}/c64/lib/putc.s ${src}/c64/lib/getc.s ${src}/c64/lib/puts.s ${src}/lib/puthex.s ${src}/lib/puthexw.s)
orv_machine_lib(${ORV_LIB_DIR}/nes ${src}/nes/runtime.s
  ${src}/nes/lib/putc.s ${src}/nes/lib/puts.s ${src}/lib/puthex.s ${src}/lib/puthexw.s
  ${src}/lib/mul16.s ${src}/lib/div16.s ${src}/lib/memcpy.s ${src}/lib/nmi.s ${src}/lib/irq.s)
orv_machine_lib(${ORV_LIB_DIR}/rom ${src}/rom/runtime.s
  ${src}/rom/lib/putc.s ${src}/rom/lib/getc.s ${src}/rom/lib/puts.s ${src}/lib/puthex.s ${src}/lib/puthexw.s
  ${src}/lib/mul16.s ${src}/lib/div16.s ${src}/lib/memcpy.s ${src}/lib/nmi.s ${src}/lib/irq.s)

