# Lays out the runnable program folder beside the built executables.
# Called at build time with -DDIST=... -DASSETS=... -DLIBDIR=...
file(MAKE_DIRECTORY ${DIST}/LibAV ${DIST}/data ${DIST}/Merge ${DIST}/Output ${DIST}/Snapshot)

# LibAV holds links to the system's FFmpeg libraries under their sonames.
include("${CMAKE_CURRENT_LIST_DIR}/program_files.cmake")
foreach(lib ${veltrano_libav_libraries})
  file(GLOB candidates "${LIBDIR}/lib${lib}.so.[0-9]*")
  foreach(c ${candidates})
    get_filename_component(name ${c} NAME)
    if(name MATCHES "^lib${lib}\\.so\\.[0-9]+$")
      if(NOT EXISTS ${DIST}/LibAV/${name})
        file(CREATE_LINK ${c} ${DIST}/LibAV/${name} SYMBOLIC)
      endif()
    endif()
  endforeach()
endforeach()

foreach(f format.dat Complete.wav Help.html)
  if(EXISTS ${ASSETS}/${f})
    configure_file(${ASSETS}/${f} ${DIST}/${f} COPYONLY)
  endif()
endforeach()
if(EXISTS ${ASSETS}/oldfilm.dat)
  configure_file(${ASSETS}/oldfilm.dat ${DIST}/data/oldfilm.dat COPYONLY)
endif()
