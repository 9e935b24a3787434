# Remakes the demo song into REMADE and compares it with SHIPPED.
file(REMOVE ${REMADE})
execute_process(COMMAND ${MAKEDEMO} ${REMADE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "makedemo failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SHIPPED} ${REMADE}
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${REMADE} differs from the shipped ${SHIPPED}")
endif()
message(STATUS "${SHIPPED} matches its generator")
