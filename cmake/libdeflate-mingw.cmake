# libdeflate's compressor for the Windows build, from Debian's source package (fetched once by
# scripts/setup into the user's cache): the compressor and the CRC, compiled with the cross compiler.
if(DEFINED ENV{XDG_CACHE_HOME})
  set(_tavro_source_cache $ENV{XDG_CACHE_HOME}/tavro/src)
else()
  set(_tavro_source_cache $ENV{HOME}/.cache/tavro/src)
endif()
file(GLOB _tavro_libdeflate_header ${_tavro_source_cache}/libdeflate-*/libdeflate.h)
if(NOT _tavro_libdeflate_header)
  message(FATAL_ERROR "libdeflate's source is missing under ${_tavro_source_cache}: run scripts/setup")
endif()
list(GET _tavro_libdeflate_header 0 _tavro_libdeflate_header)
get_filename_component(TAVRO_LIBDEFLATE_SOURCE ${_tavro_libdeflate_header} DIRECTORY)

enable_language(C)
add_library(tavro_libdeflate STATIC
  ${TAVRO_LIBDEFLATE_SOURCE}/lib/deflate_compress.c
  ${TAVRO_LIBDEFLATE_SOURCE}/lib/crc32.c
  ${TAVRO_LIBDEFLATE_SOURCE}/lib/utils.c
  ${TAVRO_LIBDEFLATE_SOURCE}/lib/x86/cpu_features.c)
target_include_directories(tavro_libdeflate PUBLIC ${TAVRO_LIBDEFLATE_SOURCE})
# Its own code: built as its authors do, without our warning flags.
target_compile_options(tavro_libdeflate PRIVATE -O2 -w)
