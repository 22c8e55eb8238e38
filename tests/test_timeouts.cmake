# A time limit fitted to each test: five times what it normally takes in the build it runs
# in, measured with every core busy beside the tests, and never under the floor. A hanging
# test then costs its own minute or two, not the run's time; a test that does not end is
# reported by name, as a timeout.
#
# Every test of the table below normally takes longer than six seconds in one of the builds;
# every other test takes at most six in each (most under one) and gets the floor.
set(SORVANE_TEST_TIMEOUT_FACTOR 5)
set(SORVANE_TEST_TIMEOUT_FLOOR 30)

# Test name, then its normal seconds in the plain build, under AddressSanitizer and under
# ThreadSanitizer (0: not run there), measured with every core busy.
set(SORVANE_TEST_SECONDS
  "FetchAheadTest.ANetworkThatStopsAnsweringCostsTwoDelaysThenTitlesAreReadAlone 23 23 23"
  "FetchBoundsLoopback.ATricklingServerIsEndedByTheDeadlineOrByAStop 8 8 0"
  "HostilePagesTest.ARankingPageJustWithinTheLimitIsReadToItsEnd 3 2 12"
  "HostilePagesTest.HostileRankingPagesLeaveWhatThePageAllowsAndSpeakOnlyThat 13 12 16"
  "HostilePagesTest.HostileTopicPagesGiveTheirLeadOrNothingAndTheBroadcastGoesOn 12 11 13"
  "HostilePagesTest.RealVoiceSpeaksControlCharactersAndTheBroadcastGoesOn 5 5 7"
  "ProgramExit.AQuitSignalEndsTheProcessThroughTheExitPathWithExitCodeZero 10 9 12"
  "ProgramExit.ClosingTheMainWindowEndsTheProcessWithExitCodeZero 3 3 8"
  "SideRanking.ManyEntriesGiveTheFirstHundredByRealpos 3 3 12"
  "TopicDetailLead.HugeOrDeeplyNestedMarkupGivesNoLead 2 2 12"
  "VisitorCookieFromAnswer.TakesOnlyASuccessfulSafePass 3 3 13"
  "VoiceTest.StatusFollowsPlaybackOnTheSilentSink 6 6 7"
  "CodePageBlocks.NonAsciiAtEveryOffsetMatchesPieceByPiece 2 6 0"
  "MandarinText.AVeryLongTextIsReadWhole 3 5 9"
  "MandarinText.NumbersLettersAndPunctuationAreReadAsHeard 2 3 7"
  "NeuralSpeech.PinyinVoiceSpeaksTheIdsOfItsRulesAtTheRatesLengthScale 2 3 7"
  "TopicDetailMemory.AHugeTagCostsNoMoreThanASmallOne 6 13 0"
  "app_smoke_under_xvfb 15 15 0"
  "app_stress_presses_and_close 91 30 35")

# The normal seconds of test `name` in this build (0 when not listed) in `seconds_out`, and
# its limit in `limit_out`.
function(sorvane_test_time name seconds_out limit_out)
  if(SORVANE_SANITIZE STREQUAL "address")
    set(column 2)
  elseif(SORVANE_SANITIZE STREQUAL "thread")
    set(column 3)
  else()
    set(column 1)
  endif()
  set(seconds 0)
  foreach(entry IN LISTS SORVANE_TEST_SECONDS)
    string(REPLACE " " ";" fields "${entry}")
    list(GET fields 0 listed)
    if(listed STREQUAL name)
      list(GET fields ${column} seconds)
    endif()
  endforeach()
  math(EXPR limit "${seconds} * ${SORVANE_TEST_TIMEOUT_FACTOR}")
  if(limit LESS SORVANE_TEST_TIMEOUT_FLOOR)
    set(limit ${SORVANE_TEST_TIMEOUT_FLOOR})
  endif()
  set(${seconds_out} ${seconds} PARENT_SCOPE)
  set(${limit_out} ${limit} PARENT_SCOPE)
endfunction()

# Gives test `name` its limit, and its normal time as its cost: in a parallel run ctest
# starts the long tests first, rather than leaving one to run alone at the end.
function(sorvane_test_timeout name)
  sorvane_test_time(${name} seconds limit)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${limit} COST ${seconds})
endfunction()

# The same for the listed tests that gtest_discover_tests finds, for ctest to read after
# each folder's discovered tests (a folder's gtest_discover_tests gives each of its tests
# the floor; a name not in that folder is passed over).
set(SORVANE_TEST_TIMEOUTS_FILE ${CMAKE_CURRENT_BINARY_DIR}/test_timeouts_ctest.cmake)
set(lines "# Generated from tests/test_timeouts.cmake.\n")
foreach(entry IN LISTS SORVANE_TEST_SECONDS)
  string(REPLACE " " ";" fields "${entry}")
  list(GET fields 0 name)
  sorvane_test_time(${name} seconds limit)
  string(APPEND lines
    "set_tests_properties([=[${name}]=] PROPERTIES TIMEOUT ${limit} COST ${seconds})\n")
endforeach()
file(WRITE ${SORVANE_TEST_TIMEOUTS_FILE} "${lines}")
