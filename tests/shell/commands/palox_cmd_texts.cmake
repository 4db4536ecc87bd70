# Hostile input answers clear errors: arguments nested 20,000 deep (the text is refused before
# parsing) and a name with a line feed, echoed escaped.
string(REPEAT "[" 20000 deep)
execute_process(COMMAND ${PALOX_CMD} check_route "{}" DISH_REQUEST "{}" dish-request "{}"
                        "x\n[Collector] up" "{}" frontend_log "{\"msg\":\"m\",\"x\":${deep}}"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
set(expected "error: invalid args `address` for command `check_route`: command check_route missing required key address
error: Command DISH_REQUEST not found
error: Command dish-request not found
error: Command x\\n[Collector] up not found
error: invalid args: arguments nested deeper than 64 levels
")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "palox-cmd printed:\n${out}\nexpected:\n${expected}")
endif()
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "palox-cmd exited ${rc}, expected 1")
endif()
