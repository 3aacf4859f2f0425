# kestrune_autostart_dir(PREFIX OVERRIDE OUT): the folder the XDG autostart
# entry goes to for the install prefix PREFIX.
#
# Desktop sessions read autostart entries from $XDG_CONFIG_DIRS/autostart,
# /etc/xdg/autostart when it is unset (as it is on Debian's desktops): none
# reads /usr/local/etc/xdg, so the prefixes /usr and /usr/local both put the
# entry in /etc/xdg/autostart. Any other prefix keeps it under itself
# (PREFIX/etc/xdg/autostart), for a session told of it. A non-empty
# OVERRIDE (the cache variable KESTRUNE_AUTOSTART_DIR) is the folder,
# relative to the prefix unless absolute.
function(kestrune_autostart_dir prefix override out)
  cmake_path(SET prefix NORMALIZE "${prefix}/")
  if(NOT override STREQUAL "")
    cmake_path(ABSOLUTE_PATH override BASE_DIRECTORY "${prefix}" NORMALIZE OUTPUT_VARIABLE dir)
  elseif(prefix STREQUAL "/usr/" OR prefix STREQUAL "/usr/local/")
    set(dir /etc/xdg/autostart)
  else()
    set(dir "${prefix}etc/xdg/autostart")
  endif()
  string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()
