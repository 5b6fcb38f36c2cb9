# The program starts itself as a worker to read camera RAW files and play metafiles, and a worker
# only decodes: the shell, OLE and the common dialogs, which cost a new process most of its start,
# are loaded when first called instead. With MSVC that is the linker's /DELAYLOAD; with MinGW-w64 a
# delay-import library is made from the toolchain's own import library at configure time.
#
# lc_delay_load_libraries(<out-variable> <dll names without .dll>...) sets <out-variable> to what to
# link instead of those import libraries.
function(lc_delay_load_libraries out)
  set(libraries)
  if(MSVC)
    foreach(dll IN LISTS ARGN)
      list(APPEND libraries ${dll} "-DELAYLOAD:${dll}.dll")
    endforeach()
    list(APPEND libraries delayimp)
  elseif(MINGW AND CMAKE_NM AND CMAKE_DLLTOOL)
    set(dir ${CMAKE_BINARY_DIR}/delay-load)
    file(MAKE_DIRECTORY ${dir})
    foreach(dll IN LISTS ARGN)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a
                      OUTPUT_VARIABLE implib OUTPUT_STRIP_TRAILING_WHITESPACE)
      execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${implib} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
      # Functions only: data cannot be delay-loaded.
      string(REGEX MATCHALL "[0-9a-fA-F]+ T [A-Za-z_][A-Za-z0-9_@]*" functions "${symbols}")
      list(TRANSFORM functions REPLACE "^[0-9a-fA-F]+ T " "")
      list(REMOVE_DUPLICATES functions)
      if(failed OR NOT functions)
        message(STATUS "${dll}.dll is loaded at start (its import library lists no functions)")
        list(APPEND libraries ${dll})
        continue()
      endif()
      list(JOIN functions "\n" exports)
      file(WRITE ${dir}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
      execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${dir}/${dll}.def --dllname ${dll}.dll
                              --output-delaylib ${dir}/lib${dll}-delay.a
                      RESULT_VARIABLE failed)
      if(failed)
        message(STATUS "${dll}.dll is loaded at start (no delay-import library could be made)")
        list(APPEND libraries ${dll})
      else()
        list(APPEND libraries ${dir}/lib${dll}-delay.a)
      endif()
    endforeach()
  else()
    set(libraries ${ARGN})
  endif()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()
