# Leak checks: whole flight lines opened, read scan by scan and closed on
# every road under valgrind.  The sanitizer build has LeakSanitizer instead.
find_program(VALGRIND_COMMAND valgrind)
if(VALGRIND_COMMAND AND NOT RAVEL_SANITIZE)
  set(ravel_valgrind ${VALGRIND_COMMAND} --leak-check=full --errors-for-leak-kinds=definite
      --error-exitcode=1 --quiet)
  add_test(NAME valgrind_aviris_both_roads
           COMMAND ${ravel_valgrind} $<TARGET_FILE:test_read_aviris_nav>
                   --gtest_filter=AvirisLifecycle.*)
  add_test(NAME valgrind_prism_flight_line
           COMMAND ${ravel_valgrind} $<TARGET_FILE:test_read_prism>
                   --gtest_filter=PrismFlightLine.OpensReadsEveryScanAndCloses)
  add_test(NAME valgrind_aviris_ng_flight_line
           COMMAND ${ravel_valgrind} $<TARGET_FILE:test_read_aviris_ng>
                   --gtest_filter=AvirisNgLifecycle.OpensReadsEveryScanAndCloses)
endif()
