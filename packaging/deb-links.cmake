# Runs in cpack after the staged install, before the package is made: links in /usr/bin to the
# programs and in /usr/share/man/man1 to their manual pages, so that they are on the PATH and
# `man` finds them without /opt/quarvel being named anywhere.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}${prefix}/bin")
  message(FATAL_ERROR "deb-links: no staged installation in ${root}${prefix}")
endif()
file(MAKE_DIRECTORY "${root}/usr/bin" "${root}/usr/share/man/man1")
foreach(program ${CPACK_QUARVEL_PROGRAMS})
  file(CREATE_LINK "${prefix}/bin/${program}" "${root}/usr/bin/${program}" SYMBOLIC)
  file(CREATE_LINK "${prefix}/share/man/man1/${program}.1.gz"
       "${root}/usr/share/man/man1/${program}.1.gz" SYMBOLIC)
endforeach()
