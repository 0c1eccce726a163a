# Both editions as WebAssembly pages in ${PROJECT_BINARY_DIR}/site: static
# files with relative links, to be put on any web server as they are.
set(RIMO_SITE_DIR ${PROJECT_BINARY_DIR}/site)
set(rimo_web_source ${PROJECT_SOURCE_DIR}/src/platform/web)

# Exceptions carry the game's failures; libc++ 13 needs a few C++20 fillers.
add_compile_options(-fexceptions "SHELL:-include ${rimo_web_source}/libcxx_compat.h")
add_link_options(-fexceptions)

include(cmake/generators.cmake)
add_subdirectory(src)

file(GLOB rimo_site_files CONFIGURE_DEPENDS ${rimo_web_source}/site/*)
list(FILTER rimo_site_files EXCLUDE REGEX "\\.in$")
foreach(site_file ${rimo_site_files})
  get_filename_component(site_name ${site_file} NAME)
  configure_file(${site_file} ${RIMO_SITE_DIR}/${site_name} COPYONLY)
endforeach()

# The site's icons, by the desktop's icon generator.
set(rimo_site_icons)
foreach(edition vukerimo rimo)
  foreach(size 32 192 512 svg)
    if(size STREQUAL "svg")
      set(icon ${RIMO_SITE_DIR}/${edition}.svg)
    else()
      set(icon ${RIMO_SITE_DIR}/${edition}-${size}.png)
    endif()
    add_custom_command(OUTPUT ${icon} COMMAND ${RIMO_icon_gen_COMMAND} ${edition} ${size} ${icon}
                       DEPENDS icon_gen VERBATIM)
    list(APPEND rimo_site_icons ${icon})
  endforeach()
endforeach()

# The index, each edition's page and its manifest (the app of its own), and
# each edition's board's manifest, with the editions' settings, by
# site_settings_gen.
set(rimo_site_pages)
foreach(page "-:index.html.in:index.html" "vukerimo:edition.html.in:vukerimo.html"
        "vukerimo:edition.webmanifest.in:vukerimo.webmanifest" "rimo:edition.html.in:rimo.html"
        "rimo:edition.webmanifest.in:rimo.webmanifest"
        "vukerimo:board.webmanifest.in:board-vukerimo.webmanifest"
        "rimo:board.webmanifest.in:board-rimo.webmanifest")
  string(REPLACE ":" ";" page ${page})
  list(GET page 0 edition)
  list(GET page 1 template)
  list(GET page 2 output)
  add_custom_command(OUTPUT ${RIMO_SITE_DIR}/${output}
    COMMAND ${RIMO_site_settings_gen_COMMAND} ${edition} ${rimo_web_source}/site/${template}
            ${RIMO_SITE_DIR}/${output}
    DEPENDS site_settings_gen ${rimo_web_source}/site/${template}
    VERBATIM)
  list(APPEND rimo_site_pages ${RIMO_SITE_DIR}/${output})
endforeach()

# The service worker names every file of the site and their hash, so it is
# written after everything else.
add_custom_target(rimo_site_worker ALL
  COMMAND ${CMAKE_COMMAND} -DSITE_DIR=${RIMO_SITE_DIR}
          -DTEMPLATE=${rimo_web_source}/site/rimo_sw.js.in -P ${PROJECT_SOURCE_DIR}/cmake/site_worker.cmake
  DEPENDS ${rimo_site_icons} ${rimo_site_pages} ${rimo_web_source}/site/rimo_sw.js.in
  VERBATIM)
add_dependencies(rimo_site_worker vukerimo rimo board)
