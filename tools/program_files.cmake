# What a program folder holds, for every step that lays one out or copies one:
# tools/layout_dist.cmake (the build's dist folder), tools/install_program.cmake
# (an install of the user's) and tools/package_deb.cmake (the Debian package).

# The converter and the files it reads, relative to the program folder.
set(veltrano_program_files veltrano format.dat Complete.wav Help.html data/oldfilm.dat data/splash.png
  data/splash@2x.png)
# The libraries LibAV links to, by the names the engine opens them under
# (src/engine/loader.cpp): lib<name>.so.<major>.
set(veltrano_libav_libraries avutil swresample swscale avcodec avformat avfilter)
