# Read by CTest once every test is listed (tests/CMakeLists.txt adds it last):
# the long tests start first, so that the two cores of a CI run are not left
# with one long test while everything else is done. CTest starts tests of a
# higher COST first and, where a test has none, orders it by its time in the
# build folder's earlier runs. Each pattern gives its tests about the seconds
# they take in a normal build on two cores; the first pattern that matches a
# test's name counts. Only the order matters, and a test missing here just
# starts later.
set(veltrano_test_costs
  "^RunWindowTest\\.EveryShippedProfileConvertsAShortSource$" 300
  "^PictureShapeTest\\." 280
  "^RealMediaWindowTest\\.RealWorld" 165
  "^HookColourTest\\.Parts" 125
  "^KeptListTest\\.Killed" 115
  "^Shipped/ProfileTable\\..*(Full_HD|1280x720)" 90
  "^InstallFolderTest\\.EntryWorksForAnyFolderName$" 70
  "^Shipped/ProfileTable\\..*(960x540|1024x768|960x640)" 55
  "^(Sources/TenBitSources|HookColourTest)\\." 50
  "^MergeWindowTest\\.CancelDuring" 45
  "^RunWindowTest\\.(TrayExitDuringARun|TwoAtOnce)" 40
  "^(DeviceWindowTest|EffectJobWindowTest)\\." 35
  "^Shipped/ProfileTable\\." 25
  "^(MergeWindowTest|EitherOrder/MergeFailureTest|RunWindowTest|CommandLineProgram)\\." 15
  "^(InfoDialogTest|PlayerWindowTest|BothModes/ClipConversionTest|PlayerTest|ConvertTest)\\." 10
)

get_cmake_property(variables VARIABLES)
foreach(variable IN LISTS variables)
  if(NOT variable MATCHES "_TESTS$")
    continue()
  endif()
  foreach(test IN LISTS ${variable})
    set(patterns ${veltrano_test_costs})
    while(patterns)
      list(POP_FRONT patterns pattern cost)
      if(test MATCHES "${pattern}")
        set_tests_properties("${test}" PROPERTIES COST ${cost})
        break()
      endif()
    endwhile()
  endforeach()
endforeach()
