# The Debian package of the program (cpack -G DEB in the build folder). It holds the program
# component only; the simulator stays out of it.
set(QUELVO_PACKAGE_MAINTAINER "Quelvo <apps@quelvovm.com>" CACHE STRING
    "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUELVO_EXECUTABLE})
set(CPACK_PACKAGE_VENDOR "Quelvo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch and control VPSs through their QuelvoVM control panel")
set(CPACK_PACKAGE_DESCRIPTION
    "${QUELVO_PROGRAM_NAME} is a small desktop program that watches the virtual private
servers managed by a QuelvoVM hosting control panel, through the panel's
client API. It shows whether each server is online, its addresses, and how
much of its disk space, memory and bandwidth is used, and boots, reboots or
shuts a server down with one click. It can start at login, minimised.")
set(CPACK_PACKAGE_CONTACT ${QUELVO_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_PACKAGE_NAME ${QUELVO_EXECUTABLE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUELVO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${QUELVO_MAKER_HOST}/my-quelvo-vm/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its windowing plugins at run time (X11's in qt6-qpa-plugins, Wayland's in
# qt6-wayland), so no library link names them; nor does any link
# name libcurl, which the program loads on its first request (lazycurl/), or libsqlite3, loaded
# when the history file is opened (lazysqlite/); and https panels need the certificate
# authorities to be checked against.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-wayland, libcurl4 (>= ${CURL_VERSION}), libsqlite3-0 (>= ${SQLITE3_VERSION})")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")

include(CPack)
