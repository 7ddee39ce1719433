# The browser page's tests, when the tools they need are on this machine: web/build.sh builds
# the WebAssembly module and the page, then Node.js runs the module over the end-to-end cases
# and Chromium drives the page. RELQUERY_WEB_TESTS=ON makes missing tools an error (as in CI).
# Sanitizer and fuzz builds register none: emscripten compiles the module whatever this build's
# compiler and flags are, so these tests would only repeat the plain build's.
set(RELQUERY_WEB_TESTS AUTO CACHE STRING "Browser page tests: AUTO (when the tools are present), ON or OFF")
find_program(RELQUERY_EMCC emcc)
find_program(RELQUERY_NODE node)
find_program(RELQUERY_NPM npm)
find_program(RELQUERY_CHROMIUM chromium)

set(web_missing "")
foreach(tool EMCC NODE NPM CHROMIUM)
  if(NOT RELQUERY_${tool})
    string(TOLOWER ${tool} name)
    list(APPEND web_missing ${name})
  endif()
endforeach()

if(RELQUERY_WEB_TESTS STREQUAL "OFF" OR RELQUERY_SANITIZE OR RELQUERY_SANITIZE_THREAD OR RELQUERY_FUZZ)
  return()
endif()
if(web_missing)
  if(RELQUERY_WEB_TESTS STREQUAL "ON")
    message(FATAL_ERROR "Browser page tests need ${web_missing}: web/build.sh --browser installs them")
  endif()
  message(STATUS "Browser page tests skipped: ${web_missing} missing (web/build.sh --browser installs them)")
  return()
endif()

# COST: a parallel ctest starts the costliest tests first. The page's build comes first and its
# Chromium tests next, as soon as it is done: started in the order they are defined, they
# came last, one of the two cores idle while the longest of them ran.
add_test(NAME web/build COMMAND ${PROJECT_SOURCE_DIR}/web/build.sh)
set_tests_properties(web/build PROPERTIES FIXTURES_SETUP webpage TIMEOUT 1800 COST 1000)

add_test(NAME web/module
  COMMAND ${RELQUERY_NODE} --test web/test/cases.test.mjs web/test/module.test.mjs web/test/language.test.mjs
    web/test/latex.test.mjs
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(web/module PROPERTIES FIXTURES_REQUIRED webpage TIMEOUT 600
  ENVIRONMENT "RELQUERY_BINARY=$<TARGET_FILE:relquery>")

# Several tests, so that a parallel ctest runs two side by side: each file drives its own
# Chromium, started once for all of its tests.
# Their costs, the longest first in a parallel ctest.
set(web_suites page tree glance)
set(web_costs 800 900 500)
foreach(suite cost IN ZIP_LISTS web_suites web_costs)
  add_test(NAME web/${suite}
    COMMAND ${RELQUERY_NODE} --test --test-concurrency=1 web/test/${suite}.test.mjs
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(web/${suite} PROPERTIES FIXTURES_REQUIRED webpage TIMEOUT 900
    COST ${cost}
    ENVIRONMENT "CHROMIUM=${RELQUERY_CHROMIUM};RELQUERY_BINARY=$<TARGET_FILE:relquery>")
endforeach()

# The page's query files: the switch, the exercises, their places, colours and completions.
add_test(NAME web/queryfile
  COMMAND ${RELQUERY_NODE} --test --test-concurrency=1 web/test/queryfile.test.mjs
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(web/queryfile PROPERTIES FIXTURES_REQUIRED webpage TIMEOUT 600 COST 400
  ENVIRONMENT "CHROMIUM=${RELQUERY_CHROMIUM}")
