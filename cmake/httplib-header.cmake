# cpp-httplib as its whole header, from Debian's source package (scripts/setup fetches it with
# apt-get source, checked by apt against the signed archive): for the builds that cannot use the
# build machine's library (Windows, another architecture). Makes the INTERFACE target NAME.
function(tavro_httplib_from_source name)
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(source_cache $ENV{XDG_CACHE_HOME}/tavro/src)
  else()
    set(source_cache $ENV{HOME}/.cache/tavro/src)
  endif()
  file(GLOB header ${source_cache}/cpp-httplib-*/httplib.h)
  if(NOT header)
    message(FATAL_ERROR "cpp-httplib's source is missing under ${source_cache}: run scripts/setup")
  endif()
  list(GET header 0 header)
  file(COPY ${header} DESTINATION ${CMAKE_BINARY_DIR}/staged-httplib)
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/staged-httplib)
endfunction()
