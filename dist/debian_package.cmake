# `make deb` (tools/make-deb): one Debian package per component, velmora and
# velmora-window, with their dependencies read from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELMORA_MAINTAINER})
# GPL-3.0-or-later: the full text beside the source, the packages' copyright file names it.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL velmora)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELMORA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_VELMORA_PACKAGE_NAME velmora)
string(CONCAT CPACK_COMPONENT_VELMORA_DESCRIPTION
    "classroom lesson in English grammar, played as a shooting game\n"
    "A lesson of 53 sentences, each with a gap, on the blue 40-column screen of\n"
    "an old school PC: the two answers scroll across the screen and the student\n"
    "shoots at the right one. Every lesson writes the student's result file into\n"
    "the school's shared drive, set once for the machine in\n"
    "${VELMORA_SETTING_FILE}; velmora-report makes the class report from them.\n"
    "This package holds the lesson for the terminal.")
# The machine's setting is the administrator's: an upgrade never overwrites it.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/conffiles "${VELMORA_SETTING_FILE}\n")
set(CPACK_DEBIAN_VELMORA_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/conffiles)
if(TARGET velmora-serve)
  # The server's own user, before its unit is started: made with adduser where systemd-sysusers is not.
  list(APPEND CPACK_DEBIAN_VELMORA_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/postinst)
  set(CPACK_DEBIAN_VELMORA_PACKAGE_DEPENDS adduser)
endif()

if(TARGET velmora_window_module)
  list(APPEND CPACK_COMPONENTS_ALL window)
  set(CPACK_DEBIAN_VELMORA_PACKAGE_RECOMMENDS velmora-window)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME velmora-window)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "velmora (= ${PROJECT_VERSION})")
  string(CONCAT CPACK_COMPONENT_WINDOW_DESCRIPTION
      "Velmora's lesson in a desktop window\n"
      "The window display of the Velmora grammar lesson (velmora --display window):\n"
      "the PC's 40-column screen scaled to the desktop, the beep through the\n"
      "speakers, and a desktop entry that starts it from the menu.")
endif()

include(CPack)
