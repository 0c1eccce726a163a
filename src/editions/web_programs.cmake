# The two editions as pages: <edition>.js and <edition>.wasm beside the page
# of the same name. ASYNCIFY lets the game's blocking waits sleep in the
# page's event loop; the functions that sleep are the EM_ASYNC_JS ones,
# which Emscripten knows by that.

add_library(rimo_web_program STATIC web_run_program.cpp)
target_link_libraries(rimo_web_program PUBLIC rimo_settings rimo_web rimo_webdav_fetch)

foreach(edition vukerimo rimo)
  add_executable(${edition} ${edition}_main.cpp)
  target_link_libraries(${edition} PRIVATE rimo_web_program)
  set_target_properties(${edition} PROPERTIES
    SUFFIX .js
    RUNTIME_OUTPUT_DIRECTORY ${RIMO_SITE_DIR})
  target_link_options(${edition} PRIVATE
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
    -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB
    -sEXPORTED_FUNCTIONS=[_main,_malloc,_free] -sEXPORTED_RUNTIME_METHODS=[UTF8ToString]
    -sDISABLE_EXCEPTION_CATCHING=0)
endforeach()

# The class's board, one program for both editions (board.html?edition=...):
# the game's list screen over the shared folder, followed live.
add_executable(board board_main.cpp)
target_link_libraries(board PRIVATE rimo_board rimo_web rimo_webdav_fetch rimo_settings)
set_target_properties(board PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${RIMO_SITE_DIR})
target_link_options(board PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB
  -sEXPORTED_FUNCTIONS=[_main,_malloc,_free] -sEXPORTED_RUNTIME_METHODS=[UTF8ToString]
  -sDISABLE_EXCEPTION_CATCHING=0)
