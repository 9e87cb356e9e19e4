# Translated builds for tests: the hand-assembled fixture (always), and the conformance programs of the
# shared test data when that folder exists. Included from tests/CMakeLists.txt.
include(sm83)
include(translate)

set(TRANSLATED_BIN ${CMAKE_CURRENT_BINARY_DIR}/translated)
file(MAKE_DIRECTORY ${TRANSLATED_BIN})

# The fixture cartridge, translated as a game build (hooked CP at 0:327E, the high-RAM OAM-DMA routine)
# with one profile entry: the target of its JP (HL).
sm83_assemble(OUTPUT ${TRANSLATED_BIN}/fixture.gb
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/translated/fixture.s
  LINK_FLAGS -b _CODE_2=0x24000 -b _CODE_3=0x34000
  MAKEBIN_FLAGS -Z -yN -yt 0x01 -yo 4 -yn FIXTURE)
sm83_translate(translated_fixture
  IMAGE ${TRANSLATED_BIN}/fixture.gb PREFIX fx MODE GAME UNITS 2
  PROFILE ${CMAKE_CURRENT_SOURCE_DIR}/translated/fixture.profile)

# A cartridge whose loop is made of runs the translator charges at once (register work, direct loads and
# stores, an access through the bus, a closing jump), under sound, timer and VBlank interrupts.
sm83_assemble(OUTPUT ${TRANSLATED_BIN}/runs.gb
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/translated/runs.s
  MAKEBIN_FLAGS -Z -yN -yn RUNS)
sm83_translate(translated_runs IMAGE ${TRANSLATED_BIN}/runs.gb PREFIX qr MODE TEST UNITS 1)

# A cartridge that polls LY in its four loop forms and counts down, in a delay loop and in its high-RAM
# OAM-DMA routine, under sound, timer and VBlank interrupts.
sm83_assemble(OUTPUT ${TRANSLATED_BIN}/polls.gb
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/translated/polls.s
  MAKEBIN_FLAGS -Z -yN -yn POLLS)
sm83_translate(translated_polls IMAGE ${TRANSLATED_BIN}/polls.gb PREFIX lp MODE TEST UNITS 1
  HRAM_ROUTINE "FFA0:3EC1E0463E283D20FDC9")

# A cartridge that runs into an undefined opcode.
sm83_assemble(OUTPUT ${TRANSLATED_BIN}/locks.gb
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/translated/locks.s
  MAKEBIN_FLAGS -Z -yN -yn LOCKS)
sm83_translate(translated_locks IMAGE ${TRANSLATED_BIN}/locks.gb PREFIX lk MODE TEST UNITS 1)

velkora_test_dir(translated unit gbrt translated_fixture translated_runs translated_polls translated_locks
  sm83_translate_core)
if(TARGET translated_tests)
  target_compile_definitions(translated_tests PRIVATE TRANSLATED_FIXTURE="${TRANSLATED_BIN}/fixture.gb"
    TRANSLATED_RUNS="${TRANSLATED_BIN}/runs.gb" TRANSLATED_POLLS="${TRANSLATED_BIN}/polls.gb"
    TRANSLATED_LOCKS="${TRANSLATED_BIN}/locks.gb")
endif()

# The conformance programs, each translated as a test build after one profile round: the interpreter runs
# the program to its verdict and lists the ROM addresses it executed (translated_profile), and the
# translator takes that list as its profile. Skipped when the test data is absent.
set(TRANSLATED_ROMS)
set(BANK_WRAP_ROMS)
set(TRANSLATED_TESTDATA ${VELKORA_TESTDATA})
if(NOT EXISTS ${TRANSLATED_TESTDATA}/roms AND DEFINED ENV{VELKORA_TESTDATA})
  set(TRANSLATED_TESTDATA $ENV{VELKORA_TESTDATA})
