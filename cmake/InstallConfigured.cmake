# Runs at install time, from cmake_install.cmake, and installs one file made
# from a template. The desktop entry names the program and the folder of the
# bundled picture by absolute paths, and the manual names the picture; those
# are known only now: `cmake --install --prefix` and CPack may choose another
# prefix than the one the build was configured with.
#
# Set before this runs: ORTAVEL_TEMPLATE, ORTAVEL_DESTINATION (the folder to
# install into), ORTAVEL_STAGING_DIR and the install folders ORTAVEL_BINDIR,
# ORTAVEL_DATADIR; the folders relative or absolute. The template may use
# @ORTAVEL_EXEC@ and @ORTAVEL_PICTURE_DIR@.

function(ortavel_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

ortavel_full_path(bindir "${ORTAVEL_BINDIR}")
ortavel_full_path(datadir "${ORTAVEL_DATADIR}")
ortavel_full_path(destination "${ORTAVEL_DESTINATION}")
set(ORTAVEL_EXEC "${bindir}/ortavel")
set(ORTAVEL_PICTURE_DIR "${datadir}/ortavel")

# One staging folder per destination, so that installs into different places
# may run side by side. The file's name is the template's without ".in".
string(MD5 staging "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
get_filename_component(name "${ORTAVEL_TEMPLATE}" NAME)
string(REGEX REPLACE "\\.in$" "" name "${name}")
set(staged "${ORTAVEL_STAGING_DIR}/${staging}/${name}")
configure_file("${ORTAVEL_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${staged}")
