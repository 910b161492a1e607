# Run by CPack on its staged files before it builds the package: removes the .comment
# section (the compiler's name and version, once per object) from the installed programs,
# as Debian's dh_strip does. CPACK_TEMPORARY_INSTALL_DIRECTORY is the staging folder.
file(GLOB_RECURSE fw_staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/lib/framewright/*")
foreach(fw_file IN LISTS fw_staged)
  if(IS_SYMLINK "${fw_file}")
    continue()
  endif()
  file(READ "${fw_file}" fw_magic LIMIT 4 HEX)
  if(fw_magic STREQUAL "7f454c46")
    execute_process(COMMAND objcopy --remove-section=.comment "${fw_file}" RESULT_VARIABLE fw_rc)
    if(NOT fw_rc EQUAL 0)
      message(FATAL_ERROR "objcopy failed on ${fw_file}")
    endif()
  endif()
endforeach()
