# Runs at install time, from cmake_install.cmake. The desktop entry names the
# program and the folder of the bundled picture by absolute paths, and those
# are known only now: `cmake --install --prefix` and CPack may choose another
# prefix than the one the build was configured with.
#
# Set before this runs: ORTAVEL_DESKTOP_TEMPLATE, ORTAVEL_STAGING_DIR and the
# install folders ORTAVEL_BINDIR, ORTAVEL_DATADIR (relative or absolute).

function(ortavel_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

ortavel_full_path(bindir "${ORTAVEL_BINDIR}")
ortavel_full_path(datadir "${ORTAVEL_DATADIR}")
set(ORTAVEL_EXEC "${bindir}/ortavel")
set(ORTAVEL_PICTURE_DIR "${datadir}/ortavel")

# One staging folder per destination, so that installs into different places
# may run side by side.
string(MD5 destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(staged "${ORTAVEL_STAGING_DIR}/${destination}/ortavel.desktop")
configure_file("${ORTAVEL_DESKTOP_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${staged}")
