# Installation and the Debian package.
#
# Layout under the prefix P:
#   P/lib/framewright/framewright, framewright-cli   the programs
#   P/lib/framewright/data/bepipe, data/mpc           the renderer and the preview player
#   P/bin/framewright, P/bin/framewright-cli          relative links to the programs
#   P/share/applications, icons, metainfo, man/man1   desktop entry, icon, AppStream data, man pages
#   P/share/doc/framewright                           the guide, the copyright file, the changelog
# The programs find data/ beside their own executable (/proc/self/exe, which names the
# link's target), so the links in P/bin reach the real folder and any prefix works, also
# under DESTDIR. Tahoma is loaded from fonts-wine's system path; nothing of it is installed.

set(FW_APP_ID example.framewright.Framewright)
# Installing and packaging take the four programs as built; they do not build the tests and
# benchmarks first (build the programs, or everything, before `cmake --install` or cpack).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(FW_PROGRAM_DIR lib/framewright)

install(TARGETS framewright framewright-cli RUNTIME DESTINATION ${FW_PROGRAM_DIR})
install(TARGETS bepipe mpc RUNTIME DESTINATION ${FW_PROGRAM_DIR}/data)
install(CODE "
  set(fw_bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${fw_bindir}\")
  foreach(fw_program framewright framewright-cli)
    message(STATUS \"Installing: \${fw_bindir}/\${fw_program} -> ../${FW_PROGRAM_DIR}/\${fw_program}\")
    file(CREATE_LINK ../${FW_PROGRAM_DIR}/\${fw_program} \"\${fw_bindir}/\${fw_program}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${fw_bindir}/\${fw_program}\")
  endforeach()
")

install(FILES dist/${FW_APP_ID}.desktop DESTINATION share/applications)
install(FILES dist/${FW_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES dist/${FW_APP_ID}.metainfo.xml DESTINATION share/metainfo)
# Man pages are installed compressed, as Debian's man expects them; -n keeps the archive
# free of a time stamp so two builds give the same package.
install(CODE "
  set(fw_mandir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/man/man1\")
  file(MAKE_DIRECTORY \"\${fw_mandir}\")
  foreach(fw_page framewright framewright-cli)
    message(STATUS \"Installing: \${fw_mandir}/\${fw_page}.1.gz\")
    execute_process(COMMAND gzip -9 -n -c \"${PROJECT_SOURCE_DIR}/dist/\${fw_page}.1\"
                    OUTPUT_FILE \"\${fw_mandir}/\${fw_page}.1.gz\" RESULT_VARIABLE fw_rc)
    if(NOT fw_rc EQUAL 0)
      message(FATAL_ERROR \"gzip failed on \${fw_page}.1\")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${fw_mandir}/\${fw_page}.1.gz\")
  endforeach()
")
# The user's guide and its pictures, where the man pages point.
install(FILES docs/guide.md DESTINATION share/doc/framewright)
install(DIRECTORY docs/img DESTINATION share/doc/framewright)
# Debian's copyright file (machine-readable: no licence has been chosen yet, which it says)
# and the package's changelog, compressed as Debian installs it; the package's version is
# taken from the changelog's first entry, so the two cannot disagree.
install(FILES dist/copyright DESTINATION share/doc/framewright)
install(CODE "
  set(fw_docdir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/doc/framewright\")
  file(MAKE_DIRECTORY \"\${fw_docdir}\")
  message(STATUS \"Installing: \${fw_docdir}/changelog.Debian.gz\")
  execute_process(COMMAND gzip -9 -n -c \"${PROJECT_SOURCE_DIR}/dist/changelog.Debian\"
                  OUTPUT_FILE \"\${fw_docdir}/changelog.Debian.gz\" RESULT_VARIABLE fw_rc)
  if(NOT fw_rc EQUAL 0)
    message(FATAL_ERROR \"gzip failed on changelog.Debian\")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${fw_docdir}/changelog.Debian.gz\")
")

# The Debian package. dpkg-shlibdeps finds the linked libraries (Qt, SDL2, mpv, libsndfile,
# libavformat, libavcodec and libavutil, which the muxer links, ...); FFMS2 and libswscale
# are loaded by soname at run time, which it cannot see, so their packages are named here:
# the package that holds each soname on the build machine, or Debian 12's name when dpkg
# does not know it.
function(fw_deb_package_of library soname fallback out)
  get_filename_component(dir "${library}" DIRECTORY)
  set(pkg "")
  execute_process(COMMAND dpkg-query -S "${dir}/${soname}" OUTPUT_VARIABLE found ERROR_QUIET
                  RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND found MATCHES "^([^:, ]+)")
    set(pkg ${CMAKE_MATCH_1})
  endif()
  if(NOT pkg)
    set(pkg ${fallback})
  endif()
  set(${out} ${pkg} PARENT_SCOPE)
endfunction()
fw_deb_package_of("${FW_FFMS2_LIBRARY}" ${FW_FFMS2_SONAME} libffms2-5 fw_pkg_ffms2)
fw_deb_package_of("${FW_swscale_PATH}" ${FW_SWSCALE_SONAME} libswscale6 fw_pkg_swscale)

# The package's version: the project's, with the Debian revision of the changelog's first
# entry. A new project version without an entry of its own stops the configuration.
file(STRINGS dist/changelog.Debian fw_changelog_top LIMIT_COUNT 1)
if(NOT fw_changelog_top MATCHES "^framewright \\(([^)]+)-([^)-]+)\\) ")
  message(FATAL_ERROR "dist/changelog.Debian does not begin with \"framewright (VERSION-REVISION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "dist/changelog.Debian's first entry is ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: "
                      "give the new version an entry")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME framewright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
set(CPACK_PACKAGE_VENDOR Framewright)
set(CPACK_PACKAGE_CONTACT "Framewright <framewright@framewright.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rebuild a complete audio track from a cut and an uncut film")
# The long description, in lines of at most 80 characters as Debian wants them; CPack puts
# the summary above it and indents every line.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Framewright rebuilds a complete audio track for a film that exists in two"
  "versions: a cut version whose audio you want (say, a dubbed TV broadcast) and"
  "an uncut version with another audio track. You mark the cuts and a pair of"
  "frames showing the same picture in both, or let it propose them from the"
  "pictures; Framewright writes a merge script and renders one audio track in"
  "sync with the uncut video, and can put it into that video's Matroska file."
  "framewright-cli does the same job from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# CPack's strip keeps the compiler's .comment section; Debian's tools drop it too.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/dropcomment.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${fw_pkg_ffms2}, ${fw_pkg_swscale}")
# Tahoma for the windows' layout and Qt's German dialog texts; without them the program
# runs with a stand-in font and English dialog buttons.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, qt6-translations-l10n")
include(CPack)
