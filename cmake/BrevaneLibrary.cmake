# brevane_library(<target> [LINKS ...] [PRIVATE ...] [SUBDIRS ...]) makes the folder that calls it
# one static library of every source in it (and in SUBDIRS), its headers found by name by
# whatever links it. A folder sees only the headers of what it links, so an include that runs
# back up a layer does not compile.
#
# Two kinds of alternative file are chosen here, not by #ifdef halves:
#   <Name>Windows.cpp takes the place of <Name>.cpp in a build for Windows;
#   <Name>Stub.cpp (or <Name>Qt.cpp) takes the place of <Name>.cpp when the variable named by
#   the file's BREVANE_WITH_<Name> is false: a build without that engine's client library.
function(brevane_library name)
  cmake_parse_arguments(L "" "" "LINKS;PRIVATE;SUBDIRS" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(sub IN LISTS L_SUBDIRS)
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  endforeach()
  set(sources)
  foreach(dir IN LISTS dirs)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui)
    list(APPEND sources ${found})
  endforeach()
  foreach(source IN LISTS sources)
    if(source MATCHES "^(.*)Windows\\.cpp$")
      if(WIN32)
        list(REMOVE_ITEM sources "${CMAKE_MATCH_1}.cpp")
      else()
        list(REMOVE_ITEM sources "${source}")
      endif()
    elseif(source MATCHES "^(.*/)?([A-Za-z]+)(Stub|Qt)\\.cpp$")
      set(base "${CMAKE_MATCH_1}${CMAKE_MATCH_2}.cpp")
      if(BREVANE_WITH_${CMAKE_MATCH_2})
        list(REMOVE_ITEM sources "${source}")
      else()
        list(REMOVE_ITEM sources "${base}")
      endif()
    endif()
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${dirs})
  target_link_libraries(${name} PUBLIC ${L_LINKS} PRIVATE ${L_PRIVATE})
endfunction()
