# Run at install time, from cmake/install.cmake: writes one menu entry from
# its template with the launcher's full path in its Exec line.
#   rimo_menu_template  the .desktop.in file
#   rimo_menu_dir       where the entry goes, relative to the prefix
#   rimo_programs_dir   where the launcher is installed, relative to the prefix
set(launcher "${CMAKE_INSTALL_PREFIX}/${rimo_programs_dir}/rimo-launch")
string(REGEX REPLACE "//+" "/" launcher "${launcher}")

# Exec quoting has its own escapes; a prefix that would need them is refused
# rather than written wrong.
if(launcher MATCHES "[\"`$%\n\\\\]")
  message(FATAL_ERROR "A menu entry cannot name the launcher ${launcher}")
elseif(launcher MATCHES "[^A-Za-z0-9/._+-]")
  set(launcher "\"${launcher}\"")
endif()

get_filename_component(entry_name "${rimo_menu_template}" NAME_WLE)
set(entry "${CMAKE_INSTALL_PREFIX}/${rimo_menu_dir}/${entry_name}")
message(STATUS "Installing: $ENV{DESTDIR}${entry}")
configure_file("${rimo_menu_template}" "$ENV{DESTDIR}${entry}" @ONLY NO_SOURCE_PERMISSIONS)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
