# Makes the Debian package veltrano_<version>_<arch>.deb from the program
# folder the build laid out (`cmake --build build --target package`).
# Called with -DDIST=... -DSOURCE=... -DCOMPLETION=... -DVERSION=... -DLIBDIR=...
# -DOUT=<folder for the package and its staging tree>.
#
# The package installs the program folder as /usr/lib/veltrano with
# /usr/bin/veltrano linking to the program, the desktop entry, icon, manual
# page, bash completion and AppStream file under /usr/share. It brings none of
# the libraries: LibAV links to the system's FFmpeg libraries, and the package
# depends on them, on SDL2 (both opened at run time, so listed here from the
# packages that own them) and on what the program links (dpkg-shlibdeps).
# Product.ini carries "Installation=package", so each user's settings, lists
# and outputs go to the user's own folders (src/common/installation.h). Upgrade
# and Uninstall are left out: the package manager updates and removes it.
cmake_minimum_required(VERSION 3.25)
foreach(required DIST SOURCE COMPLETION VERSION LIBDIR OUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "package_deb.cmake needs -D${required}=...")
  endif()
endforeach()
foreach(required veltrano format.dat)
  if(NOT EXISTS "${DIST}/${required}")
    message(FATAL_ERROR "${DIST}/${required} is missing: build the target dist first")
  endif()
endforeach()
foreach(tool dpkg-deb dpkg-shlibdeps dpkg-query strip gzip sed find)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message(FATAL_ERROR "${tool} is missing (Debian packages dpkg-dev, binutils, gzip, sed, findutils)")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/program_files.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake")

set(name veltrano)
set(appstream_id com.example.veltrano)
set(program_dir usr/lib/veltrano)
# What the engine opens at run time besides LibAV (src/engine/sdlaudio.cpp).
set(opened_at_run_time libSDL2-2.0.so.0)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed: ${err}${out}")
  endif()
endfunction()

