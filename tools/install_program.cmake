# Run by `cmake --install <build> --prefix DIR` (VELTRANO_DIST and VELTRANO_ICON
# are set by the install rule). Copies the program folder laid out in the build
# into DIR, writes DIR/Uninstall.txt naming everything it installed, and adds the
# desktop menu entry and icon under $XDG_DATA_HOME for the uninstaller to remove.
set(prefix "${CMAKE_INSTALL_PREFIX}")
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

# What the user or the program made in the build's folder is not part of the program.
set(skip_files veltrano-convert Setup.ini User.ini Update.dat Uninstall.txt)
set(skip_trees Update Output Merge Snapshot)

file(MAKE_DIRECTORY "${root}")
# The uninstaller and the upgrader see their folder with links resolved (the
# running executable's path); the list and the desktop entry must name it so.
if(root STREQUAL prefix)
  file(REAL_PATH "${prefix}" prefix)
  set(root "${prefix}")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${VELTRANO_DIST}" "${VELTRANO_DIST}/*")
list(SORT entries)
set(files)
set(folders)
foreach(rel ${entries})
  string(REGEX REPLACE "/.*" "" top "${rel}")
  get_filename_component(name "${rel}" NAME)
  if(rel IN_LIST skip_files)
    continue()
  endif()
  if(top IN_LIST skip_trees AND NOT rel STREQUAL top)
    continue()
  endif()
  if(top STREQUAL "Update")
    continue()
  endif()
  set(src "${VELTRANO_DIST}/${rel}")
  get_filename_component(reldir "${rel}" DIRECTORY)
  if(IS_DIRECTORY "${src}" AND NOT IS_SYMLINK "${src}")
    file(MAKE_DIRECTORY "${root}/${rel}")
    list(APPEND folders "${rel}")
  else()
    # file(COPY) keeps the mode and copies links as links: LibAV keeps pointing
    # at the system's FFmpeg libraries.
    file(COPY "${src}" DESTINATION "${root}/${reldir}")
    list(APPEND files "${rel}")
  endif()
endforeach()

# Uninstall.txt: the files, the uninstaller's own two files last, then the
# folders deepest first and the program folder itself.
set(list_text "Veltrano Uninstall\n")
foreach(rel ${files})
  if(NOT rel STREQUAL "Uninstall")
    string(APPEND list_text "${prefix}/${rel}\n")
  endif()
endforeach()
string(APPEND list_text "${prefix}/Uninstall.txt\n${prefix}/Uninstall\n")
list(REVERSE folders)
foreach(rel ${folders})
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
string(CONCAT mime
  "video/mp4;video/x-msvideo;video/x-flv;video/x-matroska;video/quicktime;video/mpeg;video/x-ms-wmv;video/x-ms-asf;"
  "video/webm;video/3gpp;video/3gpp2;video/ogg;video/mp2t;video/vnd.rn-realvideo;video/dv;"
  "audio/mpeg;audio/x-wav;audio/x-ms-wma;audio/aac;audio/mp4;audio/ogg;audio/flac;audio/x-flac;audio/ac3;"
  "audio/x-aiff;audio/amr;")
file(MAKE_DIRECTORY "${data_home}/applications" "${data_home}/icons/hicolor/scalable/apps")
file(WRITE "${data_home}/applications/veltrano.desktop"
"[Desktop Entry]
Type=Application
Version=1.5
Name=Veltrano
GenericName=Video Converter
Comment=Convert video and audio files for your devices
Exec=\"${prefix}/veltrano\"
Path=${prefix}
Icon=veltrano
Terminal=false
StartupNotify=true
Categories=AudioVideo;Video;AudioVideoEditing;
MimeType=${mime}
")
file(COPY_FILE "${VELTRANO_ICON}" "${data_home}/icons/hicolor/scalable/apps/veltrano.svg")
message(STATUS "Desktop entry: ${data_home}/applications/veltrano.desktop")
