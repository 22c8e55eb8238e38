# Run by CPack on the staged tree, after stripping: the program and the libraries it ships
# keep no .comment section (the compilers' version strings), as Debian's own packages do not.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no program found under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
file(GLOB_RECURSE libraries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/lib/*.so*")
foreach(program IN LISTS programs libraries)
  execute_process(COMMAND "${CPACK_SORVANE_OBJCOPY}" --remove-section=.comment "${program}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objcopy could not clean ${program}")
  endif()
endforeach()
