# Cross-compiling for the web page: Debian's clang 19 for wasm32-wasi, with
# its libc++ and wasi-libc. Every module the build makes needs WebAssembly
# SIMD, which every current browser has.
set(CMAKE_SYSTEM_NAME WASI)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})  # Platform/WASI.cmake
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_AR llvm-ar-19 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-19 CACHE FILEPATH "")

# Debian installs the wasm32-wasi headers and libraries under /usr.
# -fexceptions lets the core's try blocks compile; the libraries have no
# unwinder, so a throw ends the module (web/bindings/NoUnwinder.cpp).
set(CMAKE_C_FLAGS_INIT "--sysroot=/usr -msimd128")
set(CMAKE_CXX_FLAGS_INIT "--sysroot=/usr -msimd128 -fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "--sysroot=/usr -fuse-ld=lld")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
