# Both editions as WebAssembly pages in ${PROJECT_BINARY_DIR}/site: static
# files with relative links, to be put on any web server as they are.
set(RIMO_SITE_DIR ${PROJECT_BINARY_DIR}/site)
set(rimo_web_source ${PROJECT_SOURCE_DIR}/src/platform/web)

# Exceptions carry the game's failures; libc++ 13 needs a few C++20 fillers.
add_compile_options(-fexceptions "SHELL:-include ${rimo_web_source}/libcxx_compat.h")
add_link_options(-fexceptions)

add_subdirectory(src/console)
add_subdirectory(src/game)
add_subdirectory(src/platform/web)
add_subdirectory(src/platform/webdav)
add_subdirectory(src/editions)

file(GLOB rimo_site_files CONFIGURE_DEPENDS ${rimo_web_source}/site/*)
list(FILTER rimo_site_files EXCLUDE REGEX "\\.in$")
foreach(site_file ${rimo_site_files})
  get_filename_component(site_name ${site_file} NAME)
  configure_file(${site_file} ${RIMO_SITE_DIR}/${site_name} COPYONLY)
endforeach()
