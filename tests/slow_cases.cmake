# The long test suites and their seconds on two cores under the sanitizers
# beside the browser steps; read by ctest after the programs have listed
# their suites (a suite no longer there is passed over).
foreach(cost
    film_tests:FilmBuildTest:370
    compliance_tests:MatcherDiff:250
    storyboard_tests:ImportFiles:19
    film_tests:VariantRender:17
    shell_tests:HeadlessChannel:16
    storyboard_tests:ImageCommandsTest:15
    storyboard_tests:CharacterRefs:12
    film_tests:FilmJoinRender:11
    film_tests:FilmSegmentRender:10
    mcp_host_tests:McpEndpointLoad:7
    storyboard_tests:Thumbnail:6
    exports_tests:PackageTest:6
    film_tests:FilmCoverJobs:6
    storyboard_tests:ShotImages:6
    tessel_tests:ChatStreamDecoder:5)
  string(REGEX MATCH "[0-9]+$" seconds ${cost})
  string(REGEX REPLACE ":[0-9]+$" "" test ${cost})
  set_tests_properties(${test} PROPERTIES COST ${seconds})
endforeach()
