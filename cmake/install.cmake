# Installing like a desktop game: the two programs, a launcher that starts
# them in the per-user data directory, a menu entry and icons for each, the
# manual page, the changelogs, the copyright file and the software-centre
# metadata; `cpack -G DEB` packs the same files for Debian.
if(NOT RIMO_BUILD_PROGRAMS)
  return()
endif()

include(GNUInstallDirs)

set(rimo_editions vukerimo rimo)
set(rimo_icon_sizes 32 48 64 128 256)
set(rimo_data_source ${PROJECT_SOURCE_DIR}/data)
set(rimo_data_build ${PROJECT_BINARY_DIR}/data)

# The project's address and home page, for the package's maintainer, the
# copyright file, the changelog and the software-centre metadata: set them
# here once the project has them. Until then nothing names one: a file that
# would leave the field out, and the package is maintained by whoever builds
# it (DEBFULLNAME and DEBEMAIL, as Debian's own tools take them).
set(RIMO_PROJECT_CONTACT_EMAIL "")
set(RIMO_PROJECT_URL "")
# A picture of the game on the web, for the software centre.
set(RIMO_SCREENSHOT_URL "")
set(RIMO_COPYRIGHT_HOLDER "The RIMO developers")
set(RIMO_APPSTREAM_ID io.github.rimo.Rimo)
if(RIMO_PROJECT_CONTACT_EMAIL)
  set(RIMO_PROJECT_CONTACT "${RIMO_COPYRIGHT_HOLDER} <${RIMO_PROJECT_CONTACT_EMAIL}>")
else()
  set(RIMO_PROJECT_CONTACT "")
endif()
# The date of this version, for the Debian changelog and the release list.
set(RIMO_RELEASE_DATE 2026-12-25)
set(RIMO_RELEASE_DATE_RFC2822 "Fri, 25 Dec 2026 12:00:00 +0000")

