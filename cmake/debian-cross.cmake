# Cross-builds for another Debian architecture on this machine with Debian's
# cross compiler and the target's libraries installed beside the machine's own
# (multiarch): cmake -DTARVIL_TARGET_ARCH=arm64 --toolchain cmake/debian-cross.cmake
# Qt's tools (moc, rcc, uic) are the machine's own; tests run under qemu-user.
set(TARVIL_TARGET_ARCH "$ENV{TARVIL_TARGET_ARCH}" CACHE STRING "Debian architecture to build for")
if(NOT TARVIL_TARGET_ARCH)
  message(FATAL_ERROR "Set TARVIL_TARGET_ARCH to a Debian architecture, such as arm64")
endif()
# CMake reads a toolchain file again for each check it compiles; the variable
# has to reach those too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVIL_TARGET_ARCH)

function(tarvil_query_architecture variable result)
  execute_process(COMMAND dpkg-architecture -a ${TARVIL_TARGET_ARCH} -q ${variable}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(${result} ${value} PARENT_SCOPE)
endfunction()
tarvil_query_architecture(DEB_HOST_GNU_TYPE tarvil_gnu_type)
tarvil_query_architecture(DEB_HOST_GNU_CPU tarvil_gnu_cpu)
tarvil_query_architecture(DEB_HOST_MULTIARCH tarvil_multiarch)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${tarvil_gnu_cpu})
set(CMAKE_C_COMPILER ${tarvil_gnu_type}-gcc)
set(CMAKE_CXX_COMPILER ${tarvil_gnu_type}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${tarvil_multiarch})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${tarvil_gnu_cpu})
set(QT_HOST_PATH /usr)
