# Writes the site's service worker: the site's files with the SHA-256 of
# each, and a hash of all of them, so that any change to the site makes a
# new worker, which keeps only the very files it was written for.
#   cmake -DSITE_DIR=... -DTEMPLATE=... -P site_worker.cmake
file(GLOB names RELATIVE ${SITE_DIR} ${SITE_DIR}/*.html ${SITE_DIR}/*.js ${SITE_DIR}/*.wasm
     ${SITE_DIR}/*.css ${SITE_DIR}/*.webmanifest ${SITE_DIR}/*.png ${SITE_DIR}/*.svg)
list(REMOVE_ITEM names rimo_sw.js)
list(SORT names)
set(all "")
set(quoted "")
foreach(name ${names})
  file(SHA256 ${SITE_DIR}/${name} hash)
  string(APPEND all "${name} ${hash}\n")
  list(APPEND quoted "[\"${name}\", \"${hash}\"]")
endforeach()
string(SHA256 RIMO_SITE_HASH "${all}")
string(SUBSTRING ${RIMO_SITE_HASH} 0 16 RIMO_SITE_HASH)
list(JOIN quoted ", " RIMO_SITE_FILES)
configure_file(${TEMPLATE} ${SITE_DIR}/rimo_sw.js @ONLY)
