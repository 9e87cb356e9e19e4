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

velkora_test_dir(translated unit gbrt translated_fixture sm83_translate_core)
if(TARGET translated_tests)
  target_compile_definitions(translated_tests PRIVATE TRANSLATED_FIXTURE="${TRANSLATED_BIN}/fixture.gb")
endif()
