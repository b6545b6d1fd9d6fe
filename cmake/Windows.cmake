# A build for Windows: the zip's flat layout (everything beside Brevane.exe), the DLLs and
# plugins it carries, and, when cross-compiling, Wine as the runner of the test programs.
# Included from the top-level CMakeLists.txt before GNUInstallDirs and before any target.

# Everything lands beside the program: Windows finds DLLs there, Qt finds its plugins through
# qt.conf, and the program's folder is a working directory as it comes.
set(CMAKE_INSTALL_BINDIR .)
set(CMAKE_INSTALL_DATADIR .)

if(CMAKE_CROSSCOMPILING)
  # The directories Wine searches for the DLLs of the build's programs: Qt's, libpq's and the
  # compiler's run-time libraries.
  get_filename_component(BREVANE_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
  set(wine_dll_dirs "${BREVANE_QT_PREFIX}/bin")
  foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(dll_dir "${dll_path}" DIRECTORY)
    list(APPEND wine_dll_dirs "${dll_dir}")
  endforeach()
endif()

find_file(BREVANE_LIBPQ_DLL libpq.dll PATH_SUFFIXES bin lib DOC "libpq.dll for the QPSQL driver")
if(BREVANE_LIBPQ_DLL)
  get_filename_component(libpq_dir "${BREVANE_LIBPQ_DLL}" DIRECTORY)
  list(APPEND wine_dll_dirs "${libpq_dir}")
else()
  message(WARNING "libpq.dll not found: the package's PostgreSQL driver will not load")
endif()

# libzint draws the bar codes (src/report); its DLL goes beside the program.
if(BREVANE_BARCODES OR NOT DEFINED BREVANE_BARCODES)
  find_file(BREVANE_ZINT_DLL libzint.dll PATH_SUFFIXES bin lib DOC "libzint.dll for bar codes")
  if(BREVANE_ZINT_DLL)
    get_filename_component(zint_dir "${BREVANE_ZINT_DLL}" DIRECTORY)
    list(APPEND wine_dll_dirs "${zint_dir}")
  endif()
endif()

if(CMAKE_CROSSCOMPILING)
  list(REMOVE_DUPLICATES wine_dll_dirs)
  set(BREVANE_WINE_DLL_DIRS "${wine_dll_dirs}")
  set(BREVANE_WINE_PLUGIN_DIR "${BREVANE_QT_PREFIX}/plugins")
  set(tops tmp)
  foreach(dir ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${BREVANE_QT_PREFIX})
    string(REGEX REPLACE "^/([^/]+).*" "\\1" top "${dir}")
    list(APPEND tops ${top})
  endforeach()
  list(REMOVE_DUPLICATES tops)
  list(JOIN tops " " BREVANE_WINE_UNIX_TOPS)
  set(BREVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the test programs run in")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  # Before any add_executable(): each target takes its emulator when it is made.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()

# What the zip carries besides the programs (installed by their own directories).
function(brevane_install_windows_runtime)
  foreach(module Core Gui Widgets Sql PrintSupport)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
  endforeach()
  install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
  foreach(plugin QSQLiteDriverPlugin QODBCDriverPlugin QPSQLDriverPlugin)
    install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION sqldrivers)
  endforeach()
  foreach(plugin QICOPlugin QJpegPlugin)
    install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION imageformats)
  endforeach()
  if(BREVANE_LIBPQ_DLL)
    install(FILES ${BREVANE_LIBPQ_DLL} DESTINATION .)
  endif()
  if(BREVANE_ZINT_DLL AND BREVANE_BARCODES AND ZINT_INCLUDE_DIR AND ZINT_LIBRARY)
    install(FILES ${BREVANE_ZINT_DLL} DESTINATION .)
  endif()

  # The compiler's run-time libraries, stripped (libstdc++ shrinks from 24 MB to 2 MB).
  set(runtime_dir ${CMAKE_BINARY_DIR}/windows-runtime)
  set(runtime_files)
  foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
      message(FATAL_ERROR "The compiler does not know where ${dll} is (${dll_path})")
    endif()
    add_custom_command(OUTPUT ${runtime_dir}/${dll}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${runtime_dir}
                       COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${runtime_dir}/${dll} ${dll_path}
                       DEPENDS ${dll_path} VERBATIM)
    list(APPEND runtime_files ${runtime_dir}/${dll})
  endforeach()

  file(CONFIGURE OUTPUT ${runtime_dir}/qt.conf CONTENT "[Paths]\nPrefix=.\nPlugins=.\n" NEWLINE_STYLE WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/README.txt ${runtime_dir}/README.txt
                 NEWLINE_STYLE WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/aliases.example.ini ${runtime_dir}/aliases.example.ini
                 NEWLINE_STYLE WIN32)

  # An empty working table, made by the program's own tool (run under Wine when cross-compiling).
  add_custom_command(OUTPUT ${runtime_dir}/TMP_TABLE.DB
                     COMMAND ${CMAKE_COMMAND} -E rm -f ${runtime_dir}/TMP_TABLE.DB
                     COMMAND brevane-make-table ${runtime_dir}
                     DEPENDS brevane-make-table VERBATIM)
  add_custom_target(windows_runtime ALL DEPENDS ${runtime_files} ${runtime_dir}/TMP_TABLE.DB)

  install(FILES ${runtime_files} ${runtime_dir}/qt.conf ${runtime_dir}/README.txt
                ${runtime_dir}/aliases.example.ini ${runtime_dir}/TMP_TABLE.DB
          DESTINATION .)

  # Qt's DLLs carry their symbols: stripped in the package they take a third less.
  install(CODE "file(GLOB_RECURSE dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded \${dlls} COMMAND_ERROR_IS_FATAL ANY)")

  set(CPACK_GENERATOR ZIP PARENT_SCOPE)
  set(CPACK_PACKAGE_NAME Brevane PARENT_SCOPE)
  set(CPACK_PACKAGE_FILE_NAME Brevane-${PROJECT_VERSION}-win64 PARENT_SCOPE)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON PARENT_SCOPE)
  set(CPACK_STRIP_FILES ON PARENT_SCOPE)
endfunction()
