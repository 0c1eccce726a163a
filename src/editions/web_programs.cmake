# The two editions as pages: <edition>.js and <edition>.wasm beside the page
# of the same name. ASYNCIFY lets the game's blocking waits sleep in the
# page's event loop; these page functions are the ones that sleep.
set(rimo_sleeping_imports
    rimoJsRest rimoJsWaitForKey rimoJsSleepUntil rimoJsLoadFiles rimoJsCommitStaged rimoJsLockForSave)
list(JOIN rimo_sleeping_imports "," rimo_sleeping_list)

add_library(rimo_web_program STATIC web_run_program.cpp)
target_link_libraries(rimo_web_program PUBLIC rimo_settings rimo_web rimo_webdav_fetch)

set(rimo_title_vukerimo "RIMO VUKE-versio")
set(rimo_title_rimo "RIMO versio 1.0")
set(rimo_short_vukerimo "VUKE-RIMO")
set(rimo_short_rimo "RIMO")
set(rimo_seconds_vukerimo 120)
set(rimo_seconds_rimo 20)
foreach(edition vukerimo rimo)
  add_executable(${edition} ${edition}_main.cpp)
  target_link_libraries(${edition} PRIVATE rimo_web_program)
  set_target_properties(${edition} PROPERTIES
    SUFFIX .js
    RUNTIME_OUTPUT_DIRECTORY ${RIMO_SITE_DIR})
  target_link_options(${edition} PRIVATE
    -sASYNCIFY -sASYNCIFY_IMPORTS=[${rimo_sleeping_list}] -sASYNCIFY_STACK_SIZE=65536
    -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB
    -sEXPORTED_FUNCTIONS=[_main,_malloc,_free] -sEXPORTED_RUNTIME_METHODS=[UTF8ToString]
    -sDISABLE_EXCEPTION_CATCHING=0)
  # The page template, one per edition.
  set(RIMO_EDITION ${edition})
  set(RIMO_PAGE_TITLE ${rimo_title_${edition}})
  configure_file(${PROJECT_SOURCE_DIR}/src/platform/web/site/edition.html.in
                 ${RIMO_SITE_DIR}/${edition}.html @ONLY)
  # The manifest that installs the edition as an app of its own.
  set(RIMO_SHORT_NAME ${rimo_short_${edition}})
  set(RIMO_DESCRIPTION "Paina vasenta ja oikeaa nuolinäppäintä vuorotellen niin nopeasti kuin pystyt, ${rimo_seconds_${edition}} sekuntia. – A Finnish reaction game: press the left and right arrow keys in turn, as fast as you can, for ${rimo_seconds_${edition}} seconds.")
  configure_file(${PROJECT_SOURCE_DIR}/src/platform/web/site/edition.webmanifest.in
                 ${RIMO_SITE_DIR}/${edition}.webmanifest @ONLY)
endforeach()

# The class's board, one program for both editions (board.html?edition=...):
# the game's list screen over the shared folder, followed live.
add_executable(board board_main.cpp)
target_link_libraries(board PRIVATE rimo_board rimo_web rimo_webdav_fetch rimo_settings)
set_target_properties(board PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${RIMO_SITE_DIR})
target_link_options(board PRIVATE
  -sASYNCIFY -sASYNCIFY_IMPORTS=[rimoJsRest,rimoJsWaitForKey,rimoJsSleepUntil] -sASYNCIFY_STACK_SIZE=65536
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB
  -sEXPORTED_FUNCTIONS=[_main,_malloc,_free] -sEXPORTED_RUNTIME_METHODS=[UTF8ToString]
  -sDISABLE_EXCEPTION_CATCHING=0)