# gzip -9n: the same bytes at every build (no name, no time stamp).
function(compressed from to)
  execute_process(COMMAND gzip -9n -c "${from}" OUTPUT_FILE "${to}" RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${from} failed: ${err}")
  endif()
endfunction()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(root "${OUT}/package-root")
file(REMOVE_RECURSE "${root}" "${OUT}/package-work")
file(MAKE_DIRECTORY "${root}/DEBIAN" "${OUT}/package-work/debian")

# The program folder: the program's own files, not the folders of a user's
# (Merge, Output, Snapshot), not Upgrade or Uninstall, no developer tool.
foreach(rel ${veltrano_program_files})
  if(EXISTS "${DIST}/${rel}")
    get_filename_component(reldir "${rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${root}/${program_dir}/${reldir}")
    file(COPY_FILE "${DIST}/${rel}" "${root}/${program_dir}/${rel}")
  endif()
endforeach()
run(strip --remove-section=.comment --remove-section=.note --strip-unneeded "${root}/${program_dir}/veltrano")

# LibAV: relative links to the system's libraries, as the engine opens them.
file(MAKE_DIRECTORY "${root}/${program_dir}/LibAV")
set(run_time_libraries "")
foreach(lib ${veltrano_libav_libraries})
  file(GLOB links RELATIVE "${DIST}/LibAV" "${DIST}/LibAV/lib${lib}.so.[0-9]*")
  foreach(soname ${links})
    if(NOT soname MATCHES "^lib${lib}\\.so\\.[0-9]+$")
      continue()
    endif()
    file(RELATIVE_PATH target "/${program_dir}/LibAV" "${LIBDIR}/${soname}")
    file(CREATE_LINK "${target}" "${root}/${program_dir}/LibAV/${soname}" SYMBOLIC)
    list(APPEND run_time_libraries "${soname}")
  endforeach()
endforeach()
list(LENGTH veltrano_libav_libraries wanted)
list(LENGTH run_time_libraries linked)
if(NOT linked EQUAL wanted)
  message(FATAL_ERROR "${DIST}/LibAV links ${run_time_libraries}; the engine opens ${veltrano_libav_libraries}")
endif()
list(APPEND run_time_libraries ${opened_at_run_time})

# Product.ini: a release's own (when the build has one) with the package's line
# first in its [Product] section, where the reader takes the first of a key;
# the rest keeps its bytes (sed, not CMake, which reads CR LF as LF).
set(product "${root}/${program_dir}/Product.ini")
if(EXISTS "${DIST}/Product.ini")
  set(header "^(\\xef\\xbb\\xbf)?[ \\t]*\\[[ \\t]*product[ \\t]*\\]")
  file(WRITE "${OUT}/package-work/product.sed" "0,/${header}/I{\n/${header}/I a\\\nInstallation=package\n}\n")
  execute_process(COMMAND sed -E -f "${OUT}/package-work/product.sed" "${DIST}/Product.ini" OUTPUT_FILE "${product}"
    RESULT_VARIABLE status)
  file(SIZE "${DIST}/Product.ini" before)
  file(SIZE "${product}" after)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Cannot add the package's line to ${DIST}/Product.ini")
  endif()
  math(EXPR added "${after} - ${before}")
  if(added LESS 21) # not "Installation=package\n"; sed may have ended the last line
    # No [Product] section: the package's is the only one.
    if(after GREATER 0)
      math(EXPR last "${after} - 1")
      file(READ "${product}" ending OFFSET ${last} HEX)
      if(NOT ending STREQUAL "0a")
        file(APPEND "${product}" "\n")
      endif()
    endif()
    file(APPEND "${product}" "[Product]\nInstallation=package\n")
  endif()
else()
  file(WRITE "${product}" "[Product]\nInstallation=package\n")
endif()

file(MAKE_DIRECTORY "${root}/usr/bin")
file(CREATE_LINK "../lib/veltrano/veltrano" "${root}/usr/bin/veltrano" SYMBOLIC)

set(share "${root}/usr/share")
file(MAKE_DIRECTORY "${share}/applications" "${share}/icons/hicolor/scalable/apps" "${share}/man/man1"
  "${share}/bash-completion/completions" "${share}/metainfo" "${share}/doc/${name}")
veltrano_desktop_entry("${share}/applications/veltrano.desktop" "veltrano %F")
file(COPY_FILE "${SOURCE}/assets/veltrano.svg" "${share}/icons/hicolor/scalable/apps/veltrano.svg")
compressed("${SOURCE}/assets/veltrano.1" "${share}/man/man1/veltrano.1.gz")
file(COPY_FILE "${COMPLETION}" "${share}/bash-completion/completions/veltrano")
file(COPY_FILE "${SOURCE}/assets/${appstream_id}.metainfo.xml" "${share}/metainfo/${appstream_id}.metainfo.xml")
file(COPY_FILE "${SOURCE}/assets/debian/copyright" "${share}/doc/${name}/copyright")
compressed("${SOURCE}/assets/debian/changelog" "${share}/doc/${name}/changelog.gz")

# Modes as dpkg expects them whatever the umask: folders and programs 755,
# everything else 644.
# (find: the links to the system's libraries lead nowhere inside the tree.)
run(find "${root}" -type d -exec chmod 755 {} +)
run(find "${root}" -type f -exec chmod 644 {} +)
run(chmod 755 "${root}/${program_dir}/veltrano")

# Dependencies: what the program links, computed by dpkg-shlibdeps ...
file(WRITE "${OUT}/package-work/debian/control" "Source: ${name}\n\nPackage: ${name}\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O "-e${root}/${program_dir}/veltrano"
  WORKING_DIRECTORY "${OUT}/package-work" RESULT_VARIABLE status OUTPUT_VARIABLE shlibs ERROR_VARIABLE why)
if(NOT status EQUAL 0 OR NOT shlibs MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${why}")
endif()
string(REPLACE ", " ";" depends "${CMAKE_MATCH_1}")
# ... and what it opens at run time, as the owning package's shlibs file asks.
foreach(soname ${run_time_libraries})
  execute_process(COMMAND dpkg-query -S "${LIBDIR}/${soname}" RESULT_VARIABLE status OUTPUT_VARIABLE owner)
  if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:,]+)(:[^:, ]+)?: ")
    message(FATAL_ERROR "No installed package owns ${LIBDIR}/${soname}")
  endif()
  set(package "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  set(dependency "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^(.*)\\.so\\.([0-9]+)$" "\\1 \\2" shlib_key "${soname}")
  execute_process(COMMAND dpkg-query --control-show "${package}" shlibs OUTPUT_VARIABLE shlib_lines
    RESULT_VARIABLE status ERROR_QUIET)
  string(REPLACE "\n" ";" shlib_lines "${shlib_lines}")
  foreach(line ${shlib_lines})
    string(FIND "${line}" "${shlib_key} " at)
    if(at EQUAL 0)
      string(LENGTH "${shlib_key} " skip)
      string(SUBSTRING "${line}" ${skip} -1 dependency)
      break()
    endif()
  endforeach()
  list(APPEND depends "${dependency}")
endforeach()
# The interface font the window asks for first.
list(APPEND depends fonts-inter)
list(REMOVE_DUPLICATES depends)
list(SORT depends)
string(REPLACE ";" ", " depends "${depends}")

# Installed-Size in KiB, as dpkg-gencontrol counts it: every file and link.
file(GLOB_RECURSE everything LIST_DIRECTORIES false "${root}/usr/*")
set(bytes 0)
set(md5sums "")
foreach(path ${everything})
  file(RELATIVE_PATH rel "${root}" "${path}")
  if(IS_SYMLINK "${path}")
    math(EXPR bytes "${bytes} + 1024")
    continue()
  endif()
  file(SIZE "${path}" size)
  math(EXPR bytes "${bytes} + (${size} + 1023) / 1024 * 1024")
  file(MD5 "${path}" sum)
  string(APPEND md5sums "${sum}  ${rel}\n")
endforeach()
math(EXPR installed_size "${bytes} / 1024")
file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")

file(WRITE "${root}/DEBIAN/control" "Package: ${name}
Version: ${VERSION}
Architecture: ${arch}
Maintainer: Veltrano maintainers <support@veltrano.example.com>
Installed-Size: ${installed_size}
Depends: ${depends}
Recommends: fonts-droid-fallback
Suggests: xdg-utils
Section: video
Priority: optional
Homepage: https://www.veltrano.example.com/
Description: desktop video converter for playback devices
 Veltrano converts video and audio files for phones, tablets, media players
 and TV boxes. Add files to the job list, give each one a profile made for a
 playback device (iPad, iPod, iPhone, Apple TV, or one you saved yourself),
 trim, crop, add picture effects or merge files, preview them in the built-in
 player, and convert the checked jobs one after another while watching the
 progress. Every output is checked against the limits of its device.
 .
 The same conversions run from the command line without a window
 (veltrano --convert), for scripts and many files at once.
")
file(CHMOD "${root}/DEBIAN/control" "${root}/DEBIAN/md5sums" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(deb "${OUT}/${name}_${VERSION}_${arch}.deb")
run(dpkg-deb --root-owner-group -Zxz --build "${root}" "${deb}")
file(REMOVE_RECURSE "${OUT}/package-work")
message(STATUS "Package: ${deb}")
