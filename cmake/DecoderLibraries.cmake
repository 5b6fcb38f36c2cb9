# The decoders of the newer formats and colour management, found as imported targets:
#   LC::webp   libwebp with libwebpdemux (animation) and libsharpyuv
#   LC::spng   libspng with zlib                        (defines SPNG_STATIC)
#   LC::gif    giflib
#   LC::lcms2  lcms2                                    (defines CMS_NO_REGISTER_KEYWORD=1)
#   LC::jxl    libjxl with its thread pool, its colour management (on LC::lcms2), highway and brotli
#              (defines JXL_STATIC_DEFINE, JXL_THREADS_STATIC_DEFINE, JXL_CMS_STATIC_DEFINE)
#   LC::turbojpeg  libjpeg-turbo's TurboJPEG API (lossless turns of JPEG files), beside JPEG::JPEG
#   LC::dav1d  dav1d, the AV1 decoder, for AVIF sequences
#   LC::heif   libheif's headers only: the program loads libheif.dll (LGPL-3.0) with LoadLibrary on
#              first use, so start-up does not pay for it; LC_HEIF_DLLS lists the DLLs that go
#              beside the program (libheif's and libde265's).
#   LC::raw    LibRaw's headers only: its worker process loads libraw.dll (LGPL-2.1 or CDDL-1.0) from
#              the program's folder; RAW_DLL is that DLL, copied beside the program with libheif's.
# Each library is found through <NAME>_INCLUDE_DIR and <NAME>_LIBRARY cache variables: here
# scripts/deps.sh writes them all into build/deps/libraries.cmake, which scripts/setup.sh hands to
# CMake with -C; on Windows the searches find vcpkg's ports (libjpeg-turbo libwebp libspng giflib lcms
# libjxl libheif libde265 dav1d) through its toolchain file.
# lc_decoder_notices() packages every library's licence files in licenses/<library>/.

# lc_find_library(<VAR> <header> <names...>): <VAR>_INCLUDE_DIR and <VAR>_LIBRARY, or a clear stop.
function(lc_find_library var header)
  find_path(${var}_INCLUDE_DIR ${header})
  find_library(${var}_LIBRARY NAMES ${ARGN})
  if(NOT ${var}_INCLUDE_DIR OR NOT ${var}_LIBRARY)
    message(FATAL_ERROR "${var} not found (${header}, ${ARGN}): set ${var}_INCLUDE_DIR and ${var}_LIBRARY "
                        "(scripts/setup.sh builds it into build/deps)")
  endif()
endfunction()

