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
install(FILES "${CMAKE_SOURCE_DIR}/README.md" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qm7rt-station)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qm7rt-station)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QM-7RT station developers")
set(CPACK_PACKAGE_CONTACT "QM-7RT station developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calibration station for QM-7RT 4-20 mA transmitter boards")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QM-7RT station developers")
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
