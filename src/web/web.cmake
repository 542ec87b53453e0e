# The web build, configured with emcmake: the PC, the program and the web
# front end compiled to WebAssembly, and the page around them, as a folder of
# static files in site/ of the build directory.
#
#   emcmake cmake -S . -B build-web -DVELLUMAR_PSF2CPP=build/psf2cpp
#
# AdPlug and libbinio come from Debian's source packages, built with emcc
# (scripts/build-adplug-wasm.sh) into the build directory once and kept there.

set(VELLUMAR_PSF2CPP "" CACHE FILEPATH "The native build's psf2cpp (makes the text font table)")
set(VELLUMAR_TEXT_FONT "/usr/share/consolefonts/default8x16.psf.gz" CACHE FILEPATH "8x16 PSF1 font for text mode")
set(VELLUMAR_WEB_DEPS "${CMAKE_BINARY_DIR}/web-deps" CACHE PATH "Where AdPlug and libbinio for WebAssembly are built")
if(NOT VELLUMAR_PSF2CPP OR NOT EXISTS "${VELLUMAR_PSF2CPP}")
  message(FATAL_ERROR "The web build needs the native build's psf2cpp: -DVELLUMAR_PSF2CPP=build/psf2cpp")
endif()

set(adplug_prefix "${VELLUMAR_WEB_DEPS}/prefix")
# The script rebuilds the libraries when its flags change: a change to it
# configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/build-adplug-wasm.sh)
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-adplug-wasm.sh "${VELLUMAR_WEB_DEPS}" "${adplug_prefix}"
                RESULT_VARIABLE adplug_result)
if(NOT adplug_result EQUAL 0)
  message(FATAL_ERROR "AdPlug for WebAssembly could not be built (scripts/build-adplug-wasm.sh)")
endif()
add_library(PkgConfig::ADPLUG INTERFACE IMPORTED)
target_include_directories(PkgConfig::ADPLUG INTERFACE ${adplug_prefix}/include ${adplug_prefix}/include/libbinio)
target_link_libraries(PkgConfig::ADPLUG INTERFACE ${adplug_prefix}/lib/libadplug.a ${adplug_prefix}/lib/libbinio.a)

set(TEXT_FONT_CPP ${CMAKE_BINARY_DIR}/generated/text_font.cpp)
add_custom_command(
  OUTPUT ${TEXT_FONT_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${VELLUMAR_PSF2CPP} ${VELLUMAR_TEXT_FONT} ${TEXT_FONT_CPP}
  DEPENDS ${VELLUMAR_PSF2CPP} ${VELLUMAR_TEXT_FONT}
  COMMENT "Building the text mode font table")

# Exceptions end the program (exit codes, run-time errors) as in the native build.
add_compile_options(-fexceptions -msimd128 -mnontrapping-fptoint -flto)
add_link_options(-fexceptions -msimd128 -mnontrapping-fptoint -flto)

# The program's libraries, as the native build makes them.
include(${CMAKE_SOURCE_DIR}/cmake/program_libraries.cmake)

# The pieces of the host that every front end shares and that need no SDL,
# FFmpeg or libpng.
add_library(vellumar_host_core STATIC
  ${CMAKE_SOURCE_DIR}/src/host/cli/decimal_seconds.cpp
  ${CMAKE_SOURCE_DIR}/src/host/cli/demo_script.cpp
  ${CMAKE_SOURCE_DIR}/src/host/capture/frame_hash.cpp
  ${CMAKE_SOURCE_DIR}/src/host/cli/key_script.cpp
  ${CMAKE_SOURCE_DIR}/src/host/cli/key_usage.cpp
  ${CMAKE_SOURCE_DIR}/src/host/cli/options.cpp
  ${CMAKE_SOURCE_DIR}/src/host/scaling/frame_pixels.cpp
  ${CMAKE_SOURCE_DIR}/src/host/window/picture_layout.cpp
  ${CMAKE_SOURCE_DIR}/src/host/window/real_time_pacer.cpp
  ${CMAKE_SOURCE_DIR}/src/host/session.cpp
  ${CMAKE_SOURCE_DIR}/src/host/scaling/sharp_scale.cpp
  ${CMAKE_SOURCE_DIR}/src/host/capture/video_format.cpp
  ${CMAKE_SOURCE_DIR}/src/host/window/window_keys.cpp)
target_include_directories(vellumar_host_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
# The scaler's SSE2 paths, which emscripten's headers turn into WebAssembly's
# SIMD: the page's picture took a tenth of a core without them.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/host/scaling/sharp_scale.cpp PROPERTIES COMPILE_OPTIONS -msse2)
target_link_libraries(vellumar_host_core PUBLIC vellumar_intro)

set(site ${CMAKE_BINARY_DIR}/site)
add_executable(vellumar_web ${CMAKE_SOURCE_DIR}/src/web/main.cpp)
target_link_libraries(vellumar_web PRIVATE vellumar_host_core)
set_target_properties(vellumar_web PROPERTIES OUTPUT_NAME vellumar RUNTIME_OUTPUT_DIRECTORY ${site})
# Asyncify: the page's sleep unwinds to the browser's event loop (main.cpp).
target_link_options(vellumar_web PRIVATE
  -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=[\"PageSleep\"]" -sASYNCIFY_STACK_SIZE=1048576
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=1048576
  -sENVIRONMENT=web --no-entry -sINVOKE_RUN=0 -sFILESYSTEM=1
  "-sEXPORTED_FUNCTIONS=[\"_vellumar_run\",\"_vellumar_sample_rate\"]"
  "-sEXPORTED_RUNTIME_METHODS=[\"ccall\",\"FS\"]")

# The same program for fast mode, without Asyncify, for a Web Worker
# (page/fast-worker.js): there the loops may block, and the run is spared
# Asyncify's instrumentation. The page fetches it only in fast mode.
add_executable(vellumar_web_fast ${CMAKE_SOURCE_DIR}/src/web/main.cpp)
target_compile_definitions(vellumar_web_fast PRIVATE VELLUMAR_WEB_WORKER)
target_link_libraries(vellumar_web_fast PRIVATE vellumar_host_core)
set_target_properties(vellumar_web_fast PROPERTIES OUTPUT_NAME vellumar-fast RUNTIME_OUTPUT_DIRECTORY ${site})
target_link_options(vellumar_web_fast PRIVATE
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=1048576
  -sENVIRONMENT=worker --no-entry -sINVOKE_RUN=0 -sFILESYSTEM=1
  "-sEXPORTED_FUNCTIONS=[\"_vellumar_run\"]"
  "-sEXPORTED_RUNTIME_METHODS=[\"ccall\",\"FS\"]")

# The page itself and the sample NFO beside it.
file(GLOB page_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/web/page/*)
set(page_outputs)
foreach(f ${page_files} ${CMAKE_SOURCE_DIR}/assets/vellumar.nfo)
  get_filename_component(n ${f} NAME)
  add_custom_command(OUTPUT ${site}/${n} COMMAND ${CMAKE_COMMAND} -E copy ${f} ${site}/${n} DEPENDS ${f})
  list(APPEND page_outputs ${site}/${n})
endforeach()
add_custom_target(vellumar_page ALL DEPENDS ${page_outputs})

# emcc's JavaScript optimiser needs Debian's node modules.
set_target_properties(vellumar_web vellumar_web_fast PROPERTIES CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
