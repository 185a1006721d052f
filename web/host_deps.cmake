# What the tools take from the host's libraries, for the WebAssembly build:
# the compiler's sysroot has none of them. nlohmann-json is header-only and
# is used from the host's copy; base64, the one thing orvsim --dap takes
# from OpenSSL, is a few lines of our own; there are no threads.
find_path(ORV_HOST_NLOHMANN nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ORV_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include)
file(COPY ${ORV_HOST_NLOHMANN}/nlohmann DESTINATION ${ORV_HOST_INCLUDE})
add_library(orv_web_json INTERFACE)
target_include_directories(orv_web_json SYSTEM INTERFACE ${ORV_HOST_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS orv_web_json)
# find_package(nlohmann_json) finds this stand-in, not the host's package,
# whose include folder would bring in the host's C library headers.
set(ORV_HOST_CMAKE ${CMAKE_BINARY_DIR}/host-cmake)
file(WRITE ${ORV_HOST_CMAKE}/nlohmann_jsonConfig.cmake "# the target is made by web/host_deps.cmake\n")
file(WRITE ${ORV_HOST_CMAKE}/nlohmann_jsonConfigVersion.cmake
     "set(PACKAGE_VERSION 3.11)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(nlohmann_json_DIR ${ORV_HOST_CMAKE} CACHE PATH "the WebAssembly build's stand-in" FORCE)

add_library(orv_web_base64 STATIC ${CMAKE_CURRENT_LIST_DIR}/base64_evp.cpp)
target_include_directories(orv_web_base64 PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
add_library(OpenSSL::Crypto ALIAS orv_web_base64)

add_library(orv_web_threads INTERFACE)
add_library(Threads::Threads ALIAS orv_web_threads)
