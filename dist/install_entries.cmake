# Run by `cmake --install` after the program is installed (dist/CMakeLists.txt
# sets the KESTRUNE_* inputs): the desktop entry, the autostart entry, the
# user unit and the manual page, each naming the files where this install
# puts them (the prefix cmake --install is given, else the configured one),
# installed and said where.
include(${KESTRUNE_SOURCE_DIR}/autostart_dir.cmake)

set(prefix "${CMAKE_INSTALL_PREFIX}")
kestrune_autostart_dir("${prefix}" "${KESTRUNE_AUTOSTART_DIR}" autostart_dir)
foreach(dir BINDIR DATADIR MANDIR)
  cmake_path(ABSOLUTE_PATH KESTRUNE_${dir} BASE_DIRECTORY "${prefix}" NORMALIZE
             OUTPUT_VARIABLE ${dir})
endforeach()
# lib/, not the multiarch library folder: where systemd looks for user units.
set(unit_dir "${prefix}/lib/systemd/user")
cmake_path(NORMAL_PATH unit_dir)

set(made ${KESTRUNE_ENTRIES_DIR})
file(MAKE_DIRECTORY ${made}/applications ${made}/autostart)
set(KESTRUNE_BINARY "${BINDIR}/kestrune")
# The menu's entry starts the device, or brings the running one forward;
# the login's starts it in the background. The user unit is the login's
# too, for who enables it instead of the autostart entry.
set(KESTRUNE_EXEC "${KESTRUNE_BINARY} ${KESTRUNE_PROFILE}")
configure_file(${KESTRUNE_SOURCE_DIR}/kestrune.desktop.in ${made}/applications/kestrune.desktop
               @ONLY)
set(KESTRUNE_EXEC "${KESTRUNE_BINARY} ${KESTRUNE_PROFILE} --background")
configure_file(${KESTRUNE_SOURCE_DIR}/kestrune.desktop.in ${made}/autostart/kestrune.desktop
               @ONLY)
configure_file(${KESTRUNE_SOURCE_DIR}/kestrune.service.in ${made}/kestrune.service @ONLY)
# The manual page, its OPTIONS section from the program's --help.
execute_process(
  COMMAND "${KESTRUNE_PYTHON}" ${KESTRUNE_SOURCE_DIR}/make_man.py "${KESTRUNE_BUILT_BINARY}"
          ${KESTRUNE_SOURCE_DIR}/kestrune.1.in ${made}/kestrune.1 "${KESTRUNE_PROFILE}"
          "${autostart_dir}" "${unit_dir}"
  COMMAND_ERROR_IS_FATAL ANY)

file(INSTALL ${made}/applications/kestrune.desktop DESTINATION "${DATADIR}/applications")
file(INSTALL ${made}/autostart/kestrune.desktop DESTINATION "${autostart_dir}")
file(INSTALL ${made}/kestrune.service DESTINATION "${unit_dir}")
file(INSTALL ${made}/kestrune.1 DESTINATION "${MANDIR}/man1")

# Where a session would not find them, the install says so.
if(NOT autostart_dir STREQUAL "/etc/xdg/autostart")
  cmake_path(GET autostart_dir PARENT_PATH config_dir)
  message(STATUS "kestrune: desktop sessions read ${autostart_dir} only when "
                 "XDG_CONFIG_DIRS names ${config_dir}")
endif()
if(NOT unit_dir MATCHES "^/usr(/local)?/lib/systemd/user$")
  message(STATUS "kestrune: systemd does not look in ${unit_dir}; "
                 "systemctl --user link ${unit_dir}/kestrune.service makes it a user unit")
endif()
