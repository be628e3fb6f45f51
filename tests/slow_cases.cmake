# The long cases of the test programs and their seconds on two cores under
# the sanitizers; read by ctest after the programs have listed their cases
# (a case no longer there is passed over).
foreach(cost
    FilmBuildTest.AnUnreadableClipIsNamedWithItsShot:13
    ImportFiles.InputChoiceAndFileChecks:13
    HeadlessChannel.SlowPeersAndEventStreamsLeaveCommandsAnswering:13
    ImageCommandsTest.LocalFileAsDataUrl:11
    FilmBuildTest.SubtitlesBurnInOrComeWithTheReason:11
    FilmBuildTest.ClipStillAndDubbedShotBecomeOneFilm:11
    VariantRender.StatusFollowsTheInputsAndTheExportCopiesUnderNewNames:10
    FilmBuildTest.SegmentsRenderSideBySideInFilmOrder:10
    McpEndpointLoad.EightClientsOfAThousandCallsBesideTwoHundredIdleConnectionsAllSucceed:9
    MatcherDiff.ConcurrentLongScansShareTheWaitingThreads:8
    FilmBuildTest.ARunningBuildIsListedAndASecondOneOfTheChapterRefused:8
    FilmJoinRender.PiecesGiveTheOneRunFilm:8
    CharacterRefs.DataUrlReadsStopAtTwentyMebibytes:7
    VariantRender.ThreeVariantsRenderOneAfterAnotherInTheOrderStarted:7
    FilmSegmentRender.LandscapeFitsByBothModesAndNonSquarePixelsAreCorrected:6
    MatcherDiff.LongTextsCrossTheScanWindow:6
    FilmBuildTest.DoneArrivesOnceTheRowIsFinal:5
    ShotImages.CancelStopsTheWaitAndLeavesNoFile:4
    FilmCoverJobs.OnlyTheNewestCoverRemainsAndItCanBeSaved:4
    ChatStreamDecoder.ItemsDoNotDependOnHowTheBytesAreSplit:3
    DownloadImage.ExtensionRetriesAndGuards:3
    VariantRender.AQueuedVariantCancelledEndsAtOnceAndADuplicateIsRefused:3
    Thumbnail.EdgeIsClampedAndSidesFitTheSquare:3)
  string(REPLACE ":" ";" cost ${cost})
  list(GET cost 0 test)
  list(GET cost 1 seconds)
  set_tests_properties(${test} PROPERTIES COST ${seconds})
endforeach()
