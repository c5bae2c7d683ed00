# Run by `cmake --install <build> [--prefix DIR]` (VELTRANO_DIST and
# VELTRANO_ICON are set by the install rule). Copies the program folder laid out
# in the build into DIR (default ~/.local/opt/veltrano), writes DIR/Uninstall.txt
# naming what it installed, and adds the desktop menu entry and icon under
# $XDG_DATA_HOME for the uninstaller to remove.
#
# DIR must be new, empty, or an earlier Veltrano installation (one with its own
# Uninstall.txt). A file that was there before and that the earlier list does
# not name is the user's: it is neither overwritten nor listed.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "")
  # No --prefix: the same folder as tools/install.sh, for the user who installs.
  if("$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "No --prefix given and no HOME to install under: give --prefix DIR")
  endif()
  set(prefix "$ENV{HOME}/.local/opt/veltrano")
  message(STATUS "No --prefix given: installing into ${prefix}")
endif()
get_filename_component(prefix "${prefix}" ABSOLUTE)
# Uninstall.txt has one path a line and the desktop entry cannot carry a line
# break in a path: a folder name with a control character is refused.
string(ASCII 127 del)
foreach(code RANGE 1 31)
  string(ASCII ${code} control)
  string(FIND "${prefix}" "${control}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "Cannot install into a folder whose name holds a control character")
  endif()
endforeach()
string(FIND "${prefix}" "${del}" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "Cannot install into a folder whose name holds a control character")
endif()
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  set(root "$ENV{DESTDIR}${prefix}")
else()
  set(root "${prefix}")
endif()
foreach(required veltrano Upgrade Uninstall format.dat)
  if(NOT EXISTS "${VELTRANO_DIST}/${required}")
    message(FATAL_ERROR "${VELTRANO_DIST}/${required} is missing: build the target dist first")
  endif()
endforeach()

# What is in the folder already decides whether it may be installed into.
set(earlier "")
if(EXISTS "${root}" OR IS_SYMLINK "${root}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "${root} is not a folder")
  endif()
  execute_process(COMMAND ls -A WORKING_DIRECTORY "${root}" OUTPUT_VARIABLE present RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "Cannot read the folder ${root}")
  endif()
  if(NOT present STREQUAL "")
    set(header "")
    if(EXISTS "${root}/Uninstall.txt" AND NOT IS_DIRECTORY "${root}/Uninstall.txt")
      file(READ "${root}/Uninstall.txt" earlier)
      string(REPLACE "\r\n" "\n" earlier "${earlier}")
      string(FIND "${earlier}" "\n" end)
      string(SUBSTRING "${earlier}" 0 ${end} header)
    endif()
    # The header, perhaps after a UTF-8 byte order mark (three bytes).
    string(LENGTH "${header}" length)
    if(NOT header STREQUAL "Veltrano Uninstall" AND NOT (length EQUAL 21 AND header MATCHES "Veltrano Uninstall$"))
      message(FATAL_ERROR "${root} is not empty and holds no earlier Veltrano installation (no Uninstall.txt): "
                          "choose a new or empty folder")
    endif()
    message(STATUS "Installing over the earlier installation in ${root}")
  endif()
endif()

file(MAKE_DIRECTORY "${root}")
# The uninstaller and the upgrader see their folder with links resolved (the
# running executable's path); the list and the desktop entry must name it so.
if(root STREQUAL prefix)
  file(REAL_PATH "${prefix}" prefix)
  set(root "${prefix}")
endif()

# The program folder as docs/platform.md lays it out, and nothing else: the
# developer tools built beside it (veltrano-convert, veltrano-play) and what the
# user or the program made in the build's folder stay out.
include("${CMAKE_CURRENT_LIST_DIR}/program_files.cmake")
set(program_files ${veltrano_program_files} Upgrade Uninstall)
if(EXISTS "${VELTRANO_DIST}/Product.ini")
  list(APPEND program_files Product.ini) # a release's addresses and update key
endif()
file(GLOB libav RELATIVE "${VELTRANO_DIST}" "${VELTRANO_DIST}/LibAV/*")
list(SORT libav)
list(APPEND program_files ${libav})
set(program_folders LibAV data Merge Output Snapshot)

set(earlier_text "\n${earlier}\n")
set(files_text "")
set(kept "")
foreach(rel ${program_files})
  set(src "${VELTRANO_DIST}/${rel}")
  if(NOT EXISTS "${src}" AND NOT IS_SYMLINK "${src}")
    continue()
  endif()
  set(dst "${root}/${rel}")
  if(EXISTS "${dst}" OR IS_SYMLINK "${dst}")
    string(FIND "${earlier_text}" "\n${prefix}/${rel}\n" ours)
    if(ours EQUAL -1)
      string(APPEND kept "  ${rel}\n")
      continue()
    endif()
  endif()
  get_filename_component(reldir "${rel}" DIRECTORY)
  file(MAKE_DIRECTORY "${root}/${reldir}")
  # file(COPY) keeps the mode and copies links as links: LibAV keeps pointing
  # at the system's FFmpeg libraries.
  file(COPY "${src}" DESTINATION "${root}/${reldir}")
  if(NOT rel STREQUAL "Uninstall")
    string(APPEND files_text "${prefix}/${rel}\n")
  endif()
endforeach()
foreach(rel ${program_folders})
  file(MAKE_DIRECTORY "${root}/${rel}")
endforeach()
if(NOT kept STREQUAL "")
  message(STATUS "Left as they were (they were there before and are not Veltrano's):\n${kept}")
endif()

# Entries of the earlier list this install does not name again (files an update
# added, say) stay in the list: they are still Veltrano's.
set(own_lines "\n${files_text}${prefix}/Uninstall.txt\n${prefix}/Uninstall\n")
foreach(rel ${program_folders})
  string(APPEND own_lines "<DIR>${prefix}/${rel}\n")
endforeach()
string(APPEND own_lines "<DIR>${prefix}\n")
set(earlier_files "")
set(earlier_folders "")
string(FIND "${earlier}" "\n" end)
if(NOT end EQUAL -1)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${earlier}" ${end} -1 rest)
else()
  set(rest "")
endif()
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    set(line "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endif()
  string(FIND "${own_lines}" "\n${line}\n" again)
  if(line STREQUAL "" OR NOT again EQUAL -1)
    continue()
  endif()
  string(FIND "${line}" "<DIR>" dir_marker)
  string(FIND "${line}" "<SDIR>" sdir_marker)
  if(dir_marker EQUAL -1 AND sdir_marker EQUAL -1)
    string(APPEND earlier_files "${line}\n")
  else()
    string(APPEND earlier_folders "${line}\n")
  endif()
endwhile()

# Uninstall.txt: the files, the uninstaller's own two files last, then the
# folders deepest first and the program folder itself.
set(list_text "Veltrano Uninstall\n${files_text}${earlier_files}${prefix}/Uninstall.txt\n${prefix}/Uninstall\n")
string(APPEND list_text "${earlier_folders}")
set(reversed ${program_folders})
list(REVERSE reversed)
foreach(rel ${reversed})
  string(APPEND list_text "<DIR>${prefix}/${rel}\n")
endforeach()
string(APPEND list_text "<DIR>${prefix}\n")
file(WRITE "${root}/Uninstall.txt" "${list_text}")
message(STATUS "Installed: ${root} (Uninstall.txt lists it)")

# The desktop menu entry stands for the program in the list of installed programs.
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "DESTDIR set: no desktop entry written")
  return()
endif()
if(DEFINED ENV{XDG_DATA_HOME} AND IS_ABSOLUTE "$ENV{XDG_DATA_HOME}")
  set(data_home "$ENV{XDG_DATA_HOME}")
else()
  set(data_home "$ENV{HOME}/.local/share")
endif()

# A string value of a desktop entry: a backslash is written "\\" (the value
# holds no control character, refused above).
function(desktop_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
# One argument of Exec, quoted: inside the quotes " ` $ and \ take a backslash,
# a percent sign is doubled, and the string escape applies to the whole.
function(desktop_exec_arg out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "`" "\\`" value "${value}")
  string(REPLACE "$" "\\$" value "${value}")
  string(REPLACE "%" "%%" value "${value}")
  desktop_string(value "\"${value}\"")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

desktop_exec_arg(program_arg "${prefix}/veltrano")
string(FIND "${prefix}" "%" percent)
# %F: the files a file manager opens with the program ("Open with Veltrano").
if(percent EQUAL -1)
  set(exec "${program_arg} %F")
else()
  # GLib and KDE look for the program before they turn "%%" back into "%", so
  # they would not find it: the shell starts it, getting the path as its
  # argument $0 (never as part of the command it runs).
  desktop_exec_arg(script "exec \"$0\" \"$@\"")
  set(exec "/bin/sh -c ${script} ${program_arg} %F")
endif()
desktop_string(path_value "${prefix}")

file(MAKE_DIRECTORY "${data_home}/applications" "${data_home}/icons/hicolor/scalable/apps")
include("${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake")
veltrano_desktop_entry("${data_home}/applications/veltrano.desktop" "${exec}" "${path_value}")
file(COPY_FILE "${VELTRANO_ICON}" "${data_home}/icons/hicolor/scalable/apps/veltrano.svg")
message(STATUS "Desktop entry: ${data_home}/applications/veltrano.desktop")
