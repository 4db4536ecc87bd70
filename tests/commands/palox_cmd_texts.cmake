execute_process(COMMAND ${PALOX_CMD} check_route "{}" DISH_REQUEST "{}" dish-request "{}"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
set(expected "error: invalid args `address` for command `check_route`: command check_route missing required key address
error: Command DISH_REQUEST not found
error: Command dish-request not found
")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "palox-cmd printed:\n${out}\nexpected:\n${expected}")
endif()
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "palox-cmd exited ${rc}, expected 1")
endif()
