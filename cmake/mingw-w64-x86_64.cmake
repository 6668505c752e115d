# Cross build for 64-bit Windows with Debian's MinGW-w64, fully static, tested under wine:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix compilers: the plain names may point at the win32 thread model,
# which has no std::thread, std::mutex or std::future.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libstdc++, libgcc, libwinpthread or zlib DLLs beside the program: the
# executables import Windows system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# -O2 as the Linux builds use: GCC 12 at -O3 warns falsely (-Wrestrict,
# -Wmaybe-uninitialized) on ordinary std::string and std::optional code.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of the Release build")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of the Release build")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-s" CACHE STRING "Release programs are stripped")

# Test programs and test discovery run through wine, with the address space
# laid out without randomisation. Debian's wine64 loader is a fixed-address
# program without the preloader that reserves Windows' fixed ranges first, so
# the kernel puts its heap at a random place in the gigabyte above it; about
# one start in two thousand the heap lands on the page of shared user data at
# 0x7ffe0000, and that process ends at once with status 1 and no output (the
# message is a wine debug line). When that process is the wineboot that a
# fresh wine session starts, every program started beside it waits minutes
# for the boot to end. The setting is inherited by every process wine starts.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/setarch x86_64 --addr-no-randomize /usr/bin/wine)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# nlohmann/json and CLI11 are header-only Debian packages for the build host.
# Their package files point at /usr/include, which must not reach the cross
# compiler's search path (glibc's headers would shadow MinGW's), so they are
# found through a small tree that holds only their own header folders.
set(_pellaro_host_headers ${CMAKE_BINARY_DIR}/host-header-packages)
foreach(_pellaro_link IN ITEMS include/nlohmann include/CLI share/cmake/nlohmann_json share/cmake/CLI11)
  if(NOT EXISTS ${_pellaro_host_headers}/${_pellaro_link})
    get_filename_component(_pellaro_parent ${_pellaro_host_headers}/${_pellaro_link} DIRECTORY)
    file(MAKE_DIRECTORY ${_pellaro_parent})
    file(CREATE_LINK /usr/${_pellaro_link} ${_pellaro_host_headers}/${_pellaro_link} SYMBOLIC)
  endif()
endforeach()
set(nlohmann_json_DIR ${_pellaro_host_headers}/share/cmake/nlohmann_json CACHE PATH "" FORCE)
set(CLI11_DIR ${_pellaro_host_headers}/share/cmake/CLI11 CACHE PATH "" FORCE)
