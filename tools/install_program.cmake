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
# The folder must be the one asked for. CMake drops blanks at the end of
# --prefix before this script runs (it sees the command line only as typed) and
# takes a backslash for a folder separator: such names are refused, never
# turned into another folder.
string(FIND "${prefix}" "\\" backslash)
if(NOT backslash EQUAL -1)
  message(FATAL_ERROR "Cannot install into a folder whose name holds a backslash (CMake reads it as a separator): ${prefix}")
endif()
if(EXISTS "/proc/self/cmdline")
  file(READ "/proc/self/cmdline" typed HEX)
  # The arguments, each as hexadecimal text, one pair of digits a byte.
  set(args "")
  set(arg "")
  string(LENGTH "${typed}" typed_length)
  set(at 0)
  while(at LESS typed_length)
    string(SUBSTRING "${typed}" ${at} 2 byte)
    if(byte STREQUAL "00")
      list(APPEND args "${arg}")
      set(arg "")
    else()
      string(APPEND arg "${byte}")
    endif()
    math(EXPR at "${at} + 2")
  endwhile()
  # The value of "--prefix DIR" or "--prefix=DIR".
  string(HEX "--prefix" prefix_option)
  string(HEX "--prefix=" prefix_assign)
  string(LENGTH "${prefix_assign}" assign_length)
  set(asked "")
  set(take_next OFF)
  foreach(arg IN LISTS args)
    string(SUBSTRING "${arg}" 0 ${assign_length} arg_start)
    if(take_next)
      set(asked "${arg}")
      set(take_next OFF)
    elseif(arg STREQUAL prefix_option)
      set(take_next ON)
    elseif(arg_start STREQUAL prefix_assign)
      string(SUBSTRING "${arg}" ${assign_length} -1 asked)
    endif()
  endforeach()
  # A blank, tab or line end last (before any trailing slash).
  if(asked MATCHES "(20|09|0a|0d)(2f)*$")
    message(FATAL_ERROR "Cannot install into a folder whose name ends with a blank: CMake would drop it and "
                        "install into \"${prefix}\" instead")
  endif()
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
set(program_files veltrano Upgrade Uninstall format.dat Complete.wav Help.html data/oldfilm.dat
  data/splash.png data/splash@2x.png)
if(EXISTS "${VELTRANO_DIST}/Product.ini")
  list(APPEND program_files Product.ini) # a release's addresses and update key
endif()
file(GLOB libav RELATIVE "${VELTRANO_DIST}" "${VELTRANO_DIST}/LibAV/*")
list(SORT libav)
list(APPEND program_files ${libav})
set(program_folders LibAV data Merge Output Snapshot)

# The earlier list names the folder it was written in (its own entry
# "<folder>/Uninstall.txt"). The installation may have been moved since: what
# it names under that folder is read as standing where the list is now.
set(written_in "")
string(REGEX MATCH "\n(/[^\n]*)/Uninstall\\.txt\n" own "\n${earlier}\n")
set(own_folder "${CMAKE_MATCH_1}")
if(NOT own STREQUAL "" AND NOT own MATCHES "<S?DIR>")
  set(written_in "${own_folder}")
endif()
function(rebased out line)
  set(marker "")
  set(path "${line}")
  string(FIND "${line}" "<SDIR>" sdir_at)
  string(FIND "${line}" "<DIR>" dir_at)
  if(NOT sdir_at EQUAL -1)
    string(SUBSTRING "${line}" 0 6 marker)
    string(SUBSTRING "${line}" 6 -1 path)
  elseif(NOT dir_at EQUAL -1)
    string(SUBSTRING "${line}" 0 5 marker)
    string(SUBSTRING "${line}" 5 -1 path)
  endif()
  string(LENGTH "${written_in}/" under_length)
  if(written_in STREQUAL "" OR written_in STREQUAL prefix)
    set(${out} "${line}" PARENT_SCOPE)
  elseif(path STREQUAL written_in)
    set(${out} "${marker}${prefix}" PARENT_SCOPE)
  else()
    string(LENGTH "${path}" path_length)
    set(start "")
    if(path_length GREATER under_length)
      string(SUBSTRING "${path}" 0 ${under_length} start)
    endif()
    if(start STREQUAL "${written_in}/")
      string(SUBSTRING "${path}" ${under_length} -1 rest)
      set(${out} "${marker}${prefix}/${rest}" PARENT_SCOPE)
    else()
      set(${out} "${line}" PARENT_SCOPE)
    endif()
  endif()
endfunction()
# Takes the first line of the text in the variable text_var into line_var.
# (Lines are cut by hand: a CMake list would split a path at each ";".)
macro(take_line text_var line_var)
  string(FIND "${${text_var}}" "\n" take_end)
  if(take_end EQUAL -1)
    set(${line_var} "${${text_var}}")
    set(${text_var} "")
  else()
    string(SUBSTRING "${${text_var}}" 0 ${take_end} ${line_var})
    math(EXPR take_end "${take_end} + 1")
    string(SUBSTRING "${${text_var}}" ${take_end} -1 ${text_var})
  endif()
endmacro()
# The earlier list's lines after its header, each where it stands now.
set(earlier_lines "")
set(rest "${earlier}")
take_line(rest header)
while(NOT rest STREQUAL "")
  take_line(rest line)
  if(NOT line STREQUAL "")
    rebased(line "${line}")
    string(APPEND earlier_lines "${line}\n")
  endif()
endwhile()
set(earlier_text "\n${earlier_lines}")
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
set(rest "${earlier_lines}")
while(NOT rest STREQUAL "")
  take_line(rest line)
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

# The media types offered to "Open with": those of Add Folder's extensions.
set(mime_types "video/x-msvideo;video/avi;video/mpeg;video/x-mpeg2;video/x-ms-wmv;video/x-ms-asf;video/dvd;\
video/x-ms-vob;application/vnd.rn-realmedia;application/vnd.rn-realmedia-vbr;video/x-flv;video/quicktime;video/mp4;\
video/3gpp;video/3gpp2;video/x-matroska;video/webm;video/ogg;video/x-ogm+ogg;video/mp2t;video/x-nsv;audio/mpeg;\
audio/aac;audio/x-wav;audio/wav;audio/x-ms-wma;audio/flac;audio/x-flac;audio/mp4;audio/x-m4a;audio/midi;\
audio/x-matroska;audio/x-musepack;audio/x-ape;audio/ogg;audio/x-vorbis+ogg;audio/x-wavpack;audio/x-tta;audio/ac3;\
audio/vnd.dts;")

file(MAKE_DIRECTORY "${data_home}/applications" "${data_home}/icons/hicolor/scalable/apps")
file(WRITE "${data_home}/applications/veltrano.desktop"
"[Desktop Entry]
Type=Application
Version=1.4
Name=Veltrano
GenericName=Video Converter
Comment=Convert video and audio files for your devices
Exec=${exec}
Path=${path_value}
Icon=veltrano
Terminal=false
StartupNotify=true
Categories=AudioVideo;Video;AudioVideoEditing;
MimeType=${mime_types}
")
file(COPY_FILE "${VELTRANO_ICON}" "${data_home}/icons/hicolor/scalable/apps/veltrano.svg")
message(STATUS "Desktop entry: ${data_home}/applications/veltrano.desktop")
