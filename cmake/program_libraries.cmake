# The PC and the program as libraries, one per folder of src/, for every
# build: the native one (CMakeLists.txt) and the web one (src/web/web.cmake).
# The includer defines TEXT_FONT_CPP (the generated text-mode font) and the
# target PkgConfig::ADPLUG first.

# One library per folder of src/; every .cpp in it or below it belongs to it.
function(vellumar_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/(main|ffmpeg_encoder)\\.cpp$")
  if(NOT sources AND NOT ARGN)
    # A folder whose code is still to come builds as an empty library.
    set(sources ${CMAKE_BINARY_DIR}/generated/empty_${name}.cpp)
    file(WRITE ${sources} "// ${dir} has no sources yet\n")
  endif()
  add_library(${name} STATIC ${sources} ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

vellumar_library(vellumar_pc pc ${TEXT_FONT_CPP})
target_link_libraries(vellumar_pc PUBLIC PkgConfig::ADPLUG)

vellumar_library(vellumar_data data)
vellumar_library(vellumar_music music)
target_link_libraries(vellumar_music PUBLIC vellumar_pc vellumar_data PkgConfig::ADPLUG)
vellumar_library(vellumar_gfx gfx)
target_link_libraries(vellumar_gfx PUBLIC vellumar_pc vellumar_data vellumar_music)
vellumar_library(vellumar_viewer viewer)
target_link_libraries(vellumar_viewer PUBLIC vellumar_pc vellumar_data)
vellumar_library(vellumar_intro intro)
target_link_libraries(vellumar_intro PUBLIC vellumar_gfx vellumar_viewer vellumar_music vellumar_data vellumar_pc)
