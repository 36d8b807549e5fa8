# kv_library(NAME [DEPS lib...] [TEST_DEPS lib...] [EXCLUDE regex...])
# Builds every .cpp of the folder (and of its sub-folders but those with a CMakeLists.txt
# of their own, which are libraries of their own) except tests into a static library.
# Tests: every *_test.cpp goes into one GoogleTest binary NAME_test, labelled by
# folder; every *_stress_test.cpp into NAME_stress_test, labelled "<folder>_stress"
# (ctest -L core runs both; -L stress, as the ThreadSanitizer build does, only these).
function(kv_library name)
  cmake_parse_arguments(KV "" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex ${KV_EXCLUDE})
    list(FILTER all EXCLUDE REGEX "${ex}")
  endforeach()
  # A sub-folder with a CMakeLists.txt of its own is another library.
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(n ${nested})
    get_filename_component(dir ${n} DIRECTORY)
    foreach(f ${all})
      string(FIND "${f}" "${dir}/" at)
      if(at EQUAL 0)
        list(REMOVE_ITEM all ${f})
      endif()
    endforeach()
  endforeach()
  set(srcs ${all})
  set(tests ${all})
  set(stress ${all})
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER tests EXCLUDE REGEX "_stress_test\\.cpp$")
  list(FILTER stress INCLUDE REGEX "_stress_test\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(vis PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(vis INTERFACE)
  endif()
  target_include_directories(${name} ${vis} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${vis} ${KV_DEPS} Threads::Threads)
  get_filename_component(label ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(KV_TESTS AND tests)
    kv_test_binary(${name}_test "${tests}" "${label}" ${name} ${KV_TEST_DEPS})
  endif()
  if(KV_TESTS AND stress)
    kv_test_binary(${name}_stress_test "${stress}" "${label}_stress" ${name} ${KV_TEST_DEPS})
  endif()
endfunction()

function(kv_test_binary target sources label)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARGN} kiverno_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # One label per test: a list value would not survive PROPERTIES. The source and
  # build folders reach the tests as the compile definitions above.
  # Tests on a real display map windows that can cover each other's: they take turns.
  if(label STREQUAL "x11")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS ${label} RESOURCE_LOCK x11_display)
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${label})
  endif()
endfunction()

# kv_instruction_set_builds(PREFIX NS_MACRO LEVEL_MACRO SOURCES...)
# Compiles the sources once per instruction-set build into the object libraries
# PREFIX_sse2, PREFIX_avx2 and PREFIX_avx512, each with NS_MACRO naming the build's
# namespace and LEVEL_MACRO its level (0, 8, 9).
function(kv_instruction_set_builds prefix ns_macro level_macro)
  set(flags_sse2 -msse2)
  set(flags_avx2 -mavx2 -mfma)
  # GCC 12's AVX-512 headers start many intrinsics from a self-initialised "undefined"
  # register and then warn about it at every inlined use (fixed in GCC 13).
  set(flags_avx512 -mavx512f -mavx512dq -mavx512bw -mavx512vl -mfma -Wno-uninitialized -Wno-maybe-uninitialized)
  set(level_sse2 0)
  set(level_avx2 8)
  set(level_avx512 9)
  foreach(build sse2 avx2 avx512)
    add_library(${prefix}_${build} OBJECT ${ARGN})
    target_include_directories(${prefix}_${build} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${prefix}_${build} PRIVATE ${flags_${build}} -ffp-contract=off)
    target_compile_definitions(${prefix}_${build} PRIVATE ${ns_macro}=${build} ${level_macro}=${level_${build}})
  endforeach()
endfunction()

# The image, font and audio codecs, from Debian's shared libraries, so that a security
# update of any of them reaches the program without a rebuild.
find_package(PkgConfig REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
pkg_check_modules(KV_MAD REQUIRED IMPORTED_TARGET mad)
pkg_check_modules(KV_FLAC REQUIRED IMPORTED_TARGET flac)
add_library(kv_codecs INTERFACE)
target_link_libraries(kv_codecs INTERFACE PNG::PNG JPEG::JPEG TIFF::TIFF GIF::GIF Freetype::Freetype
                      Fontconfig::Fontconfig PkgConfig::KV_MAD PkgConfig::KV_FLAC)
