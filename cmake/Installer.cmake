# The installer itself: the entry point linked with the library, the skin and
# the platform library archives, its manifest and its version resource.
#   ferncrest_installer(<target> <output name> <version> <folder>)
# The program is build/<preset>/ferncrest.exe; tests build copies with other
# versions (the app stores' numbering) the same way.

function(ferncrest_installer target output version folder)
  string(REPLACE "." "," version_commas "${version}")
  set(manifest "${CMAKE_SOURCE_DIR}/resources/installer/installer.manifest")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  configure_file("${CMAKE_SOURCE_DIR}/resources/installer/installer.rc.in" "${rc}" @ONLY)
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${manifest}")
  add_executable(${target} WIN32 "${CMAKE_SOURCE_DIR}/src/app/main.cpp" "${rc}")
  target_link_libraries(${target} PRIVATE ferncrest ferncrest_skin_archive ferncrest_runtime)
  if(TARGET ferncrest_kvt_archive)
    target_link_libraries(${target} PRIVATE ferncrest_kvt_archive)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${output}" RUNTIME_OUTPUT_DIRECTORY "${folder}")
  # Builds with debug information keep it beside the program (<name>.exe.debug,
  # named by a debug link): Wine reads every section of an image into memory,
  # so about 20 MB of debug sections would count in the working set of every
  # run and slow its start.
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${target}>" "$<TARGET_FILE:${target}>.debug"
      COMMAND "${CMAKE_OBJCOPY}" --strip-debug "--add-gnu-debuglink=$<TARGET_FILE:${target}>.debug"
              "$<TARGET_FILE:${target}>"
      VERBATIM)
  endif()
  set_property(GLOBAL APPEND PROPERTY FERNCREST_PRODUCT_BINARIES ${target})
endfunction()

if(NOT FERNCREST_INSTALLER_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "FERNCREST_INSTALLER_VERSION must have four numeric parts: ${FERNCREST_INSTALLER_VERSION}")
endif()
ferncrest_installer(ferncrest_installer ferncrest "${FERNCREST_INSTALLER_VERSION}" "${CMAKE_BINARY_DIR}")

# Link maps of the program and of the platform library it carries, with the
# cross references: which input sections (and so which libraries) each byte
# comes from, and who called what, for scripts/bench.sh --installer-size.
target_link_options(ferncrest_installer PRIVATE "LINKER:-Map=${CMAKE_BINARY_DIR}/ferncrest.map" "LINKER:--cref")
if(TARGET kvt)
  target_link_options(kvt PRIVATE "LINKER:-Map=${CMAKE_BINARY_DIR}/kvt/Kvt.map" "LINKER:--cref")
endif()
