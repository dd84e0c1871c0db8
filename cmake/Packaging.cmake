# Installation and the Debian package: `cmake --build <dir> --target package`
# (or `cpack` in the build folder) gives qm7rt-station_<version>_<arch>.deb.
#
# The programs go to /usr/bin. A user who may not write there gets the skin
# choice kept in the user's configuration folder instead.
include(GNUInstallDirs)

set(_qm7rt_packaging "${CMAKE_CURRENT_LIST_DIR}/../packaging")

set(_qm7rt_programs)
foreach(_prog qm7rt-station qm7rt-cli qm7rt-bench)
  if(TARGET ${_prog})
    list(APPEND _qm7rt_programs ${_prog})
  endif()
endforeach()
install(TARGETS ${_qm7rt_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET qm7rt-station)
  install(FILES "${_qm7rt_packaging}/qm7rt-station.desktop"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(_size 48x48 256x256)
    install(FILES "${_qm7rt_packaging}/icons/${_size}/qm7rt-station.png"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps)
  endforeach()
  install(FILES "${_qm7rt_packaging}/icons/scalable/qm7rt-station.svg"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
set(_qm7rt_docdir ${CMAKE_INSTALL_DATADIR}/doc/qm7rt-station)
install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${_qm7rt_packaging}/copyright" DESTINATION ${_qm7rt_docdir})

# The changelog, compressed as Debian keeps it (a native package's changelog.gz).
set(_qm7rt_changelog "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT "${_qm7rt_changelog}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/packaging"
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh "${_qm7rt_packaging}/changelog" "${_qm7rt_changelog}"
  DEPENDS "${_qm7rt_packaging}/changelog"
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(qm7rt_changelog ALL DEPENDS "${_qm7rt_changelog}")
install(FILES "${_qm7rt_changelog}" DESTINATION ${_qm7rt_docdir})

# A manual page per program, made at build time from the program's own usage
# text (cmake/ManPage.cmake). Not when the programs cannot run here.
set(_qm7rt_summary_qm7rt-station "configure and calibrate QM-7RT transmitter boards through the KW21 tool")
set(_qm7rt_summary_qm7rt-cli "the QM-7RT calibration station from the command line")
set(_qm7rt_summary_qm7rt-bench "a simulated KW21 tool with a QM-7RT board on a pseudo-terminal")
set(_qm7rt_more_qm7rt-cli "records;--help")
if(NOT CMAKE_CROSSCOMPILING)
  set(_qm7rt_pages)
  foreach(_prog IN LISTS _qm7rt_programs)
    set(_page "${CMAKE_CURRENT_BINARY_DIR}/man/${_prog}.1.gz")
    set(_see ${_qm7rt_programs})
    list(REMOVE_ITEM _see ${_prog})
    list(TRANSFORM _see APPEND "(1)")
    list(JOIN _see ", " _see)
    list(JOIN _qm7rt_more_${_prog} "|" _more)
    # No display, and no leak report from a sanitizer build: a usage text is all that is wanted.
    add_custom_command(OUTPUT "${_page}"
      COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0
              ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:${_prog}>" "-DNAME=${_prog}"
              "-DSUMMARY=${_qm7rt_summary_${_prog}}" "-DVERSION=${PROJECT_VERSION}" "-DMORE=${_more}"
              "-DSEE_ALSO=${_see}" "-DOUTPUT=${_page}" -P "${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake"
      DEPENDS ${_prog} "${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake"
      COMMENT "Manual page of ${_prog} from its usage text"
      VERBATIM)
    list(APPEND _qm7rt_pages "${_page}")
  endforeach()
  add_custom_target(qm7rt_manpages ALL DEPENDS ${_qm7rt_pages})
  install(FILES ${_qm7rt_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qm7rt-station)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QM-7RT station developers")
# Name <address>, as Debian's control fields want; a distributor sets its own.
set(QM7RT_PACKAGE_CONTACT "QM-7RT station developers <qm7rt-station@example.org>"
    CACHE STRING "The package's maintainer: Name <address>")
set(CPACK_PACKAGE_CONTACT "${QM7RT_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calibration station for QM-7RT 4-20 mA transmitter boards")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM7RT_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries come from the programs' own links (needs dpkg-dev's
# dpkg-shlibdeps); the window's Chinese texts need a CJK font; the records'
# SQL drivers are plugins no link names: SQLite always, PostgreSQL for a line.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
# Qt's own texts (the file dialogs) in Chinese; without them they are English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION
    "Configures and calibrates the QM-7RT transmitter board through the KW21
debugging tool on a serial port: reads and writes the board's parameter memory,
calibrates the output DAC against the tool's ammeter, and records linearization
and normalization points.

qm7rt-station is the window, qm7rt-cli the same station from the command line,
and qm7rt-bench a simulated tool with a board on a pseudo-terminal.")

include(CPack)