# Debian Policy puts games in /usr/games, and Debian's PATH has /usr/games and
# /usr/local/games; a prefix of one's own keeps them in bin. The prefix is
# known only at install time (cmake --install --prefix, CPack), so the
# directory is a variable of the install script.
install(CODE [[
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/*$")
    set(rimo_programs_dir games)
  else()
    set(rimo_programs_dir bin)
  endif()]])
install(TARGETS ${rimo_editions} RUNTIME DESTINATION "\${rimo_programs_dir}")
install(PROGRAMS ${rimo_data_source}/rimo-launch.sh
        DESTINATION "\${rimo_programs_dir}" RENAME rimo-launch)

# The icons, by icon_gen (cmake/generators.cmake).

set(rimo_generated_data)
foreach(edition ${rimo_editions})
  foreach(size ${rimo_icon_sizes} svg)
    if(size STREQUAL "svg")
      set(icon_dir icons/hicolor/scalable/apps)
      set(icon_file ${edition}.svg)
    else()
      set(icon_dir icons/hicolor/${size}x${size}/apps)
      set(icon_file ${edition}.png)
    endif()
    set(icon ${rimo_data_build}/${icon_dir}/${icon_file})
    add_custom_command(
      OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${rimo_data_build}/${icon_dir}
      COMMAND ${RIMO_icon_gen_COMMAND} ${edition} ${size} ${icon}
      DEPENDS icon_gen
      COMMENT "Drawing ${icon_dir}/${icon_file}"
      VERBATIM)
    list(APPEND rimo_generated_data ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${icon_dir})
  endforeach()
endforeach()

# One page for both programs; Debian wants manual pages compressed, and
# gzip -n keeps the package reproducible.
find_program(RIMO_GZIP gzip REQUIRED)
set(man_page ${rimo_data_build}/man/rimo.6)
add_custom_command(
  OUTPUT ${man_page}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${rimo_data_source}/man/rimo.6 ${man_page}
  COMMAND ${RIMO_GZIP} -9nf ${man_page}
  DEPENDS ${rimo_data_source}/man/rimo.6
  VERBATIM)
list(APPEND rimo_generated_data ${man_page}.gz)
# Debian Policy prefers links to .so requests for a page of several names.
file(MAKE_DIRECTORY ${rimo_data_build}/man)
set(man_links)
foreach(name vukerimo rimo-launch)
  file(CREATE_LINK rimo.6.gz ${rimo_data_build}/man/${name}.6.gz SYMBOLIC)
  list(APPEND man_links ${rimo_data_build}/man/${name}.6.gz)
endforeach()
install(FILES ${man_page}.gz ${man_links} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The project's changelog as changelog.gz, and the copyright file with the
# licence from LICENSE. The package's own changelog.Debian.gz names its
# maintainer, known only when cpack runs (cmake/package_maintainer.cmake).
set(RIMO_COPYRIGHT_UPSTREAM_FIELDS "")
if(RIMO_PROJECT_CONTACT)
  string(APPEND RIMO_COPYRIGHT_UPSTREAM_FIELDS "\nUpstream-Contact: ${RIMO_PROJECT_CONTACT}")
endif()
if(RIMO_PROJECT_URL)
  string(APPEND RIMO_COPYRIGHT_UPSTREAM_FIELDS "\nSource: ${RIMO_PROJECT_URL}")
endif()
# The licence's text as a copyright file's field holds it: indented, and an
# empty line as a lone dot.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE rimo_licence)
string(FIND "${rimo_licence}" "Permission is hereby granted" rimo_licence_start)
string(SUBSTRING "${rimo_licence}" ${rimo_licence_start} -1 rimo_licence)
string(STRIP "${rimo_licence}" rimo_licence)
string(REPLACE "\n\n" "\n.\n" rimo_licence "${rimo_licence}")
string(REPLACE "\n" "\n " RIMO_EXPAT_TEXT " ${rimo_licence}")
configure_file(${rimo_data_source}/debian/copyright.in ${rimo_data_build}/doc/copyright @ONLY)
add_custom_command(
  OUTPUT ${rimo_data_build}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${rimo_data_build}/doc/changelog
  COMMAND ${RIMO_GZIP} -9nf ${rimo_data_build}/doc/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  VERBATIM)
list(APPEND rimo_generated_data ${rimo_data_build}/doc/changelog.gz)
install(FILES ${rimo_data_build}/doc/changelog.gz ${rimo_data_build}/doc/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${rimo_data_source}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME rimo)

# What a software centre lists: one component for both programs.
# The home page, the address and the screenshot appear once the project has
# them.
set(RIMO_METAINFO_CONTACT "")
if(RIMO_PROJECT_URL)
  string(APPEND RIMO_METAINFO_CONTACT "\n  <url type=\"homepage\">${RIMO_PROJECT_URL}</url>")
endif()
if(RIMO_PROJECT_CONTACT_EMAIL)
  string(APPEND RIMO_METAINFO_CONTACT
         "\n  <update_contact>${RIMO_PROJECT_CONTACT_EMAIL}</update_contact>")
endif()
set(RIMO_METAINFO_SCREENSHOTS "")
if(RIMO_SCREENSHOT_URL)
  file(READ ${rimo_data_source}/metainfo-screenshots.xml.in RIMO_METAINFO_SCREENSHOTS)
  string(CONFIGURE "\n${RIMO_METAINFO_SCREENSHOTS}" RIMO_METAINFO_SCREENSHOTS @ONLY)
  string(STRIP "${RIMO_METAINFO_SCREENSHOTS}" RIMO_METAINFO_SCREENSHOTS)
  set(RIMO_METAINFO_SCREENSHOTS "\n  ${RIMO_METAINFO_SCREENSHOTS}")
endif()
set(metainfo ${rimo_data_build}/metainfo/${RIMO_APPSTREAM_ID}.metainfo.xml)
configure_file(${rimo_data_source}/rimo.metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

add_custom_target(rimo_install_data ALL DEPENDS ${rimo_generated_data})

# The menu entries name the launcher by its full path, so they work from any
# prefix; that is known only at install time (cmake --install --prefix, CPack).
foreach(edition ${rimo_editions})
  install(CODE "
    set(rimo_menu_template \"${rimo_data_source}/${edition}.desktop.in\")
    set(rimo_menu_dir \"${CMAKE_INSTALL_DATAROOTDIR}/applications\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/install_menu_entry.cmake\")")
endforeach()

set(CPACK_PACKAGE_NAME rimo)
set(CPACK_PACKAGE_VENDOR RIMO)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reaction game: press the arrow keys in turn")
# Debian shows the long description's lines as they stand here.
set(CPACK_PACKAGE_DESCRIPTION
    "A one-player reaction game in Finnish: press the left and right arrow keys
in strict alternation while the time runs, with a rising tone for every point
if the sound is on, then type a name for the list of best results.
The vukerimo program gives two minutes, rimo twenty seconds. Started from the
menu, they keep their score files in ~/.local/share/rimo.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RIMO_PROJECT_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
if(RIMO_PROJECT_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${RIMO_PROJECT_URL}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
# At cpack time: the maintainer when the project has no address, and the
# package's changelog signed by the maintainer.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_maintainer.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_changelog.cmake)
set(CPACK_RIMO_CHANGELOG_TEMPLATE ${rimo_data_source}/debian/changelog.in)
set(CPACK_RIMO_RELEASE_DATE_RFC2822 "${RIMO_RELEASE_DATE_RFC2822}")
set(CPACK_RIMO_VERSION "${PROJECT_VERSION}")
set(CPACK_RIMO_DOC_DIR "${CMAKE_INSTALL_DOCDIR}")
include(CPack)
