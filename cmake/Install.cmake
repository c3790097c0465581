# Installation in the GNU layout and a Debian package, so that Ortavel installs
# like any desktop program:
#
#   bin/ortavel, bin/ortavel-cli                 the two programs
#   share/applications/ortavel.desktop           menu entry, started in share/ortavel
#   share/icons/hicolor/NxN/apps/ortavel.png     the icon at every drawn size
#   share/icons/hicolor/scalable/apps/ortavel.svg
#   share/metainfo/<app id>.metainfo.xml         AppStream description
#   share/ortavel/fenwo.bmp                      the bundled picture
#   share/man/man1/ortavel-cli.1                 manual of the command-line tool, naming the picture
#   share/doc/ortavel/copyright                  the licence
include(GNUInstallDirs)

# The AppStream component id; the metainfo file carries the same.
set(ORTAVEL_APP_ID "org.example.ortavel")

# Installs the file made from TEMPLATE (below the source folder) into
# DESTINATION, with the paths of the prefix that the install uses.
function(ortavel_install_configured template destination)
  install(CODE "
    set(ORTAVEL_TEMPLATE [[${PROJECT_SOURCE_DIR}/${template}]])
    set(ORTAVEL_DESTINATION [[${destination}]])
    set(ORTAVEL_STAGING_DIR [[${PROJECT_BINARY_DIR}/install-staging]])
    set(ORTAVEL_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
    set(ORTAVEL_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
  ")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallConfigured.cmake)
endfunction()

foreach(program ortavel ortavel-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# What the desktop program needs: its picture, menu entry, icon and
# AppStream description.
if(TARGET ortavel)
  install(FILES res/fenwo.bmp DESTINATION ${CMAKE_INSTALL_DATADIR}/ortavel)

  foreach(size 16 24 32 48 256)
    install(FILES res/icons/ortavel-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ortavel.png)
  endforeach()
  install(FILES res/icons/ortavel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  install(FILES res/ortavel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          RENAME ${ORTAVEL_APP_ID}.metainfo.xml)

  # The desktop entry holds absolute paths of the install prefix, which is
  # known only at install time.
  ortavel_install_configured(res/ortavel.desktop.in ${CMAKE_INSTALL_DATADIR}/applications)
endif()

if(TARGET ortavel-cli)
  # The manual's examples name the installed picture; the build's own copy,
  # for the prefix configured, is what the tests hold against --help.
  set(ORTAVEL_PICTURE_DIR "${CMAKE_INSTALL_FULL_DATADIR}/ortavel")
  configure_file(docs/ortavel-cli.1.in ${PROJECT_BINARY_DIR}/docs/ortavel-cli.1 @ONLY)
  ortavel_install_configured(docs/ortavel-cli.1.in ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/ortavel RENAME copyright)

# cpack -G DEB in the build folder makes ortavel_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ortavel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ortavel developers")
set(CPACK_PACKAGE_CONTACT "Ortavel developers <ortavel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows what chroma subsampling does to a picture")
set(CPACK_PACKAGE_DESCRIPTION
    "Ortavel converts a picture to Y, Cb and Cr, thins the chroma by one of the schemes 4:4:4, 4:4:0, 4:2:2, \
4:2:0, 4:1:1 or 4:1:0 and shows the chosen plane and the rebuilt picture beside the original. \
ortavel-cli does the same on the command line.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Install with DESTDIR, so that install-time paths (the desktop entry's) are
# those of the installed system rather than of CPack's staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
