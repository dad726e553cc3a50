# Builds every target with AddressSanitizer and UndefinedBehaviorSanitizer,
# so any report ends the program with a failure and fails its test.
# Qt and the other system libraries stay uninstrumented.
set(TARVIL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(${TARVIL_SANITIZER_FLAGS} -fno-omit-frame-pointer)
add_link_options(${TARVIL_SANITIZER_FLAGS})

# CTest reads this before it starts any test, so every test and every program
# a test starts runs with these options, whether CTest is run by scripts/test
# or by hand. Options already in the environment come last and win.
set(TARVIL_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan-suppressions.txt)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/sanitizer_environment.cmake CONTENT [[
set(ENV{ASAN_OPTIONS} "detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:$ENV{ASAN_OPTIONS}")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:$ENV{UBSAN_OPTIONS}")
set(ENV{LSAN_OPTIONS} "suppressions=@TARVIL_LSAN_SUPPRESSIONS@:print_suppressions=0:$ENV{LSAN_OPTIONS}")
# Qt 6.8's platform services ask the desktop portal over D-Bus, as the
# program starts, whether it can pick colours; the watcher of that call has
# no parent and stays unfreed when the program quits before handling the
# answer, as a short test does. Its stack has no frame that a suppression
# could name (Qt is built without frame pointers), so the tests skip the
# question, as Qt lets them; Qt 6.4 never asks.
set(ENV{QT_NO_XDG_DESKTOP_PORTAL} 1)
]] @ONLY)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/sanitizer_environment.cmake)
