# The desktop menu entry of Veltrano, one text for every way it is installed:
# tools/install_program.cmake (a program folder of the user's, started by its
# full path) and tools/package_deb.cmake (the Debian package, started as
# `veltrano` from the PATH). Its id, veltrano.desktop, is the one the AppStream
# file assets/com.example.veltrano.metainfo.xml names as its launchable.
#
# veltrano_desktop_entry(FILE EXEC [PATH]): writes FILE with the given Exec
# value (already quoted as the desktop entry standard wants) and, when given, a
# Path value (already escaped as a string).
function(veltrano_desktop_entry file exec)
  # The media types offered to "Open with": those of Add Folder's extensions.
  set(mime_types "video/x-msvideo;video/avi;video/mpeg;video/x-mpeg2;video/x-ms-wmv;video/x-ms-asf;video/dvd;\
video/x-ms-vob;application/vnd.rn-realmedia;application/vnd.rn-realmedia-vbr;video/x-flv;video/quicktime;video/mp4;\
video/3gpp;video/3gpp2;video/x-matroska;video/webm;video/ogg;video/x-ogm+ogg;video/mp2t;video/x-nsv;audio/mpeg;\
audio/aac;audio/x-wav;audio/wav;audio/x-ms-wma;audio/flac;audio/x-flac;audio/mp4;audio/x-m4a;audio/midi;\
audio/x-matroska;audio/x-musepack;audio/x-ape;audio/ogg;audio/x-vorbis+ogg;audio/x-wavpack;audio/x-tta;audio/ac3;\
audio/vnd.dts;")
  set(path_line "")
  if(ARGC GREATER 2)
    set(path_line "Path=${ARGV2}\n")
  endif()
  file(WRITE "${file}"
"[Desktop Entry]
Type=Application
Version=1.4
Name=Veltrano
GenericName=Video Converter
Comment=Convert video and audio files for your devices
Exec=${exec}
${path_line}Icon=veltrano
Terminal=false
StartupNotify=true
Categories=AudioVideo;Video;AudioVideoEditing;
Keywords=convert;converter;transcode;video;audio;iPad;iPod;iPhone;
MimeType=${mime_types}
")
endfunction()