# lc_import(<target> <VAR> [DEFINES ...] [LINK ...]): a static imported target of a found library.
function(lc_import target var)
  cmake_parse_arguments(arg "" "" "DEFINES;LINK" ${ARGN})
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${${var}_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${${var}_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${arg_LINK}")
endfunction()

# lc_find_extra(<VAR> <names...>): one more library of a package whose headers are already found.
function(lc_find_extra var)
  find_library(${var} NAMES ${ARGN})
  if(NOT ${var})
    message(FATAL_ERROR "${var} not found (${ARGN}): set ${var}")
  endif()
endfunction()

# The decoders link statically: prefer a static zlib where both kinds are installed.
find_library(ZLIB_LIBRARY NAMES libz.a zlibstatic zlib z)
find_package(ZLIB REQUIRED)

lc_find_library(WEBP webp/decode.h webp libwebp)
lc_find_extra(WEBPDEMUX_LIBRARY webpdemux libwebpdemux)
# libwebp 1.3 and newer keep their colour conversion in libsharpyuv, beside libwebp.
get_filename_component(webp_lib_dir "${WEBP_LIBRARY}" DIRECTORY)
if(NOT SHARPYUV_LIBRARY AND EXISTS "${webp_lib_dir}/libsharpyuv.a")
  set(SHARPYUV_LIBRARY "${webp_lib_dir}/libsharpyuv.a" CACHE FILEPATH "libwebp's libsharpyuv" FORCE)
endif()
lc_find_extra(SHARPYUV_LIBRARY sharpyuv libsharpyuv)
lc_import(LC::webp WEBP LINK "${WEBPDEMUX_LIBRARY};${SHARPYUV_LIBRARY}")

lc_find_library(SPNG spng.h spng_static spng)
lc_import(LC::spng SPNG DEFINES SPNG_STATIC LINK ZLIB::ZLIB)

lc_find_library(GIF gif_lib.h gif libgif)
lc_import(LC::gif GIF)

lc_find_library(LCMS2 lcms2.h lcms2 liblcms2)
lc_import(LC::lcms2 LCMS2 DEFINES CMS_NO_REGISTER_KEYWORD=1)

lc_find_library(JXL jxl/decode.h jxl libjxl)
lc_find_extra(JXL_THREADS_LIBRARY jxl_threads libjxl_threads)
lc_find_extra(HWY_LIBRARY hwy libhwy)
lc_find_extra(JXL_CMS_LIBRARY jxl_cms libjxl_cms)
lc_find_extra(BROTLIDEC_LIBRARY brotlidec brotlidec-static)
lc_find_extra(BROTLICOMMON_LIBRARY brotlicommon brotlicommon-static)
lc_import(LC::jxl JXL DEFINES JXL_STATIC_DEFINE JXL_THREADS_STATIC_DEFINE JXL_CMS_STATIC_DEFINE
          LINK "${JXL_THREADS_LIBRARY};${JXL_CMS_LIBRARY};${HWY_LIBRARY};${BROTLIDEC_LIBRARY};${BROTLICOMMON_LIBRARY};LC::lcms2")

# TurboJPEG, from the same libjpeg-turbo as JPEG::JPEG (its headers sit beside jpeglib.h): found
# there even when an older build's cache names another folder.
find_library(TURBOJPEG_LIBRARY NAMES libturbojpeg.a turbojpeg-static turbojpeg)
if(EXISTS "${JPEG_INCLUDE_DIR}/turbojpeg.h" AND NOT TURBOJPEG_INCLUDE_DIR STREQUAL JPEG_INCLUDE_DIR)
  set(TURBOJPEG_INCLUDE_DIR "${JPEG_INCLUDE_DIR}" CACHE PATH "where turbojpeg.h is" FORCE)
endif()
find_path(TURBOJPEG_INCLUDE_DIR turbojpeg.h)
if(NOT TURBOJPEG_LIBRARY OR NOT TURBOJPEG_INCLUDE_DIR)
  message(FATAL_ERROR "TurboJPEG not found (turbojpeg.h, turbojpeg): set TURBOJPEG_LIBRARY "
                      "(scripts/setup.sh builds it with libjpeg-turbo into build/deps)")
endif()
lc_import(LC::turbojpeg TURBOJPEG)

# dav1d, which libheif.dll links in for still AVIFs, is linked into the program too for AVIF sequences.
lc_find_library(DAV1D dav1d/dav1d.h dav1d libdav1d)
lc_import(LC::dav1d DAV1D)

find_path(HEIF_INCLUDE_DIR libheif/heif.h)
find_file(HEIF_DLL NAMES libheif.dll heif.dll PATH_SUFFIXES bin)
find_file(DE265_DLL NAMES libde265.dll de265.dll PATH_SUFFIXES bin)
if(NOT HEIF_INCLUDE_DIR OR NOT HEIF_DLL OR NOT DE265_DLL)
  message(FATAL_ERROR "libheif not found: set HEIF_INCLUDE_DIR, HEIF_DLL and DE265_DLL "
                      "(scripts/setup.sh builds them into build/deps)")
endif()
set(LC_HEIF_DLLS "${HEIF_DLL};${DE265_DLL}" CACHE STRING
    "libheif.dll and every DLL it needs that Windows does not have, copied beside the program")
add_library(LC::heif INTERFACE IMPORTED GLOBAL)
set_target_properties(LC::heif PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${HEIF_INCLUDE_DIR}")

find_path(RAW_INCLUDE_DIR libraw/libraw_types.h)
find_file(RAW_DLL NAMES libraw.dll raw.dll PATH_SUFFIXES bin)
if(NOT RAW_INCLUDE_DIR OR NOT RAW_DLL)
  message(FATAL_ERROR "LibRaw not found: set RAW_INCLUDE_DIR and RAW_DLL (scripts/setup.sh builds it into build/deps)")
endif()
list(APPEND LC_HEIF_DLLS "${RAW_DLL}")
list(REMOVE_DUPLICATES LC_HEIF_DLLS)
add_library(LC::raw INTERFACE IMPORTED GLOBAL)
set_target_properties(LC::raw PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${RAW_INCLUDE_DIR}")

# lc_copy_heif_dlls(<target>): puts the DLLs beside the built <target>, so it runs from the build
# folder as it does from the package.
function(lc_copy_heif_dlls target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${LC_HEIF_DLLS} $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

# lc_decoder_notices(): install()s the licences. From scripts/deps.sh's installs, every folder of
# <prefix>/share/licenses/ (a library and what is linked into it); from vcpkg, its ports'
# share/<port>/copyright.
function(lc_decoder_notices)
  get_filename_component(heif_root "${HEIF_INCLUDE_DIR}" DIRECTORY)
  get_filename_component(raw_root "${RAW_INCLUDE_DIR}" DIRECTORY)
  get_filename_component(de265_root "${DE265_DLL}" DIRECTORY)
  get_filename_component(de265_root "${de265_root}" DIRECTORY)
  set(roots "")
  foreach(dir WEBP_INCLUDE_DIR SPNG_INCLUDE_DIR GIF_INCLUDE_DIR LCMS2_INCLUDE_DIR JXL_INCLUDE_DIR TURBOJPEG_INCLUDE_DIR)
    get_filename_component(root "${${dir}}" DIRECTORY)
    list(APPEND roots "${root}")
  endforeach()
  list(APPEND roots "${heif_root}" "${de265_root}" "${raw_root}")
  list(REMOVE_DUPLICATES roots)
  set(ports libjpeg-turbo libwebp libspng zlib giflib lcms libjxl highway brotli libheif libde265 dav1d libraw)
  set(found "")
  foreach(root ${roots})
    file(GLOB dirs LIST_DIRECTORIES true "${root}/share/licenses/*")
    foreach(dir ${dirs})
      if(IS_DIRECTORY "${dir}")
        get_filename_component(name "${dir}" NAME)
        install(DIRECTORY "${dir}/" DESTINATION "licenses/${name}")
        list(APPEND found ${name})
      endif()
    endforeach()
    foreach(port ${ports})
      if(EXISTS "${root}/share/${port}/copyright" AND NOT port IN_LIST found)
        install(FILES "${root}/share/${port}/copyright" DESTINATION "licenses/${port}")
        list(APPEND found ${port})
      endif()
    endforeach()
  endforeach()
  # Each library under its name here or its vcpkg port's name.
  foreach(names libjpeg-turbo libwebp libspng giflib "lcms2|lcms" "jpeg-xl|libjxl" highway brotli libheif libde265 dav1d libraw)
    string(REPLACE "|" ";" alternatives "${names}")
    set(any OFF)
    foreach(name ${alternatives})
      if(name IN_LIST found)
        set(any ON)
      endif()
    endforeach()
    if(NOT any)
      message(WARNING "the licence files of ${names} were not found: the package would lack them")
    endif()
  endforeach()
endfunction()
