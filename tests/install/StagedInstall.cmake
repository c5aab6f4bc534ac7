# The install rules as a user runs them: `cmake --install BUILD --prefix P`
# with DESTDIR set to a scratch folder, for several prefixes; checks where the
# plugin module and jtinfo land, and that nothing else is installed.
#   cmake -DBUILD=<build> -DSTAGE=<scratch> -DPLUGIN_DIRNAME=osgPlugins-<v>
#         -DMULTIARCH=<x86_64-linux-gnu or empty> -P StagedInstall.cmake
if(EXISTS "/etc/debian_version" AND NOT MULTIARCH STREQUAL "")
  set(_usr_libdir "lib/${MULTIARCH}")
else()
  set(_usr_libdir "lib")
endif()
# prefix | expected plugin folder (relative to the prefix)
set(_cases "/usr|${_usr_libdir}" "/opt/jt reader|lib" "/usr/local|lib")
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _prefix)
  list(GET _parts 1 _libdir)
  file(REMOVE_RECURSE "${STAGE}")
  set(ENV{DESTDIR} "${STAGE}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${_prefix}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cmake --install --prefix ${_prefix} failed (${_rc}): ${_out}${_err}")
  endif()
  set(_want "${STAGE}${_prefix}/${_libdir}/${PLUGIN_DIRNAME}/osgdb_jt.so" "${STAGE}${_prefix}/bin/jtinfo")
  file(GLOB_RECURSE _got LIST_DIRECTORIES false "${STAGE}/*")
  list(SORT _want)
  list(SORT _got)
  if(NOT _got STREQUAL _want)
    message(FATAL_ERROR "prefix ${_prefix}: installed\n  ${_got}\nexpected\n  ${_want}")
  endif()
  message(STATUS "prefix ${_prefix}: ${_got}")
endforeach()
file(REMOVE_RECURSE "${STAGE}")
