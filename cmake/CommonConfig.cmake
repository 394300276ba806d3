# Compile flags shared by every target of the project, kept on one INTERFACE target.
add_library(quelvo_common INTERFACE)
target_compile_features(quelvo_common INTERFACE cxx_std_20)
target_compile_options(quelvo_common INTERFACE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual)
target_compile_definitions(quelvo_common INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_DISABLE_DEPRECATED_BEFORE=0x060400)
# Only the libraries a binary really calls are loaded when it starts, relocations are sorted
# and the symbol tables use the faster GNU hash.
target_link_options(quelvo_common INTERFACE -Wl,--as-needed -Wl,-O1 -Wl,--hash-style=gnu)
# Full RELRO: every symbol is bound at start and the tables of their addresses are then made
# read-only, so a stray write cannot redirect a call.
target_link_options(quelvo_common INTERFACE -Wl,-z,relro -Wl,-z,now)
if(QUELVO_WERROR)
    target_compile_options(quelvo_common INTERFACE -Werror)
endif()
if(QUELVO_SANITIZE)
    target_compile_options(quelvo_common INTERFACE -fsanitize=address,undefined
        -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(quelvo_common INTERFACE -fsanitize=address,undefined)
endif()

# Registers a Qt Test executable with CTest; GUI suites run on the offscreen platform.
function(quelvo_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE quelvo_common Qt6::Test ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;QT_LOGGING_RULES=qt.qpa.*=false")
endfunction()

# The program's version, name and desktop id, generated from the project into one header that
# every target can include.
configure_file(${PROJECT_SOURCE_DIR}/cmake/ProgramName.h.in
    ${PROJECT_BINARY_DIR}/generated/ProgramName.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ProgramInfo.h.in
    ${PROJECT_BINARY_DIR}/generated/ProgramInfo.h @ONLY)
# Includes name the folder they come from ("core/QuelvoVM.h"), so every target looks from src/;
# the tests, benchmarks and tools name theirs from the project root ("tests/support/..."), and
# the generated header sits in a folder of its own.
target_include_directories(quelvo_common INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}
    ${PROJECT_BINARY_DIR}/generated)

include(${PROJECT_SOURCE_DIR}/cmake/Pictures.cmake)
