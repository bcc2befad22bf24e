# The registry file that names an installation directory, for the build tree (at configure
# time) and for an installation (at install time, where the prefix is known only then).

# The text of quarvel.reg naming `root`; quotes and backslashes in the path are escaped as the
# registry reader expects them.
function(qm_registry_text root out)
  string(REPLACE "\\" "\\\\" escaped "${root}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  set(${out}
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennix\\QUARVEL]\n\"Installation Directory\"=\"${escaped}\"\n"
    PARENT_SCOPE)
endfunction()

# Installs quarvel.reg naming CMAKE_INSTALL_PREFIX into it. file(INSTALL) honours DESTDIR, so a
# staged install (a package) names the final prefix, not the staging directory. `stage` is a
# scratch directory for the file before it is installed.
function(qm_install_registry stage)
  get_filename_component(root "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  string(LENGTH "${root}" length)
  # The programs read the directory into a 256-byte buffer: a longer one would be cut short
  # and the modules not found.
  if(length GREATER 255)
    message(FATAL_ERROR "installation prefix longer than 255 bytes: ${root}")
  endif()
  qm_registry_text("${root}" text)
  # One scratch file per destination, so that installs running side by side do not share it.
  string(MD5 key "$ENV{DESTDIR}|${root}")
  file(WRITE "${stage}/${key}/quarvel.reg" "${text}")
  file(INSTALL DESTINATION "${root}" TYPE FILE FILES "${stage}/${key}/quarvel.reg")
endfunction()