endif()
# The sanitizer build runs unit tests only, so it skips these (their generated units take minutes each to
# compile with instrumentation).
if(EXISTS ${TRANSLATED_TESTDATA}/roms AND NOT VELKORA_SANITIZE)
  file(GLOB TRANSLATED_ROMS
    ${TRANSLATED_TESTDATA}/roms/blargg/cpu_instrs/cpu_instrs.gb
    ${TRANSLATED_TESTDATA}/roms/blargg/cpu_instrs/individual/*.gb
    ${TRANSLATED_TESTDATA}/roms/blargg/instr_timing/*.gb
    ${TRANSLATED_TESTDATA}/roms/blargg/mem_timing/mem_timing.gb
    ${TRANSLATED_TESTDATA}/roms/blargg/mem_timing-2/mem_timing.gb
    ${TRANSLATED_TESTDATA}/roms/mooneye/acceptance/*/*.gb
    ${TRANSLATED_TESTDATA}/roms/mooneye/emulator-only/*/*.gb)
  # DMG programs only: names ending in -C, -cgb... are for other models.
  list(FILTER TRANSLATED_ROMS EXCLUDE REGEX "-(C|cgb|A|S|sgb|mgb|sgb2|dmg0|CGB|AGB)[^/]*\\.gb$")
  # These four run code from 0x0000-0x3FFF while MBC1 mode 1 is set; the runtime's bus then reads
  # upper-bank * 512 KiB past the end of their 32/64 KiB images instead of wrapping, so the interpreter
  # itself executes 0xFF there and gives no verdict: nothing for the translated build to be equal to.
  # They are built and listed as the disabled cases Mbc1BanksWrapToTheImageSize/..., to be enabled
  # when bank numbers wrap to the image size.
  set(BANK_WRAP_ROMS ${TRANSLATED_ROMS})
  list(FILTER BANK_WRAP_ROMS INCLUDE REGEX "mbc1/(bits_bank2|bits_mode|ram_64kb|ram_256kb)\\.gb$")
  list(FILTER TRANSLATED_ROMS EXCLUDE REGEX "mbc1/(bits_bank2|bits_mode|ram_64kb|ram_256kb)\\.gb$")
  # The picture tests report through the frame, not the serial port.
  file(GLOB acid2 ${TRANSLATED_TESTDATA}/roms/acid2/*.gb ${TRANSLATED_TESTDATA}/roms/acid2/*.gbc)
  list(APPEND TRANSLATED_ROMS ${acid2})
endif()

add_executable(translated_profile ${CMAKE_CURRENT_SOURCE_DIR}/translated/tools/profile.cpp)
target_compile_options(translated_profile PRIVATE ${VELKORA_WARNINGS})
target_link_libraries(translated_profile PRIVATE gbrt)

set(entries "")
set(wrap_entries "")
set(decls "")
set(libs "")
set(n 0)
foreach(rom ${TRANSLATED_ROMS} ${BANK_WRAP_ROMS})
  file(RELATIVE_PATH rel ${TRANSLATED_TESTDATA}/roms ${rom})
  string(MAKE_C_IDENTIFIER "ct${n}" prefix)
  set(profile ${TRANSLATED_BIN}/${prefix}.profile)
  set(seconds 120)
  set(kind serial)
  set(cgb false)
  if(rom MATCHES "acid2")
    set(seconds 2)
    set(kind frame)
  endif()
  if(rom MATCHES "\\.gbc$")
    set(cgb true)
  endif()
  add_custom_command(OUTPUT ${profile}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:translated_profile> ${rom} ${profile} ${seconds} ${cgb}
    DEPENDS translated_profile ${rom}
    COMMENT "Profiling ${rel} in the interpreter"
    VERBATIM)
  sm83_translate(translated_${prefix} IMAGE ${rom} PREFIX ${prefix} MODE TEST UNITS 1 PROFILE ${profile})
  list(APPEND libs translated_${prefix})
  string(APPEND decls "void ${prefix}_dispatch(gb_context_t *ctx, uint16_t addr);\n")
  set(entry "    {\"${rel}\", \"${rom}\", ${prefix}_dispatch, ${cgb}, translated_rom::${kind}},\n")
  if(rom IN_LIST BANK_WRAP_ROMS)
    string(APPEND wrap_entries "${entry}")
  else()
    string(APPEND entries "${entry}")
  endif()
  math(EXPR n "${n} + 1")
endforeach()
file(CONFIGURE OUTPUT ${TRANSLATED_BIN}/translated_roms.h CONTENT
"// The translated conformance programs of this build (generated at configure time).
#pragma once
#include \"gb.h\"
@decls@
struct translated_rom {
    const char *name;
    const char *path;
    void (*dispatch)(gb_context_t *ctx, uint16_t addr);
    bool cgb;                         // runs on CGB hardware
    enum { serial, frame } reports;   // its verdict: serial text or result block, or the picture
};
inline const translated_rom translated_roms[] = {
@entries@    {nullptr, nullptr, nullptr, false, translated_rom::serial},
};
// The programs that need MBC1 bank numbers wrapped to the image size (run as disabled cases).
inline const translated_rom bank_wrap_roms[] = {
@wrap_entries@    {nullptr, nullptr, nullptr, false, translated_rom::serial},
};
" @ONLY)

file(GLOB conf_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/translated/conformance/*.cpp)
add_executable(translated_conformance_tests ${conf_srcs})
target_compile_options(translated_conformance_tests PRIVATE ${VELKORA_WARNINGS})
target_include_directories(translated_conformance_tests PRIVATE ${TRANSLATED_BIN} ${CMAKE_CURRENT_SOURCE_DIR}/translated)
target_link_libraries(translated_conformance_tests PRIVATE gbrt ${libs} GTest::gtest GTest::gtest_main)
target_compile_definitions(translated_conformance_tests PRIVATE VELKORA_TESTDATA="${TRANSLATED_TESTDATA}")
if(VELKORA_SANITIZE)
  target_compile_definitions(translated_conformance_tests PRIVATE TRANSLATED_ROMS_LEFT_OUT=1)
endif()
gtest_discover_tests(translated_conformance_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS conformance)

# Frames per second, translated against interpreted (a benchmark: prints figures, asserts nothing).
add_executable(translated_bench ${CMAKE_CURRENT_SOURCE_DIR}/translated/tools/bench.cpp)
target_compile_options(translated_bench PRIVATE ${VELKORA_WARNINGS})
target_include_directories(translated_bench PRIVATE ${TRANSLATED_BIN} ${CMAKE_CURRENT_SOURCE_DIR}/translated)
target_link_libraries(translated_bench PRIVATE gbrt translated_fixture ${libs})
target_compile_definitions(translated_bench PRIVATE TRANSLATED_FIXTURE="${TRANSLATED_BIN}/fixture.gb")
